#include "main/model_client.hpp"

#include <gtest/gtest.h>

namespace {

using models::AppError;

const std::string kDeviceToken = "tvd_" + std::string(43, 'k');

TEST(ModelClient, AnOwnKeyAlwaysWinsOverAHostedSignIn) {
  cloud::HostedStartup signed_in{"https://relay.example/", kDeviceToken};
  auto relay = main_entry::model_client(" \t", signed_in);
  ASSERT_TRUE(relay);
  EXPECT_TRUE(relay->is_hosted());
  EXPECT_TRUE(relay->hosted()->sign_in_notice);
  EXPECT_EQ(relay->base_url(), "https://relay.example/api/v1");

  auto own = main_entry::model_client("sk-own", signed_in);
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->is_hosted());
  EXPECT_EQ(own->base_url(), provider::kOpenAiBaseUrl);

  auto keyless = main_entry::model_client("", std::nullopt);
  ASSERT_TRUE(keyless);
  EXPECT_FALSE(keyless->is_hosted());
  EXPECT_FALSE(keyless->key_present());

  auto bad =
      main_entry::model_client("", cloud::HostedStartup{"https://relay.example", "tvd_short"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), AppError::bad_request("Invalid Tarvik device token."));
}

}  // namespace
