// A month summary as found on disk: the reader never fails on any bytes, and a summary it takes
// is the one its month writes again, byte for byte. The input is the summary without its
// checksum, which the target appends, so that the fuzzer reaches past the checksum; the input as
// it is must read too, and is taken only when its own last bytes are its checksum.
#include <zlib.h>

#include <string>
#include <string_view>

#include "property.hpp"
#include "receipt/month_summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)receipt::decode_summary(input);

  std::string bytes(input);
  const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                                   reinterpret_cast<const Bytef*>(bytes.data()),
                                                   static_cast<uInt>(bytes.size())));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(crc >> (8 * i)));
  auto summary = receipt::decode_summary(bytes);
  if (!summary) return 0;
  fuzz::check(summary->month.recent.size() <= receipt::kRecentRows &&
                  summary->month.jobs.size() <= receipt::kMaxJobs,
              "a summary holds no more than a rebuilt month");
  auto again = receipt::encode_summary(summary->month, summary->file);
  fuzz::check(again && *again == bytes, "a summary read writes the same bytes again");
  return 0;
}
