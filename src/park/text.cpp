#include "park/text.hpp"

#include "models/text.hpp"
#include "park/park.hpp"

namespace park {

namespace text = models::text;

std::string line(std::string_view input, size_t limit) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (size_t i = 0; i < input.size();) {
    size_t start = i;
    char32_t c = text::next_char(input, i);
    if (text::is_control(c) || text::is_white_space(c)) {
      flush();
      continue;
    }
    word.append(input.substr(start, i - start));
  }
  flush();
  return std::string(text::first_chars(out, limit));
}

std::optional<std::string> web_url(std::string_view input) {
  std::string_view t = text::trim(input);
  if (t.empty()) return std::nullopt;
  std::string lower = text::to_lower_ascii(t.substr(0, 8));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return std::nullopt;
  if (t.size() > 2048) return std::nullopt;
  for (size_t i = 0; i < t.size();) {
    char32_t c = text::next_char(t, i);
    if (text::is_control(c) || text::is_white_space(c)) return std::nullopt;
  }
  return std::string(t);
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      // A sign before a single digit reads as that digit alone.
      if (s[i + 1] == '+' && lo >= 0) {
        out += static_cast<char>(lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> file_path(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.starts_with("file://")) {
    s.remove_prefix(7);
    if (s.size() > 8 && s.starts_with("localhost")) s.remove_prefix(9);
    if (s.empty()) return std::nullopt;
  }
  if (!s.starts_with('/')) return std::nullopt;
  std::string path = percent_decoded(s);
  if (!text::is_valid_utf8(path)) return std::nullopt;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/";
  if (text::char_count(path) > 1024) return std::nullopt;
  for (size_t i = 0; i < path.size();)
    if (text::is_control(text::next_char(path, i))) return std::nullopt;
  return path;
}

std::string host_of(std::string_view s) {
  if (size_t scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
  s = s.substr(0, s.find_first_of("/?#"));
  if (size_t at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
  s = s.substr(0, s.find(':'));
  std::string host = text::to_lower_ascii(s);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

std::string file_name(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return std::string(path);
  size_t slash = rest.rfind('/');
  return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

std::string window_label(const ParkedWindow& window) {
  if (window.document) return std::string(text::first_chars(file_name(*window.document), 80));
  if (window.url) {
    std::string host = host_of(*window.url);
    if (!host.empty()) return host;
  }
  return std::string(text::first_chars(window.title, 80));
}

std::string fill(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.substr(i, 2) == "{}" && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace park
