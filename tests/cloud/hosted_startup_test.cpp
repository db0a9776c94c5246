#include "cloud/hosted_startup.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kRefused =
    "The Tarvik address must be an https origin, or http on this Mac for development.";

std::string good_token() {
  return "tvd_" + std::string(43, 'a');
}

TEST(Origin, NormalisesAcceptedAddresses) {
  struct Case {
    std::string_view address, origin;
  } cases[] = {
      {"https://relay.example", "https://relay.example"},
      {"https://relay.example/", "https://relay.example"},
      {"HTTPS://Relay.EXAMPLE/", "https://relay.example"},
      {"https://relay.example:443/", "https://relay.example"},
      {"https://relay.example:8443", "https://relay.example:8443"},
      {"  https://relay.example\t/ ", "https://relay.example"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"http://[::1]:4000/", "http://[::1]:4000"},
      {"http://[0:0:0:0:0:0:0:1]", "http://[::1]"},
      {"http://0x7f.0.0.1:80", "http://127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1"},
      {"https://bücher.example/", "https://xn--bcher-kva.example"},
      {"https://relay.example:/", "https://relay.example"},
  };
  for (const auto& c : cases) {
    auto got = cloud::origin(c.address);
    ASSERT_TRUE(got) << c.address;
    EXPECT_EQ(*got, c.origin) << c.address;
  }
}

TEST(Origin, RefusesAnythingButAnOrigin) {
  const char* cases[] = {
      "",
      "relay.example",
      "https://",
      "https://relay.example/api",
      "https://relay.example/?",
      "https://relay.example?x=1",
      "https://relay.example/#top",
      "https://user@relay.example/",
      "https://user:pass@relay.example/",
      "http://relay.example/",
      "http://192.168.1.2/",
      "http://localhost.example/",
      "ftp://relay.example/",
      "wss://relay.example/",
      "https://relay.example:65536/",
      "https://relay.example:12a/",
      "https://256.0.0.1.1/",
      "https://1.2.3.256/",
      "https://rel%ay.example/",
      "https://[::1/",
  };
  for (const char* address : cases) {
    auto got = cloud::origin(address);
    ASSERT_FALSE(got) << address;
    EXPECT_EQ(got.error().status, 400);
    EXPECT_EQ(got.error().message, kRefused);
  }
}

TEST(HostedStartup, ChecksTheOriginThenTheDeviceToken) {
  EXPECT_TRUE((cloud::HostedStartup{"https://relay.example", good_token()}.validate()));
  auto bad_origin = cloud::HostedStartup{"https://relay.example/x", "nope"}.validate();
  ASSERT_FALSE(bad_origin);
  EXPECT_EQ(bad_origin.error(), models::AppError::bad_request(kRefused));

  std::string base = good_token();
  const std::string tokens[] = {
      base.substr(0, 46),
      base + "a",
      "tvx_" + base.substr(4),
      "tvd_" + std::string(42, 'a') + "/",
      "tvd_" + std::string(42, 'a') + "+",
      "tvd_" + std::string(42, 'a') + "=",
      "tvd_" + std::string(42, 'a') + ".",
  };
  for (const auto& token : tokens) {
    auto got = cloud::HostedStartup{"https://relay.example", token}.validate();
    ASSERT_FALSE(got) << token;
    EXPECT_EQ(got.error(), models::AppError::bad_request("Invalid Tarvik device token."));
  }
  EXPECT_TRUE(cloud::is_device_token("tvd_" + std::string(21, 'Z') + "_-" + std::string(20, '9')));
}

TEST(HostedStartup, RefusesUnknownMembers) {
  auto value = models::json::parse(R"({"baseUrl":"https://a.example","token":"t","extra":1})");
  ASSERT_TRUE(value);
  auto read = cloud::HostedStartup::from_json(*value, "hosted");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "hosted.extra: unknown field `extra`");
  auto missing = cloud::HostedStartup::from_json(*models::json::parse(R"({"baseUrl":"x"})"), "");
  ASSERT_FALSE(missing);
}

}  // namespace
