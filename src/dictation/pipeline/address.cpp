#include "dictation/pipeline/address.hpp"

#include <array>
#include <string>

#include "dictation/pipeline/chars.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

constexpr std::array<std::string_view, 14> kTopLabels{
    "io", "ai", "co", "uk", "de", "in", "me", "com", "org", "net", "dev", "app", "edu", "gov"};

bool host_char(char32_t c) {
  return c == '-' || c == '.' || chars::is_alnum(c);
}

}  // namespace

bool looks_like_address(std::string_view chunk) {
  // Every form below needs a ".", an "@" or the ":" of "://".
  bool candidate = false;
  for (char ch : chunk)
    if (ch == '.' || ch == '@' || ch == ':') {
      candidate = true;
      break;
    }
  if (!candidate) return false;

  auto around = [](char ch) {
    return ch == '"' || ch == '\'' || ch == '(' || ch == ')' || ch == ',' || ch == ';';
  };
  auto at_end = [](char ch) { return ch == '!' || ch == '.' || ch == ':' || ch == '?'; };
  size_t b = 0, e = chunk.size();
  while (b < e && around(chunk[b])) ++b;
  while (e > b && around(chunk[e - 1])) --e;
  while (e > b && at_end(chunk[e - 1])) --e;
  const std::string_view s = chunk.substr(b, e - b);
  if (s.empty()) return false;

  if (s.find("://") != std::string_view::npos) return true;
  if (s.size() > 3 && s.starts_with("www.")) return true;

  size_t at = s.find('@');
  // Once there is an "@", the domain after it settles the answer and the label list is not
  // consulted.
  if (at != std::string_view::npos) {
    std::string_view domain = s.substr(at + 1);
    return domain.find('.') != std::string_view::npos && !domain.starts_with('.');
  }

  // "Example.COM/a" gives the host "Example.COM" and the label "COM", which matches once lowered;
  // "3.5" fails because its label has one character.
  std::string_view host = s.substr(0, s.find('/'));
  size_t dot = host.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view label = host.substr(dot + 1);
  if (label.size() < 2 || label.size() > 3) return false;  // every listed label has 2 or 3
  for (size_t i = 0; i < host.size();)
    if (!host_char(models::text::next_char(host, i))) return false;
  std::string lowered = models::text::to_lower_ascii(label);
  for (std::string_view known : kTopLabels)
    if (lowered == known) return true;
  return false;
}

}  // namespace dictation::pipeline
