// The callback request reader of the sign-in's loopback server. The input is the query of a
// request to "/", then after a line feed its Host header, then after another its fetch mode.
// Properties: a query is refused only when a name repeats; what is accepted is valid UTF-8 and,
// written again as a form query, reads back as the same parameters; and the route takes the
// callback exactly when the query, the Host and the fetch mode pass, answering by the fixed pages
// alone.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "google_auth/encoding.hpp"
#include "google_auth/loopback.hpp"
#include "models/text.hpp"
#include "property.hpp"

namespace {

constexpr std::string_view kHost = "127.0.0.1:4321";

std::string_view next_field(std::string_view& rest) {
  const size_t feed = rest.find('\n');
  std::string_view field = rest.substr(0, feed);
  rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
  return field;
}

// Whether a name occurs twice among the pieces of the query, by a reading of its own.
bool repeats_a_name(std::string_view query) {
  std::string read;
  for (char c : query) {
    if (c == '#') break;
    if (c != '\t' && c != '\n' && c != '\r') read += c;
  }
  while (!read.empty() && static_cast<unsigned char>(read.back()) <= 0x20) read.pop_back();
  std::set<std::string> names;
  std::string_view rest = read;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (piece.empty()) continue;
    if (!names.insert(google_auth::form::decode(piece.substr(0, piece.find('=')))).second)
      return true;
  }
  return false;
}

http::Request request(std::string_view query, std::string_view host,
                      std::optional<std::string_view> mode) {
  http::Request r;
  r.method = "GET";
  r.target = "/?" + std::string(query);
  r.headers.emplace_back("Host", std::string(host));
  if (mode) r.headers.emplace_back("Sec-Fetch-Mode", std::string(*mode));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view query = next_field(rest);
  const std::string_view host = next_field(rest);
  const std::optional<std::string_view> mode =
      rest.empty() ? std::nullopt : std::optional(next_field(rest));

  auto params = google_auth::parse_params(query);
  fuzz::check(params.has_value() == !repeats_a_name(query), "refused exactly for a repeated name");
  if (params) {
    std::string again;
    for (const auto& [name, value] : *params) {
      fuzz::check(models::text::is_valid_utf8(name) && models::text::is_valid_utf8(value),
                  "parameters are UTF-8");
      if (!again.empty()) again += '&';
      again += google_auth::form::pair(name, value);
    }
    fuzz::check(google_auth::parse_params(again) == params, "parameters read back the same");
  }

  // The sign-in has stopped waiting, so a request that takes the callback gets "already ended".
  std::optional<google_auth::OneShotSender<google_auth::Callback>> sender;
  {
    auto channel = google_auth::one_shot<google_auth::Callback>();
    sender.emplace(std::move(channel.first));
  }
  google_auth::Loopback loopback(std::string(kHost), std::move(*sender));
  const bool named = params && (params->contains("state") || params->contains("code") ||
                                params->contains("error"));
  const bool navigation = host == kHost && (!mode || *mode == "navigate");
  const http::Response answer = loopback.answer(request(query, host, mode));
  const uint16_t expected = !named ? 404 : !navigation ? 400 : 410;
  fuzz::check(answer.status == expected, "the page follows from the checks");
  fuzz::check(answer.header("x-content-type-options") == "nosniff", "every page is a fixed page");
  // Only a request that passed every check took the callback.
  const http::Response later = loopback.answer(request("state=x", kHost, std::nullopt));
  fuzz::check(later.status == (expected == 410 ? 409 : 410), "the callback is taken at most once");
  return 0;
}
