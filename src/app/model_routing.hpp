#pragma once
// The three configured model names and the rule every model name of the configuration follows.

#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace routing {

// 1 to 100 bytes of ASCII letters, digits, ".", "_" and "-".
bool is_model_identifier(std::string_view name);

// The sentence for any refused model name of the configuration.
inline constexpr std::string_view kInvalidModels =
    "Ostrel model configuration must contain valid model identifiers.";

struct ModelRouting {
  std::string agent;
  std::string chat;
  std::string deep;

  // The agent, chat and deep names in that order; the first bad one gives the 400 error.
  models::Status validate() const;
};

}  // namespace routing
