/*
 * Checks how a query string becomes a typed record before a route's handler runs. The first test
 * sends targets through a one-route harness whose handler echoes the record, so decoding and
 * refusals show in the reply. The second calls the query parser directly and compares a view into
 * a longer text with a separate copy of the same characters.
 */
#include "app/query.hpp"

#include <gtest/gtest.h>

#include "app/route.hpp"
#include "support/route_harness.hpp"

namespace {

// A query record of two optional texts; unknown keys are refused.
struct Search {
  std::optional<std::string> q;
  std::optional<std::string> page;
  static models::json::Read<Search> from_json(const models::json::Value& v,
                                              const std::string& path) {
    auto o = JTRY(models::json::Object::open(v, path, models::json::Unknown::refuse));
    Search s;
    s.q = JTRY(o.opt_str("q"));
    s.page = JTRY(o.opt_str("page"));
    JTRY(o.finish());
    return s;
  }
};

testing_support::RouteHarness search_api() {
  return testing_support::RouteHarness(
      {}, {app::get_query<Search>("/search", [](app::AppState&, const app::Incoming&, Search s) {
        return models::Result<http::Response>(http::Response::text(
            200, "q=" + s.q.value_or("<none>") + " page=" + s.page.value_or("<none>")));
      })});
}

// A "+" decodes to a space and "%2B" to a plus, so "a+b%2Bc" arrives as "a b+c". Empty pairs, as
// in "&&", are skipped, while a repeated key, an unknown key and a broken escape are refused with
// 400.
TEST(Query, ReadsTheQueryAsTheRecordBeforeTheHandler) {
  auto api = search_api();
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/search", 200, "q=<none> page=<none>"},
      {"/search?", 200, "q=<none> page=<none>"},
      {"/search?q=a+b%2Bc", 200, "q=a b+c page=<none>"},
      {"/search?q&page=2", 200, "q= page=2"},
      {"/search?q=1&&page=2", 200, "q=1 page=2"},
      {"/search?q=caf%C3%A9", 200, "q=caf\xc3\xa9 page=<none>"},
      {"/search?q=1&q=2", 400, "Failed to deserialize query string: duplicate field `q`"},
      {"/search?x=1", 400, "Failed to deserialize query string: x: unknown field `x`"},
      {"/search?q=%ff", 400,
       "Failed to deserialize query string: invalid UTF-8 in the query string"},
      {"/search?q=%zz", 400, "Failed to deserialize query string: invalid query string"},
  };
  for (const auto& c : cases) {
    auto reply = api.get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    if (c.status == 400) {
      EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.target;
    }
  }
}

// The query is read as the view given, never past its end: a view that is only the front of a
// longer text reads only that front.
TEST(Query, ReadsOnlyTheViewItIsGiven) {
  const std::string text = "q=ab&page=2";
  // Goes through all 12 prefixes of the 11 characters, from empty to whole, including cuts inside
  // a key or right after "&".
  for (size_t end = 0; end <= text.size(); ++end) {
    const std::string_view front = std::string_view(text).substr(0, end);
    const std::string alone(front);
    auto from_view = app::query_object(front);
    auto from_copy = app::query_object(alone);
    // A prefix may be refused, but then both forms must be refused.
    ASSERT_EQ(from_view.has_value(), from_copy.has_value()) << front;
    if (from_view) {
      EXPECT_EQ(*from_view, *from_copy) << front;
    }
  }
  // The character after this view is "b", so reading one too far would give "ab".
  auto object = app::query_object(std::string_view(text).substr(0, 3));
  ASSERT_TRUE(object);
  EXPECT_EQ(models::json::dump(*object), R"({"q":"a"})");
}

}  // namespace
