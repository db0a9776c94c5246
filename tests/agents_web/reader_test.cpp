// The public web reader against a fake web server on 127.0.0.1, reached through a resolver that
// answers from a table: the checks before anything is contacted, the pinned connection, redirects,
// media types, the body cap, time-outs and the ledger row of every response.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "agents/web/reader.hpp"
#include "receipt/row.hpp"
#include "support/fake_model_service.hpp"
#include "support/web_pages.hpp"

namespace {

using namespace testing_support;
using agents::web::SteadyClock;
using models::json::Value;

// Each test starts its own fake server and its own resolver table and ledger, so request counts
// and ledger rows start from nothing.
class Reader : public ::testing::Test {
 protected:
  // The host name exists only in this table, which maps it to the port the fake server got.
  void SetUp() override { pages.resolver->answer("shop.example.com", {loopback(web.port())}); }

  // "http://shop.example.com:PORT" and the path.
  std::string url(std::string_view path) const {
    return "http://shop.example.com:" + std::to_string(web.port()) + std::string(path);
  }
  // The reader takes a point in time, not a duration, so the allowance is turned into a deadline
  // here and covers the whole read, redirects included.
  std::expected<Value, std::string> read(
      std::string_view address, std::chrono::milliseconds allowed = std::chrono::seconds(15)) {
    return agents::web::read_page(*pages.reader, address, SteadyClock::now() + allowed);
  }
  // Copies the month's recent rows into a vector, so tests can index them in the order of the
  // responses.
  std::vector<receipt::Row> rows() {
    auto recent = pages.ledger->current_month().recent;
    return {recent.begin(), recent.end()};
  }
  // The location is passed on unchanged, which lets tests send relative, malformed or forbidden
  // targets.
  static ScriptedAnswer redirect(int status, std::string location) {
    ScriptedAnswer a = ScriptedAnswer::text(status, "text/html", "");
    a.headers.emplace_back("Location", std::move(location));
    return a;
  }

  FakeModelService web;
  WebPages pages;
};

TEST_F(Reader, ReadsAPageThroughThePinnedAddressAndMetersIt) {
  web.script("/docs", ScriptedAnswer::text(
                          200, "text/html; charset=utf-8",
                          "<title>Docs</title><p>Hello <a href=\"/next\">next page</a></p>"));
  auto page = read(url("/docs?x=1#part"));
  ASSERT_TRUE(page) << page.error();
  // Comparing the dumped text fixes the order of the keys as well as their values, with the note
  // about untrusted content ahead of anything that comes from the page.
  EXPECT_EQ(
      models::json::dump(*page),
      R"({"ok":true,"note":")" + std::string(agents::web::kUntrustedNote) + R"(","url":")" +
          url("/docs?x=1#part") +
          R"(","title":"Docs","text":"Hello next page","truncated":false,"links":[{"text":"next page","url":")" +
          url("/next") + R"("}]})");

  // The name is nowhere but in the reader's table: the connection went to the address it gave,
  // while the request still names the host.
  ASSERT_EQ(web.request_count(), 1u);
  const auto request = web.requests().front();
  EXPECT_EQ(request.method, "GET");
  // The fragment stays in the reported address but is not part of the request, where it has no
  // meaning.
  EXPECT_EQ(request.target, "/docs?x=1");
  EXPECT_EQ(request.header("Host"), "shop.example.com:" + std::to_string(web.port()));
  EXPECT_EQ(request.header("User-Agent"), std::string(agents::web::kUserAgent));
  EXPECT_EQ(request.header("Accept"), std::string(agents::web::kAccept));
  // No compressed answer is invited and no cookie is sent, so the page is fetched as by a visitor
  // without a session.
  EXPECT_FALSE(request.header("Accept-Encoding"));
  EXPECT_FALSE(request.header("Cookie"));

  // The row records the host with its port, but its content list stays empty for a page read.
  auto ledger = rows();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].kind, receipt::CallKind::web_read);
  EXPECT_EQ(ledger[0].trigger, receipt::Trigger::job);
  EXPECT_EQ(ledger[0].host, "shop.example.com:" + std::to_string(web.port()));
  EXPECT_TRUE(ledger[0].content.empty());
  EXPECT_TRUE(ledger[0].ok);
}

TEST_F(Reader, RefusesLocalNamesAndAddressesBeforeAndAfterTheLookup) {
  // One private address among the answers is enough to refuse the name, even though the other one
  // leads to the reachable test server. Otherwise the outcome would depend on which address was
  // tried.
  pages.resolver->answer("mixed.example.com",
                         {loopback(web.port()), {*agents::web::parse_ip("10.0.0.8"), 80}});
  // A lookup that succeeds with no address gives nothing public to connect to, and is refused in
  // the same way as a private address.
  pages.resolver->answer("nothing.example.com", {});
  pages.resolver->fail("slow.example.com", "Looking up that site took too long.");
  struct Case {
    std::string url;
    std::string_view failure;
  } cases[] = {
      {"http://localhost:8080/", agents::web::kPrivateName},
      {"http://printer.local/", agents::web::kPrivateName},
      {"http://intranet/", agents::web::kPrivateName},
      {"http://[::ffff:127.0.0.1]/", agents::web::kPrivateAddress},
      {"http://[::1]/", agents::web::kPrivateAddress},
      {"http://169.254.169.254/latest", agents::web::kPrivateAddress},
      {"http://100.64.1.1/", agents::web::kPrivateAddress},
      {"http://mixed.example.com/", agents::web::kPrivateAddress},
      {"http://nothing.example.com/", agents::web::kPrivateAddress},
      {"http://slow.example.com/", agents::web::kLookupTooLong},
      {"http://unknown.example.com/", agents::web::kNameNotFound},
      {"https://ann@example.com/", agents::web::kNoCredentials},
      {"https://:pw@example.com/", agents::web::kNoCredentials},
      {"ftp://example.com/", agents::web::kOnlyWebSchemes},
      {"not an address", agents::web::kNotAWebAddress},
  };
  // The rows cover two stages: refusals made from the address alone, and those that need the
  // resolver's answer. The list of names asked for after the loop tells them apart.
  for (const auto& c : cases) {
    auto page = read(c.url);
    ASSERT_FALSE(page) << c.url;
    EXPECT_EQ(page.error(), c.failure) << c.url;
  }
  // Names of the local network and addresses were never looked up.
  EXPECT_EQ(pages.resolver->asked(),
            (std::vector<std::string>{"mixed.example.com", "nothing.example.com",
                                      "slow.example.com", "unknown.example.com"}));
  EXPECT_EQ(web.request_count(), 0u);
  EXPECT_TRUE(rows().empty());

  // The runtime's own reader goes nowhere near the test's server: neither its address nor a name
  // that resolves to it.
  const agents::web::WebReader runtime(pages.resolver, pages.ledger);
  // The fixture's reader is allowed to reach loopback for the tests' sake. A WebReader built the
  // ordinary way must refuse both the name that resolves there and the literal address, or the
  // exception would have leaked into normal use.
  for (const std::string& address :
       {url("/"), "http://127.0.0.1:" + std::to_string(web.port()) + "/"}) {
    auto page =
        agents::web::read_page(runtime, address, SteadyClock::now() + std::chrono::seconds(15));
    ASSERT_FALSE(page) << address;
    EXPECT_EQ(page.error(), agents::web::kPrivateAddress) << address;
  }
  EXPECT_EQ(web.request_count(), 0u);
}

TEST_F(Reader, FollowsFiveRedirectsCheckingEachAndMetersEveryResponse) {
  // The five hops use different kinds of location: a path, a full address, a relative name with a
  // query, an address without a scheme, and a path with a fragment. They also cover the statuses
  // 301, 302, 303, 307 and 308.
  web.script("/r0", redirect(301, "/r1"));
  web.script("/r1", redirect(302, url("/r2")));
  web.script("/r2", redirect(303, "r3?q=1"));
  web.script("/r3", redirect(307, "//shop.example.com:" + std::to_string(web.port()) + "/r4"));
  web.script("/r4", redirect(308, "/r5#frag"));
  web.script("/r5", ScriptedAnswer::text(200, "text/plain", "arrived"));
  auto page = read(url("/r0"));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["url"], url("/r5#frag"));
  EXPECT_EQ((*page)["text"], "arrived");
  // Six responses make six rows. Redirects are recorded as not ok, and only the final 200 counts
  // as a success.
  auto ledger = rows();
  ASSERT_EQ(ledger.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(ledger[i].ok) << i;
  EXPECT_TRUE(ledger[5].ok);

  // A sixth redirect is one too many; it is refused after its response came.
  web.script("/r5", redirect(302, "/r6"));
  page = read(url("/r0"));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), agents::web::kTooManyRedirects);
  // The second read asks for /r0 to /r5 again, which makes 6 + 6 = 12 requests. /r6 is missing
  // from the count because the limit is applied before the next request.
  EXPECT_EQ(web.request_count(), 12u);
  EXPECT_EQ(rows().size(), 12u);
}

// A redirect target passes the same checks as an address given directly, so a public page cannot
// lead the reader into the local network. A location with bytes outside ASCII is treated as
// absent, and so is a 304, which carries none.
TEST_F(Reader, RefusesARedirectItCannotFollowOrMustNot) {
  struct Case {
    ScriptedAnswer answer;
    std::string_view failure;
  } cases[] = {
      {redirect(302, "http://10.0.0.1/admin"), agents::web::kPrivateAddress},
      {redirect(302, "http://localhost/"), agents::web::kPrivateName},
      {redirect(302, "file:///etc/passwd"), agents::web::kOnlyWebSchemes},
      {redirect(302, "https://user:pw@shop.example.com/"), agents::web::kNoCredentials},
      {redirect(302, "http://exa mple.com/"), agents::web::kBadLocation},
      {redirect(302, "/caf\xC3\xA9"), agents::web::kNoLocation},
      {ScriptedAnswer::text(304, "text/html", ""), agents::web::kNoLocation},
  };
  for (auto& c : cases) {
    web.script("/go", c.answer);
    auto page = read(url("/go"));
    ASSERT_FALSE(page) << c.failure;
    EXPECT_EQ(page.error(), c.failure);
  }
  // Only the page itself was asked for each time: no redirect was followed.
  EXPECT_EQ(web.request_count(), std::size(cases));
}

// The charset in the header is not followed: the first row claims ISO-8859-1, yet its bytes C3 A9
// come out as one "é", as in UTF-8. A missing or unreadable type is taken for HTML. JSON, CSV and
// feeds are shown as they are, tags included, and the refusal names the type in lower case without
// its parameters.
TEST_F(Reader, ReadsTheMediaTypesItShowsAndNamesTheOthers) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string result;  // the text, or the failure
  } cases[] = {
      {"Text/HTML; charset=ISO-8859-1", "<p>caf\xC3\xA9</p>", "caf\u00e9"},
      {std::nullopt, "<p>no type</p>", "no type"},
      {"text/html\xC3\xA9", "<p>odd type</p>", "odd type"},
      {"application/xhtml+xml", "<p>x</p>", "x"},
      {"application/json", "{\"a\":\"<p>\"}", "{\"a\":\"<p>\"}"},
      {"text/csv", "a,b\n1,2", "a,b\n1,2"},
      {"application/atom+xml", "<feed/>", "<feed/>"},
      {"text/plain", "bad \xFF byte", "bad \uFFFD byte"},
      {"application/pdf", "%PDF", "That address is a application/pdf file, not a readable page."},
      {"image/PNG ; q=1", "x", "That address is a image/png file, not a readable page."},
  };
  for (const auto& c : cases) {
    ScriptedAnswer answer;
    answer.status = 200;
    if (c.content_type) answer.headers.emplace_back("Content-Type", *c.content_type);
    answer.pieces = {c.body};
    web.script("/page", answer);
    auto page = read(url("/page"));
    const std::string& expected = c.result;
    // A row may expect a text or a failure. The column holds whichever applies, so a page that was
    // read is compared by its text and a refused one by its message.
    if (page) {
      EXPECT_EQ((*page)["text"], expected) << c.body;
    } else {
      EXPECT_EQ(page.error(), expected) << c.body;
    }
  }
}

TEST_F(Reader, CapsTheBodyAndTheText) {
  // Two limits apply one after the other: the reader stops taking bytes at its cap, and the text
  // is then cut to 40,000 characters. Either one sets truncated; a text of exactly 40,000 does
  // not. The bodies are plain ASCII, so bytes and characters agree.
  const uint64_t cap = agents::web::WebReader::kMaxBytes;
  struct Case {
    std::string body;
    bool chunked;
    size_t text_bytes;
    bool truncated;
  } cases[] = {
      {std::string(3 * 1024 * 1024, 'a'), true, 40'000, true},
      {std::string(cap, 'b'), false, 40'000, true},  // the text is cut, not the body
      {std::string(50'000, 'c'), false, 40'000, true},
      {std::string(40'000, 'd'), true, 40'000, false},
  };
  for (const auto& c : cases) {
    ScriptedAnswer answer = ScriptedAnswer::text(200, "text/plain", "");
    answer.chunked = c.chunked;
    answer.pieces.clear();
    // The body is sent in pieces of 65,536 bytes, so the limits are met in the middle of a stream
    // and not within a single write.
    for (size_t at = 0; at < c.body.size(); at += 65'536)
      answer.pieces.push_back(c.body.substr(at, 65'536));
    web.script("/big", answer);
    auto page = read(url("/big"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["text"].get<std::string>().size(), c.text_bytes) << c.body.size();
    EXPECT_EQ((*page)["truncated"], c.truncated) << c.body.size();
    EXPECT_EQ((*page)["title"], "");
    EXPECT_EQ((*page)["links"], Value::array());
  }

  // A small cap shows where the body is cut: exactly at the cap, and a body of the cap stays whole.
  auto small = std::make_shared<const agents::web::WebReader>(
      agents::web::WebReaderTesting::reaching_loopback(pages.resolver, pages.ledger, 10));
  for (const auto& [body, truncated] :
       std::vector<std::pair<std::string, bool>>{{"0123456789", false}, {"0123456789X", true}}) {
    web.script("/small", ScriptedAnswer::text(200, "text/plain", body));
    auto page = agents::web::read_page(*small, url("/small"),
                                       SteadyClock::now() + std::chrono::seconds(15));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["text"], "0123456789");
    EXPECT_EQ((*page)["truncated"], truncated);
  }
}

TEST_F(Reader, TellsFailuresOfTheServerAndTheConnectionApart) {
  // The status line and headers arrive in full and the connection then ends early, so the status
  // is 200 although the read fails.
  ScriptedAnswer cut = ScriptedAnswer::text(200, "text/plain", "part of it");
  cut.cut_off = true;
  web.script("/cut", cut);
  web.script("/missing", ScriptedAnswer::text(404, "text/html", "gone"));
  web.script("/broken", ScriptedAnswer::text(500, "text/html", "oops"));
  ScriptedAnswer slow = ScriptedAnswer::text(200, "text/plain", "late");
  // The server waits five seconds before its headers, well beyond the 300 milliseconds allowed
  // below, so the deadline passes before there is any response.
  slow.before_head = std::chrono::seconds(5);
  web.script("/slow", slow);

  EXPECT_EQ(read(url("/cut")).error(), agents::web::kStoppedPartWay);
  EXPECT_EQ(read(url("/missing")).error(), "The page answered with HTTP 404.");
  EXPECT_EQ(read(url("/broken")).error(), "The page answered with HTTP 500.");
  EXPECT_EQ(read(url("/slow"), std::chrono::milliseconds(300)).error(), agents::web::kTooLong);
  // A deadline that has passed ends the read before anything is sent.
  const size_t sent = web.request_count();
  // No time is left at all here, so the deadline has to be checked before connecting. The
  // unchanged request count proves that it was.
  EXPECT_EQ(read(url("/missing"), std::chrono::milliseconds(0)).error(), agents::web::kTooLong);
  EXPECT_EQ(web.request_count(), sent);

  // Nobody listens where the name points.
  pages.resolver->answer("closed.example.com", {loopback(1)});
  EXPECT_EQ(read("http://closed.example.com:1/").error(), agents::web::kUnreachable);

  // Each response was metered, the one cut off as a success of its status; no row without one.
  auto ledger = rows();
  // The rows belong to /cut, /missing and /broken. The slow read, the expired one and the refused
  // connection got no response headers and left no row.
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_TRUE(ledger[0].ok);
  EXPECT_FALSE(ledger[1].ok);
  EXPECT_FALSE(ledger[2].ok);
}

TEST_F(Reader, GoesStraightToTheAddressWhateverProxyTheEnvironmentNames) {
  web.script("/direct", ScriptedAnswer::text(200, "text/plain", "direct"));
  // Port 1 has no listener, so a reader that obeyed these variables would fail to connect instead
  // of returning the page.
  const std::string nowhere = "http://127.0.0.1:1";
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"})
    setenv(name, nowhere.c_str(), 1);
  auto page = read(url("/direct"));
  // The variables belong to the whole process. They are removed before the first assertion,
  // because a failing ASSERT leaves the test at once and would pass them on to later tests.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) unsetenv(name);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["text"], "direct");
}

}  // namespace
