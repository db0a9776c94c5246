#include <gtest/gtest.h>

#include "main/server_mode.hpp"

namespace {

// The test variable may only ever point the direct client at this machine over plain http.
TEST(TestAddress, OnlyPlainHttpToThisMachineCounts) {
  for (std::string ok :
       {"http://127.0.0.1:8080", "http://127.0.0.1:1/v1", "http://127.0.0.1:65535/a/b-c_d.e"})
    EXPECT_TRUE(main_entry::is_loopback_test_url(ok)) << ok;
  for (std::string bad :
       {"", "https://127.0.0.1:8080/v1", "http://localhost:8080/v1", "http://127.0.0.1/v1",
        "http://127.0.0.1:/v1", "http://127.0.0.1:123456/v1", "http://127.0.0.1:80/v1/",
        "http://127.0.0.1:80@evil.example/v1", "http://127.0.0.1:80/v1?x=1",
        "http://127.0.0.1:80/v1#x", "http://127.0.0.10:80/v1", "http://127.0.0.1:80/v1 x",
        "http://127.0.0.1:80.evil.example/v1", "HTTP://127.0.0.1:80/v1"})
    EXPECT_FALSE(main_entry::is_loopback_test_url(bad)) << bad;
}

}  // namespace
