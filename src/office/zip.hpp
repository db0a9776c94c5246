#pragma once
// ZIP archives held in memory: the reader of the parts of .xlsx, .docx and .pptx files, and the
// writer of the .xlsx files the runtime makes.
//
// The reader may be handed any bytes a user keeps, so it refuses, without a message, every
// archive that does not keep within its limits or does not add up; its callers word the failure.
// Every bound is checked by subtraction from what is left, so no offset or size can wrap around.
// Besides the limit of one part, an archive lets all of its reads together inflate at most
// `kMaxInflatedPerArchive` bytes: a document of many parts cannot make the reader inflate the
// per-part limit over and over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace office {

inline constexpr size_t kMinArchiveBytes = 22;
inline constexpr size_t kMaxArchiveBytes = 33'554'432;
inline constexpr size_t kMaxEntries = 5000;
inline constexpr size_t kMaxPartBytes = 50'331'648;
inline constexpr size_t kMaxInflatedPerArchive = 268'435'456;

struct Entry {
  std::string name;  // UTF-8 (invalid sequences become U+FFFD), backslashes turned into slashes
  uint16_t method = 0;
  uint32_t crc32 = 0;
  size_t compressed_size = 0;
  size_t uncompressed_size = 0;
  size_t local_header_offset = 0;
};

class Zip {
 public:
  // The archive's directory, or none when the archive is refused. `bytes` stay owned by the caller
  // and must outlive the Zip.
  static std::optional<Zip> open(std::string_view bytes);
  // A temporary would be gone before the first read.
  static std::optional<Zip> open(std::string&& bytes) = delete;

  // The uncompressed bytes of the first entry whose name equals `name` (ASCII letters compared
  // without case), or none: no such entry, larger than `max_size` or the part limit, more than
  // the archive has left to inflate, out of bounds, damaged, another method than stored or
  // deflate, or a CRC-32 that does not match.
  std::optional<std::string> read(std::string_view name, size_t max_size);

  // In central-directory order, without the encrypted entries.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  Zip(std::string_view bytes, std::vector<Entry> entries)
      : bytes_(bytes), entries_(std::move(entries)) {}
  std::optional<std::string> extract(const Entry& entry) const;

  std::string_view bytes_;
  std::vector<Entry> entries_;
  size_t inflate_budget_ = kMaxInflatedPerArchive;
};

struct ZipPart {
  std::string name;
  std::string bytes;
};

// A new archive of the parts in the order given, each deflated; it does not fail.
std::string write_zip(const std::vector<ZipPart>& parts);

}  // namespace office
