// The head the session writes must be byte for byte the one Beast writes for the response
// message built from the same answer, as the session used to build it.

#include "net/response_head.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <boost/beast/http.hpp>

namespace {

namespace bhttp = boost::beast::http;

// The response message as the session built it before it wrote heads itself.
std::string beast_head(const http::Response& response, bool head_request, bool keep_alive) {
  bhttp::response<bhttp::string_body> message;
  message.version(11);
  message.result(response.status);
  bool has_length = false;
  for (const auto& [name, value] : response.headers) {
    if (http::header_name_equals(name, "content-length")) {
      // A length given by the answer is kept only for HEAD. For GET it is dropped, because
      // prepare_payload below counts the body itself: the "own length" case announces 3 for "abc",
      // not 42, while its HEAD announces 42.
      if (!head_request) continue;
      has_length = true;
    }
    // insert adds a field even when the name is already there, whereas set would replace it, so
    // both set-cookie lines of the "repeated names" case stay in the head.
    message.insert(name, value);
  }
  if (head_request) {
    // The message gets no body for HEAD, so the length has to be taken from the answer directly.
    if (!has_length) message.content_length(response.body.size());
  } else {
    message.body() = response.body;
    // Sets Content-Length from the body, and throws if the status is 1xx, 204 or 304 and the body
    // is not empty. HEAD skips this call and with it the check.
    message.prepare_payload();
  }
  // This edits the Connection field that the loop may have inserted, so it has to come after the
  // loop.
  message.keep_alive(keep_alive);
  std::ostringstream out;
  out << message.base();
  return out.str();
}

http::Response with(uint16_t status, http::Headers headers, std::string body = {}) {
  return http::Response{status, std::move(headers), std::move(body)};
}

TEST(ResponseHead, IsTheHeadBeastWritesForTheSameAnswer) {
  const http::Headers local = {{"cache-control", "no-store"},
                               {"x-content-type-options", "nosniff"}};
  struct Case {
    const char* name;
    http::Response response;
  };
  const Case cases[] = {
      {"json answer", with(200,
                           {{"content-type", "application/json"},
                            {"cache-control", "no-store"},
                            {"x-content-type-options", "nosniff"}},
                           R"({"ok":true})")},
      {"empty 404", with(404, local)},
      {"405 with allow", with(405, {{"allow", "GET,HEAD"}, local[0], local[1]})},
      {"own length", with(200, {{"content-length", "42"}, local[0]}, "abc")},
      {"two own lengths", with(200, {{"Content-Length", "1"}, {"content-length", "2"}})},
      {"blanks around values", with(200, {{"x-a", "  padded \t"}, {"x-b", "\t"}, {"x-c", ""}})},
      {"names as given", with(200, {{"Content-Type", "text/plain"}, {"X-Odd-Name", "v"}})},
      {"repeated names", with(200, {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}}, "x")},
      {"no content", with(204, local)},
      {"not modified", with(304, {})},
      {"informational", with(103, {})},
      {"status without a reason", with(599, local, "x")},
      {"status under 100", with(42, {})},
      {"connection field", with(200, {{"connection", "upgrade"}}, "x")},
      {"keep-alive token", with(200, {{"Connection", "keep-alive, Upgrade"}})},
      {"transfer-encoding field", with(200, {{"transfer-encoding", "gzip, chunked"}}, "x")},
  };
  for (const auto& c : cases) {
    for (bool head_request : {false, true}) {
      for (bool keep_alive : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (head_request ? " HEAD" : " GET") +
                     (keep_alive ? " keep-alive" : " close"));
        // Text already in the string shows that the head is appended and does not replace what was
        // there.
        std::string written = "left alone|";
        net::append_response_head(written, c.response, head_request, keep_alive);
        EXPECT_EQ(written, "left alone|" + beast_head(c.response, head_request, keep_alive));
      }
    }
  }
}

// An answer Beast refuses to write is refused the same way, not written differently.
TEST(ResponseHead, RefusesWhatBeastRefuses) {
  std::string out;
  EXPECT_ANY_THROW(net::append_response_head(out, with(204, {}, "body"), false, true));
  // Beast's result() throws for a code above 999.
  EXPECT_ANY_THROW(net::append_response_head(out, with(1000, {}), false, true));
  // The same 204 with a body passes for HEAD, as beast_head never hands the body to the message
  // there.
  EXPECT_NO_THROW(net::append_response_head(out, with(204, {}, "body"), true, true));
}

}  // namespace
