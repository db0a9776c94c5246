/*
 * Appends the head of an answer to a buffer, field by field, and leaves the body to the caller.
 * The entry point first asks whether the answer needs Beast; if so, a whole Beast message is built
 * and only its header is copied out. Otherwise the status line, fields and length are appended
 * directly. Both paths must treat content-length fields alike, so a change to one belongs in the
 * other.
 */
#include "net/response_head.hpp"

#include <charconv>
#include <ostream>
#include <sstream>
#include <string_view>

#include <boost/beast/http.hpp>

namespace net {

namespace bhttp = boost::beast::http;

namespace {

std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

void append_number(std::string& out, size_t n) {
  // The largest 64-bit value has 20 digits, so the conversion always fits and its error code needs
  // no check.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += trim_blanks(value);
  out += "\r\n";
}

// Beast rewrites the token lists of these fields when it sets the length and the keep-alive,
// refuses a status past 999 and a body on an answer that must have none: such answers are
// written through Beast itself, as they always were.
bool needs_beast(const http::Response& response, bool head_request) {
  uint16_t status = response.status;
  if (status > 999) return true;
  bool bodiless = status / 100 == 1 || status == 204 || status == 304;
  // A HEAD answer passes even with a body, since only the body's length can reach the output.
  if (bodiless && !head_request && !response.body.empty()) return true;
  for (const auto& [name, value] : response.headers)
    if (http::header_name_equals(name, "connection") ||
        http::header_name_equals(name, "transfer-encoding"))
      return true;
  return false;
}

void append_through_beast(std::string& out, const http::Response& response, bool head_request,
                          bool keep_alive) {
  bhttp::response<bhttp::string_body> message;
  message.version(11);
  message.result(response.status);
  bool has_length = false;
  for (const auto& [name, value] : response.headers) {
    if (http::header_name_equals(name, "content-length")) {
      if (!head_request) continue;
      has_length = true;
    }
    // Insert adds a field even when the name is already there, so repeated fields all survive.
    message.insert(name, value);
  }
  if (head_request) {
    // The message's own body stays empty for HEAD, so the length is taken from the answer instead.
    if (!has_length) message.content_length(response.body.size());
  } else {
    message.body() = response.body;
    message.prepare_payload();
  }
  message.keep_alive(keep_alive);
  std::ostringstream head;
  head << message.base();
  out += head.str();
}

}  // namespace

void append_response_head(std::string& out, const http::Response& response, bool head_request,
                          bool keep_alive) {
  if (needs_beast(response, head_request))
    return append_through_beast(out, response, head_request, keep_alive);
  // Three digits, as Beast writes any status.
  uint16_t status = response.status;
  // Statuses past 999 have already gone to Beast, so each division leaves one digit: 404 gives 4,
  // 0, 4, and 45 gives 0, 4, 5. The array has no terminating zero, hence the append by size.
  char line[13] = {'H',
                   'T',
                   'T',
                   'P',
                   '/',
                   '1',
                   '.',
                   '1',
                   ' ',
                   static_cast<char>('0' + status / 100),
                   static_cast<char>('0' + status / 10 % 10),
                   static_cast<char>('0' + status % 10),
                   ' '};
  out.append(line, sizeof line);
  auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(response.status));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : response.headers) {
    if (http::header_name_equals(name, "content-length")) {
      // Dropped because the body's real size is written below; keeping it would send two lengths.
      if (!head_request) continue;
      has_length = true;
    }
    append_field(out, name, value);
  }
  if (!head_request || !has_length) {
    out += "Content-Length: ";
    append_number(out, response.body.size());
    out += "\r\n";
  }
  if (!keep_alive) out += "Connection: close\r\n";
  out += "\r\n";
}

}  // namespace net
