#pragma once
// Plain HTTP request and response values, free of any server library, so that handlers and the
// router can be called and tested without a socket.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to ASCII case.
bool header_name_equals(std::string_view a, std::string_view b);

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the request target as received: path and query
  Headers headers;     // in the order received, names as sent
  std::string body;
  // Whether the caller has gone away and will read no answer (it closed its connection), for a
  // handler that would rather not do work for nobody. Empty for a request that no connection
  // brought (a test, a call from within), whose caller never goes. Ask it only while the
  // request's handler runs.
  std::function<bool()> caller_gone{};

  std::string_view path() const;   // target without the query
  std::string_view query() const;  // after the first "?", empty when none
  // The first header of that name, if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct Response {
  uint16_t status = 200;
  Headers headers;
  std::string body;

  // Replaces every earlier header of that name.
  void set_header(std::string_view name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;

  static Response json(uint16_t status, std::string body);
  static Response text(uint16_t status, std::string body);
  static Response empty(uint16_t status);
};

}  // namespace http
