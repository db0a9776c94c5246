#pragma once
// The one value that holds every shared service of the server mode. Copies are cheap and share
// everything that changes: each member that holds mutable state is a handle that guards itself.
// Members of features that are not part of the runtime yet join here with those features.

#include <memory>
#include <string>

#include "app/model_routing.hpp"
#include "app/permissions.hpp"
#include "browser/bridge.hpp"
#include "models/app_error.hpp"
#include "provider/openai.hpp"
#include "storage/history_store.hpp"

namespace app {

inline constexpr std::string_view kInvalidToken =
    "The local token must contain 32 to 256 randomly generated URL-safe characters.";

// 32 to 256 bytes of ASCII letters, digits, "_" and "-".
bool is_local_token(std::string_view token);

struct AppState {
  std::shared_ptr<const std::string> token;
  // The model client as the start-up chose it (the OpenAI API or the hosted relay). Features
  // take retagged copies; this one keeps the start-up's metering context.
  ::provider::OpenAi provider;
  std::string realtime_model;
  routing::ModelRouting models;
  std::shared_ptr<storage::HistoryStore> history;
  browser::BrowserBridge browser;
  std::shared_ptr<const Permissions> permissions;

  // Checks the token, then the realtime model name, then the three model names; a refused
  // configuration builds nothing.
  static models::Result<AppState> with_configuration(
      std::string token, ::provider::OpenAi provider, std::string realtime_model,
      routing::ModelRouting models, std::shared_ptr<storage::HistoryStore> history,
      std::shared_ptr<const Permissions> permissions);
};

}  // namespace app
