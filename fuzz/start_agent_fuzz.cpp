// A start request body: read, and when it reads, checked (including its screenshot's picture
// header, close-ups and attached picture) without crashing.
#include <string_view>

#include "models/json.hpp"
#include "records/agent_requests.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = models::json::parse(text);
  if (!value) return 0;
  auto request = models::StartAgent::from_json(*value);
  if (request) (void)request->validate();
  return 0;
}
