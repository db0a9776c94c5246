#include "dictation/routes/keyboard_routes.hpp"

#include <algorithm>
#include <optional>

namespace dictation::routes {

namespace {

// Keeps the status and lets the body go by unread, so the connection ends cleanly and stays in
// the pool for the next model call.
class StatusOnly : public net::AnswerReader {
 public:
  bool head(const net::AnswerHead& head) override {
    status = head.status;
    return true;
  }
  bool chunk(std::string_view) override { return true; }
  std::optional<uint16_t> status;
};

}  // namespace

models::json::Sorted keyboard_advice() {
  return keyboard::view(keyboard::advice(keyboard::globe_action(keyboard::fn_usage())));
}

bool warm_up(const provider::OpenAi& client, std::chrono::milliseconds timeout) {
  if (!client.key_present()) return false;
  net::ClientRequest request;
  request.method = "GET";
  request.total_timeout = timeout;
  request.connect_timeout = std::min(request.connect_timeout, timeout);
  StatusOnly reader;
  if (const auto& hosted = client.hosted()) {
    // The relay's health check takes no credential.
    if (!client.http_client()) return false;
    request.url = hosted->origin + "/api/health";
    client.http_client()->perform(request, reader);
    return reader.status && *reader.status >= 200 && *reader.status <= 299;
  }
  request.url = client.base_url() + "/models/gpt-transcribe";
  client.perform(std::move(request), reader);
  // Any answer means the connection is open, a refused key included.
  return reader.status.has_value();
}

}  // namespace dictation::routes
