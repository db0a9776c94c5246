/*
 * Runs a table of answers through sanitize_client_secret and compares the result with the dumped
 * JSON or with the expected unavailable error. The secret is judged before the expiry: an empty
 * array lacks both and gets the error about the secret. A missing or non-text model is no reason
 * to refuse, since the name passed in takes its place.
 */
#include "provider/client_secret.hpp"

#include <gtest/gtest.h>

namespace {

namespace json = models::json;

TEST(ClientSecret, OnlyTheSecretItsExpiryAndTheModelPass) {
  constexpr std::string_view kNoSecret = "OpenAI did not return a Realtime client secret.";
  constexpr std::string_view kNoExpiry = "OpenAI did not return the Realtime secret expiration.";
  // Zero is an accepted expiry, but 1.7e9 and 1700000000.0 are refused although both are whole:
  // the number must be written as an integer. An empty model name is still text, so it is kept.
  struct Case {
    std::string answer;
    std::optional<std::string> out;
    std::string_view error = {};
  } cases[] = {
      {R"({"value":"ek_1","expires_at":1700000060,"session":{"model":"m-2","voice":"x"},"extra":1})",
       R"({"expires_at":1700000060,"model":"m-2","value":"ek_1"})"},
      {R"({"value":"ek_1","expires_at":0,"session":{"model":""}})",
       R"({"expires_at":0,"model":"","value":"ek_1"})"},
      {R"({"value":"ek_1","expires_at":5})",
       R"({"expires_at":5,"model":"gpt-realtime-2.1","value":"ek_1"})"},
      {R"({"value":"ek_1","expires_at":5,"session":{"model":7}})",
       R"({"expires_at":5,"model":"gpt-realtime-2.1","value":"ek_1"})"},
      {R"({"value":"","expires_at":5})", std::nullopt, kNoSecret},
      {R"({"value":7,"expires_at":5})", std::nullopt, kNoSecret},
      {R"([])", std::nullopt, kNoSecret},
      {R"({"value":"ek_1","expires_at":1.7e9})", std::nullopt, kNoExpiry},
      {R"({"value":"ek_1","expires_at":1700000000.0})", std::nullopt, kNoExpiry},
      {R"({"value":"ek_1","expires_at":"1700000000"})", std::nullopt, kNoExpiry},
      {R"({"value":"ek_1","expires_at":-1})", std::nullopt, kNoExpiry},
      {R"({"value":"ek_1"})", std::nullopt, kNoExpiry},
  };
  for (const auto& c : cases) {
    auto answer = json::parse(c.answer);
    ASSERT_TRUE(answer) << c.answer;
    auto out = provider::sanitize_client_secret(std::move(*answer), "gpt-realtime-2.1");
    if (c.out) {
      ASSERT_TRUE(out) << c.answer;
      EXPECT_EQ(json::dump(*out), *c.out);
    } else {
      ASSERT_FALSE(out) << c.answer;
      EXPECT_EQ(out.error(), models::AppError::unavailable(c.error)) << c.answer;
    }
  }
}

}  // namespace
