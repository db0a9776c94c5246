// The loopback callback server: the one request that hands the browser's parameters to the
// sign-in, the checks it passes first, and the pages of every other request.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "google_auth/loopback.hpp"
#include "support/fake_oauth_provider.hpp"
#include "support/http_client.hpp"

namespace {

using namespace std::chrono_literals;
using google_auth::Callback;
using google_auth::OneShotEnd;
using google_auth::Params;
using testing_support::HttpReply;
using testing_support::return_to_callback;

// Drives the callback server through its port, and calls the query parser and one page builder
// directly. Server gives the sending half of a one-shot channel to the running server and keeps
// the receiving half, so the test plays the sign-in. An accepted request arrives there with its
// parameters and a way to send a page, and its connection stays unanswered until a page is sent or
// the callback is destroyed. Tests that receive a callback therefore run the browser in an async
// task, and collect its reply only after that point. The channel carries one callback, so later
// requests get 409.
TEST(CallbackQuery, DecodesFormPairsAndRefusesARepeatedName) {
  struct Case {
    const char* query;
    // nullopt means the whole query is refused; an empty Params is a successful parse, as for the
    // empty query.
    std::optional<Params> params;
  } cases[] = {
      {"state=abc&code=4%2F0Ad-x", Params{{"state", "abc"}, {"code", "4/0Ad-x"}}},
      {"a=1+2&b=%C3%A9&c", Params{{"a", "1 2"}, {"b", "\u00e9"}, {"c", ""}}},
      {"&&a=1&&", Params{{"a", "1"}}},
      {"a==b", Params{{"a", "=b"}}},
      {"", Params{}},
      {"bad=%FF", Params{{"bad", "\uFFFD"}}},
      {"a=1#frag&b=2", Params{{"a", "1"}}},
      {"a=1\t2", Params{{"a", "12"}}},
      {"state=a&state=b", std::nullopt},
      {"state=a&st%61te=b", std::nullopt},
  };
  // Names are compared after decoding: "st%61te" becomes "state" and so repeats the first name. A
  // "#" ends the query, so "a=1#frag&b=2" gives only a=1, and a raw tab is dropped, so "1\t2"
  // gives "12".
  for (const auto& c : cases) EXPECT_EQ(google_auth::parse_params(c.query), c.params) << c.query;
}

TEST(Pages, CarryTheSecurityHeadersAndTheFixedTexts) {
  auto page = google_auth::pages::not_found();
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  // Nothing may load or run in the page except its inline style, so a page that needs a script or
  // an image must change this policy too.
  EXPECT_EQ(page.header("content-security-policy"),
            "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'");
  EXPECT_EQ(page.header("cache-control"), "no-store");
  // A callback's address holds the code and state in its query; no-referrer keeps that address out
  // of later requests' Referer header.
  EXPECT_EQ(page.header("referrer-policy"), "no-referrer");
  EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(page.header("connection"), "close");
  EXPECT_TRUE(page.body.starts_with("<!doctype html><html lang=\"en\">"));
  EXPECT_NE(page.body.find("<title>Not found</title>"), std::string::npos);
  EXPECT_NE(page.body.find("<h1>Not found</h1><p>This address only receives Tarvik's Google "
                           "sign-in.</p>"),
            std::string::npos);
}

// A callback server as a sign-in runs it, with the receiving end of its callback in the test.
struct Server {
  std::unique_ptr<google_auth::CallbackServer> server = *google_auth::CallbackServer::bind();
  // Must stay below server: members are initialised in declaration order, and this reads the port
  // that bind() obtained.
  uint16_t port = server->port();
  // Optional so that the constructor can fill it late and a test can reset it, which drops the
  // receiving end while the server still runs.
  std::optional<google_auth::OneShotReceiver<Callback>> callbacks;

  Server() {
    auto channel = google_auth::one_shot<Callback>();
    callbacks.emplace(std::move(channel.second));
    // The string is the exact Host value the server accepts, which is why the port has to be known
    // before the start.
    server->start(std::make_shared<google_auth::Loopback>("127.0.0.1:" + std::to_string(port),
                                                          std::move(channel.first)));
  }

  // Whether a callback has been handed over by now (answers before this came back already).
  bool callback_waiting() {
    // A deadline of now makes this a poll that doesn't block. A callback found here is destroyed
    // on return, so use it as a last check and not before a wait that needs the callback.
    auto got = callbacks->wait(std::chrono::steady_clock::now());
    return got.has_value();
  }
};

// No reply at all counts as a failure. The title is compared with the raw HTML between the h1
// tags, so it must be spelled as the page's source spells it.
bool is_page(const std::optional<HttpReply>& reply, int status, std::string_view title) {
  return reply && reply->status == status &&
         reply->body.find("<h1>" + std::string(title) + "</h1>") != std::string::npos &&
         reply->header("x-content-type-options") == "nosniff";
}

TEST(CallbackServer, RequestsThatAreNotTheCallbackLeaveItInPlace) {
  Server s;
  const std::string port = std::to_string(s.port);
  EXPECT_TRUE(
      is_page(testing_support::exchange(
                  s.port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"),
              404, "Not found"));
  EXPECT_TRUE(is_page(
      testing_support::exchange(s.port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"),
      404, "Not found"));
  // The path is right, but the query has neither a code nor an error, so the answer is the same as
  // for an unknown address.
  EXPECT_TRUE(is_page(return_to_callback(s.port, "utm=1"), 404, "Not found"));
  // The repeated state makes the query parser refuse the whole query, which leads to 404 rather
  // than 400.
  EXPECT_TRUE(is_page(return_to_callback(s.port, "state=a&code=b&state=c"), 404, "Not found"));
  // The Host must match as text: "localhost" with the right port is refused, and so is the right
  // address without its port below.
  EXPECT_TRUE(is_page(return_to_callback(s.port, "state=a&code=b", {}, "localhost:" + port), 400,
                      "Sign-in link not accepted"));
  EXPECT_TRUE(is_page(return_to_callback(s.port, "state=a&code=b", {}, "127.0.0.1"), 400,
                      "Sign-in link not accepted"));
  EXPECT_TRUE(is_page(return_to_callback(s.port, "state=a&code=b", {"Sec-Fetch-Mode: cors"}), 400,
                      "Sign-in link not accepted"));
  // The header value is case-sensitive: "Navigate" is refused, while "navigate" passes in the next
  // test.
  EXPECT_TRUE(is_page(return_to_callback(s.port, "state=a&code=b", {"Sec-Fetch-Mode: Navigate"}),
                      400, "Sign-in link not accepted"));

  auto post =
      return_to_callback(s.port, "state=a&code=b", {"Content-Length: 0"}, std::nullopt, "POST");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->header("allow"), "GET,HEAD");
  EXPECT_EQ(post->body, "");

  // Checked last, so it covers each request above: had one of them used up the channel, the real
  // return from the browser would find it taken.
  EXPECT_FALSE(s.callback_waiting());
}

TEST(CallbackServer, TheFirstAcceptableRequestTakesTheCallbackAndGetsTheSignInsPage) {
  Server s;
  // The request blocks until the page is sent further down, so it needs its own thread.
  auto browser = std::async(std::launch::async, [&] {
    return return_to_callback(s.port, "state=s%201&code=4/abc&scope=email",
                              {"Sec-Fetch-Mode: navigate"});
  });
  auto callback = s.callbacks->wait(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(callback);
  EXPECT_EQ(callback->params, (Params{{"state", "s 1"}, {"code", "4/abc"}, {"scope", "email"}}));

  // A second browser while the first waits for its page.
  EXPECT_TRUE(
      is_page(return_to_callback(s.port, "state=s&code=c"), 409, "This sign-in already finished"));
  EXPECT_TRUE(callback->page.send(google_auth::pages::signed_in()));
  // Must come after the send: called earlier, it would wait for a page that only this thread can
  // provide.
  auto page = browser.get();
  EXPECT_TRUE(is_page(page, 200, "You're signed in"));
  EXPECT_EQ(page->header("connection"), "close");
  // The server goes on answering after its callback is used, and a late error return gets the same
  // 409 as a late code.
  EXPECT_TRUE(is_page(return_to_callback(s.port, "error=access_denied"), 409,
                      "This sign-in already finished"));
}

// 410 means the receiving end or the page was given up, in contrast to the 409 for a callback that
// was already taken.
TEST(CallbackServer, ASignInThatNoLongerWaitsOrDropsThePageShowsItEnded) {
  {
    Server s;
    s.callbacks.reset();  // the sign-in stopped waiting (its time limit passed)
    EXPECT_TRUE(
        is_page(return_to_callback(s.port, "state=s&code=c"), 410, "This sign-in already ended"));
  }
  {
    Server s;
    auto browser =
        std::async(std::launch::async, [&] { return return_to_callback(s.port, "code=c"); });
    {
      // The inner scope destroys the callback, and its unsent page with it, before browser.get();
      // without the scope that call would never return.
      auto callback = s.callbacks->wait(std::chrono::steady_clock::now() + 10s);
      ASSERT_TRUE(callback);
    }  // the sign-in ended without a page
    EXPECT_TRUE(is_page(browser.get(), 410, "This sign-in already ended"));
  }
}

TEST(CallbackServer, HeadIsAnsweredAsGetWithoutTheBody) {
  Server s;
  auto browser = std::async(std::launch::async, [&] {
    // A HEAD request takes the one callback just as a GET does, so the sign-in has to send it a
    // page as well.
    return return_to_callback(s.port, "error=access_denied&state=x", {}, std::nullopt, "HEAD");
  });
  auto callback = s.callbacks->wait(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(callback);
  EXPECT_TRUE(callback->page.send(google_auth::pages::cancelled()));
  auto reply = browser.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "");
  EXPECT_EQ(reply->header("content-type"), "text/html; charset=utf-8");
}

TEST(CallbackServer, AServerThatStopsClosesTheCallbackChannel) {
  Server s;
  s.server->stop();
  // Stopping drops the sending half, which ends the wait with closed; the ten seconds are only an
  // upper bound.
  auto got = s.callbacks->wait(std::chrono::steady_clock::now() + 10s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), OneShotEnd::closed);
}

}  // namespace
