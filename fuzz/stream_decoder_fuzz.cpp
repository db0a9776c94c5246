// A streamed answer: fed in small pieces, it ends in a final response or a refusal, never a crash;
// and fed whole it ends the same way.
#include <string_view>

#include "property.hpp"
#include "provider/stream_decoder.hpp"

namespace {
bool run(std::string_view body, size_t piece) {
  provider::ResponsesStreamDecoder decoder;
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!decoder.push(body.substr(at, piece))) return false;
  }
  return bool(std::move(decoder).finish());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  bool small = run(body, 7);
  bool whole = run(body, body.size() ? body.size() : 1);
  fuzz::check(small == whole, "fed in pieces or whole, a stream ends the same way");
  return 0;
}
