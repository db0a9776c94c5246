// The start-up line reader: any line is accepted or refused with one of its fixed texts (so a
// refusal never repeats any part of the line, which holds credentials), and an accepted line,
// written out again as the desktop app would write it, reads back as the same start-up.
#include <array>
#include <string>
#include <string_view>

#include "main/startup.hpp"
#include "models/json.hpp"
#include "property.hpp"

namespace {

constexpr std::array<std::string_view, 4> kRefusals = {
    "Invalid runtime startup configuration.",
    "Invalid runtime data directory or API key configuration.",
    "The Tarvik address must be an https origin, or http on this Mac for development.",
    "Invalid Tarvik device token.",
};

bool is_refusal(const std::string& text) {
  for (std::string_view refusal : kRefusals)
    if (text == refusal) return true;
  return false;
}

std::string write_line(const main_entry::Startup& startup) {
  models::json::Value v = models::json::Value::object();
  v["token"] = startup.token;
  v["apiKey"] = startup.apiKey;
  v["dataDir"] = startup.dataDir;
  if (startup.hosted)
    v["hosted"] = {{"baseUrl", startup.hosted->baseUrl}, {"token", startup.hosted->token}};
  v["desktopInput"] = startup.desktopInput;
  return models::json::dump(v) + "\n";
}

bool same(const main_entry::Startup& a, const main_entry::Startup& b) {
  if (a.hosted.has_value() != b.hosted.has_value()) return false;
  if (a.hosted && (a.hosted->baseUrl != b.hosted->baseUrl || a.hosted->token != b.hosted->token))
    return false;
  return a.token == b.token && a.apiKey == b.apiKey && a.dataDir == b.dataDir &&
         a.desktopInput == b.desktopInput;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  auto startup = main_entry::parse_startup(line);
  if (!startup) {
    fuzz::check(is_refusal(startup.error()), "a refusal is one of the fixed texts");
    return 0;
  }
  auto again = main_entry::parse_startup(write_line(*startup));
  fuzz::check(again && same(*startup, *again), "an accepted line written out reads back the same");
  return 0;
}
