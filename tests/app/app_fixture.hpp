#pragma once
// A router over test routes that stand in for features, so the rules every route shares can be
// checked without a feature.

#include <string>

#include "app/router.hpp"

namespace app_test {

inline const std::string kToken = "tok_" + std::string(40, 'x') + "-_Z9";

inline app::AppState test_state() {
  auto keyless = *provider::OpenAi::with_base_url("", std::string(provider::kOpenAiBaseUrl));
  auto state = app::AppState::with_configuration(kToken, std::move(keyless), "gpt-realtime-2.1",
                                                 {"gpt-6-luna", "gpt-6-luna", "gpt-6-sol"}, nullptr,
                                                 nullptr);
  return *state;
}

inline http::Request request(std::string method, std::string target, bool with_token = true) {
  http::Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  if (with_token) r.headers.emplace_back("Authorization", "Bearer " + kToken);
  return r;
}

}  // namespace app_test
