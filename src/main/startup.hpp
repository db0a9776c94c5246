#pragma once
// The start-up line: one JSON object on standard input that the desktop app writes once. It holds
// the only copies of the local token, the API key and the hosted device token, so no refusal ever
// repeats any part of it.

#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/hosted_startup.hpp"
#include "models/codec.hpp"

namespace main_entry {

inline constexpr size_t kStartupLineLimit = 32 * 1024;  // newline included

struct Startup {
  std::string token;
  std::string apiKey;  // empty: none
  std::string dataDir;
  std::optional<cloud::HostedStartup> hosted;
  bool desktopInput = false;
};

// Unknown and repeated members are refused; every refusal reads the same (see `parse_startup`).
constexpr auto fields(models::json::Of<Startup>) {
  namespace json = models::json;
  using R = Startup;
  std::tuple members{
      json::required("token", &R::token),
      json::defaulted("apiKey", &R::apiKey),
      json::required("dataDir", &R::dataDir),
      json::optional("hosted", &R::hosted),
      json::defaulted("desktopInput", &R::desktopInput),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The lock of standard input, held by whoever reads it.
std::mutex& stdin_mutex();

// Reads the line from `fd` (standard input in the runtime) and checks it.
std::expected<Startup, std::string> read_startup(int fd = 0);

// Checks one line as read, newline included.
std::expected<Startup, std::string> parse_startup(std::string_view line);

}  // namespace main_entry
