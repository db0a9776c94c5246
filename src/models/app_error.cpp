/*
 * Renders an error as its JSON reply and reads the wall clock.
 */
#include "models/app_error.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

namespace models {

http::Response AppError::into_response() const {
  nlohmann::json body = {{"error", message}};
  // `replace` turns invalid UTF-8 in the message into U+FFFD, where the default handler would
  // throw.
  return http::Response::json(status,
                              body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

uint64_t now_ms() {
  using namespace std::chrono;
  auto since = system_clock::now().time_since_epoch();
  // Cast to unsigned, a negative count would wrap to a huge time.
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(duration_cast<milliseconds>(since).count());
}

}  // namespace models
