#include "agents/web/citations.hpp"

#include "models/text.hpp"

namespace agents::web {

namespace {

// U+E200, U+E201 and U+E202 in UTF-8; every marker character U+E200..U+E2FF is "\xEE", then a
// byte from 0x88 to 0x8B, then one continuation byte.
constexpr std::string_view kOpen = "\xEE\x88\x80";
constexpr std::string_view kClose = "\xEE\x88\x81";
constexpr std::string_view kSplit = "\xEE\x88\x82";

bool is_marker_at(std::string_view text, size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEE &&
         (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0x88 &&
         (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
}

bool has_marker(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_marker_at(text, i)) return true;
  }
  return false;
}

bool ends_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  // The last character, read back from its first byte.
  size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t i = start;
  return models::text::is_white_space(models::text::next_char(s, i));
}

std::vector<std::string> split(std::string_view body, std::string_view by) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = body.find(by, start);
    pieces.emplace_back(body.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + by.size();
  }
}

bool is_cite(std::string_view piece) {
  const std::string_view s = models::text::trim(piece);
  return s.size() == 4 && models::text::to_lower_ascii(s) == "cite";
}

}  // namespace

std::string drop_marker_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (is_marker_at(text, i)) {
      i += 3;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::optional<std::string> source_label(std::string_view piece) {
  std::string_view s = models::text::trim(piece);
  if (s.starts_with("source:") || s.starts_with("source.")) {
    s.remove_prefix(7);
  } else if (s.starts_with("url:")) {
    s.remove_prefix(4);
  }
  s = models::text::trim(s);
  if (s.starts_with("https://")) {
    s.remove_prefix(8);
  } else if (s.starts_with("http://")) {
    s.remove_prefix(7);
  }
  while (s.ends_with('/')) s.remove_suffix(1);
  const std::string_view host = s.substr(0, s.find('/'));
  if (host.find('.') == std::string_view::npos || host.size() > 253 || host.starts_with('.')) {
    return std::nullopt;
  }
  for (char c : host) {
    if (!models::text::is_ascii_alnum(c, "-.")) return std::nullopt;
  }
  if (s.size() > 120) return std::nullopt;
  for (char c : s) {
    if (c <= ' ' || c > '~' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
        c == ']') {
      return std::nullopt;
    }
  }
  return std::string(s);
}

std::vector<std::string> source_labels(const std::vector<std::string>& pieces) {
  std::vector<std::string> labels;
  for (const auto& piece : pieces) {
    if (auto label = source_label(piece)) labels.push_back(std::move(*label));
  }
  return labels;
}

std::string clean_citations(std::string_view text) {
  if (!has_marker(text)) return std::string(text);
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find(kOpen, at);
    if (open == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const size_t close = text.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    auto pieces = split(text.substr(open + kOpen.size(), close - open - kOpen.size()), kSplit);
    std::vector<std::string> labels;
    if (is_cite(pieces.front())) {
      pieces.erase(pieces.begin());
      labels = source_labels(pieces);
    }
    at = close + kClose.size();
    if (!labels.empty()) {
      if (!out.empty() && !ends_with_white_space(out)) out.push_back(' ');
      out += "(";
      for (size_t i = 0; i < labels.size(); ++i) out += (i ? "; " : "") + labels[i];
      out += ")";
    } else if (at < text.size() &&
               std::string_view(" ,.:;!?)").find(text[at]) != std::string_view::npos) {
      while (out.ends_with(' ')) out.pop_back();
    }
  }
  return drop_marker_chars(out);
}

}  // namespace agents::web
