#pragma once
// GET /oneway, POST /oneway/doors/{id}, POST /oneway/leases/{id}/revoke and POST
// /oneway/settings: how the desktop app shows and steers the one-way doors, leases and settings.

#include <optional>
#include <string>
#include <string_view>

#include "app/route.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace oneway::api {

inline constexpr std::string_view kInvalidId = "Invalid id.";
inline constexpr std::string_view kChooseAction = "Choose confirm, cancel or engage.";
inline constexpr std::string_view kKeyboardBusy =
    "Another helper is using the keyboard. Hold Control to go ahead instead.";
inline constexpr std::string_view kAccessEnded = "That access already ended.";
inline constexpr size_t kTypedChars = 40;

// The body of POST /oneway/doors/{id}.
struct DoorRequest {
  std::string action;
  std::optional<std::string> typed;
  static models::json::Read<DoorRequest> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};

constexpr auto fields(models::json::Of<DoorRequest>) {
  namespace json = models::json;
  using R = DoorRequest;
  std::tuple members{
      json::required("action", &R::action),
      json::optional("typed", &R::typed),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// A path id: 1 to 100 ASCII letters, digits, "-" and "_"; else 400 "Invalid id.".
models::Result<std::string> id(std::string_view text);

app::Routes routes();

}  // namespace oneway::api
