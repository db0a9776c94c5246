#pragma once
// What the dictation end-to-end tests share: the start-up line's hosted part that points the
// runtime at the fake relay, one JSON request to the runtime, and the relay's Responses answer
// that carries a model's text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/http_client.hpp"
#include "support/runtime_fixture.hpp"

namespace e2e {

// The start-up line's member that makes the runtime talk to `relay` with `device_token`.
inline std::string hosted_line(const testing_support::FakeModelService& relay,
                               const std::string& device_token) {
  return R"(,"hosted":{"baseUrl":")" + relay.origin() + R"(/","token":")" + device_token + "\"}";
}

// One request with the local token; a body goes as JSON unless `json_type` is false.
inline testing_support::HttpReply send(uint16_t port, std::string_view method,
                                       std::string_view path,
                                       std::optional<std::string> body = std::nullopt,
                                       bool json_type = true) {
  std::vector<std::string> headers{bearer()};
  if (body && json_type) headers.emplace_back("Content-Type: application/json");
  auto reply = testing_support::exchange(
      port, testing_support::request_text(method, path, headers, body.value_or("")));
  EXPECT_TRUE(reply) << path;
  return reply.value_or(testing_support::HttpReply{});
}

// A completed Responses answer whose one output text is the JSON object {"text": text}: what the
// clean-up and the voice edit ask the model for.
inline std::string model_text_answer(const std::string& text) {
  models::json::Value a = *models::json::parse(
      R"({"id":"resp_1","status":"completed","output":[{"type":"message","role":"assistant",)"
      R"("content":[{"type":"output_text"}]}],"usage":{"input_tokens":30,"output_tokens":5}})");
  a["output"][0]["content"][0]["text"] = models::json::dump(models::json::Sorted{{"text", text}});
  return models::json::dump(a);
}

}  // namespace e2e
