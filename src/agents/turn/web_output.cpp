/*
 * Both public functions turn reply data of the model service into short display text and keep no
 * state between calls. The citation path takes one open and close pair at a time, splits what lies
 * between, checks each source piece and appends either a bracketed list or nothing; a last pass
 * strips the marker characters left over. The search path walks the output items and words one
 * sentence from the action of each search. An absent or mistyped JSON field leads to a more
 * general sentence or to no line, not to an error.
 */
#include "agents/turn/web_output.hpp"

#include <optional>

#include "models/text.hpp"

namespace agents::web {

namespace {

// U+E200, U+E201 and U+E202 in UTF-8; every marker character is U+E200..U+E2FF, "\xEE\x88" or
// "\xEE\x8B" followed by one continuation byte.
constexpr std::string_view kOpen = "\xEE\x88\x80";
constexpr std::string_view kClose = "\xEE\x88\x81";
constexpr std::string_view kSplit = "\xEE\x88\x82";

// The mask keeps the upper six bits of the second byte, so 0x88 to 0x8B all pass. The third byte
// only has to exist, so a sequence cut off at the end of the text is not taken for a marker.
bool is_marker_at(std::string_view text, size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEE &&
         (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0x88;
}

bool has_marker(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_marker_at(text, i)) return true;
  }
  return false;
}

std::string drop_marker_chars(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (is_marker_at(text, i)) {
      i += 3;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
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
  // A colon is not accepted, so an address with a port gives no label.
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  if (s.size() > 120) return std::nullopt;
  // Brackets are refused because the label is shown inside "(a; b)". The two range tests also
  // refuse non-ASCII bytes, whether char is signed or not.
  for (char c : s) {
    if (c <= ' ' || c > '~' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
        c == ']') {
      return std::nullopt;
    }
  }
  return std::string(s);
}

// Returns at least one piece, the whole body when the separator is absent, so clean_citations can
// call front() unchecked. The separator must not be empty, or the loop would not advance.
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
  if (s.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if ((s[i] | 0x20) != "cite"[i]) return false;
  }
  return true;
}

std::string page_label(std::string_view url) {
  const bool web = url.starts_with("https://") || url.starts_with("http://");
  // Without "://" the sum wraps round to 2, which is never used as an index: `web` is false then
  // and is tested first.
  const size_t host_at = url.find("://") + 3;
  if (!web || url.size() <= host_at || url[host_at] == '/') return "a page";
  std::string_view label = url.substr(0, url.find_first_of("?#"));
  if (models::text::char_count(label) <= 120) return std::string(label);
  return std::string(models::text::first_chars(label, 120)) + "\u2026";
}

// A gap is written only between two characters that are kept, so space at either end vanishes. A
// long query is cut to 119 characters, and the ellipsis makes 120.
std::string query_label(std::string_view query) {
  std::string collapsed;
  bool gap = false;
  for (size_t i = 0; i < query.size();) {
    const size_t start = i;
    const char32_t c = models::text::next_char(query, i);
    if (models::text::is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !collapsed.empty()) collapsed.push_back(' ');
    gap = false;
    collapsed += query.substr(start, i - start);
  }
  if (models::text::char_count(collapsed) <= 120) return collapsed;
  return std::string(models::text::first_chars(collapsed, 119)) + "\u2026";
}

// The pointer leads into `v` and holds only as long as `v` does.
const std::string* string_member(const models::json::Value& v, std::string_view key) {
  const auto* m = models::json::member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

// A search with a missing or blank query, and an action of another type, fall through to the
// general last line.
std::string search_line(const models::json::Value& item) {
  const auto* action = models::json::member(item, "action");
  const std::string* type = action ? string_member(*action, "type") : nullptr;
  if (type && *type == "search") {
    if (const auto* query = string_member(*action, "query")) {
      const std::string label = query_label(*query);
      if (!label.empty()) return "Searched the web for \u201c" + label + "\u201d.";
    }
  } else if (type && *type == "open_page") {
    if (const auto* url = string_member(*action, "url")) {
      return "Opened " + page_label(*url) + " from a web search.";
    }
    return "Opened a page from a web search.";
  } else if (type && (*type == "find" || *type == "find_in_page")) {
    return "Looked through a page from a web search.";
  }
  return "Searched the web.";
}

}  // namespace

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
    // An opening marker that is never closed drops the rest of the text.
    if (close == std::string_view::npos) break;
    const auto pieces =
        split(text.substr(open + kOpen.size(), close - open - kOpen.size()), kSplit);
    std::vector<std::string> labels;
    if (is_cite(pieces.front())) {
      for (size_t i = 1; i < pieces.size(); ++i) {
        if (auto label = source_label(pieces[i])) labels.push_back(std::move(*label));
      }
    }
    at = close + kClose.size();
    // With a label, "fact" and its marker become "fact (example.com)". Without one, the spaces
    // before the marker go if a space or punctuation follows, so "fact", a space, the marker and
    // "." become "fact.".
    if (!labels.empty()) {
      if (!out.empty() && !is_ascii_space(out.back())) out.push_back(' ');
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

std::vector<std::string> search_step_lines(const models::json::Value& output) {
  std::vector<std::string> lines;
  if (!output.is_array()) return lines;
  for (const auto& item : output) {
    const std::string* type = string_member(item, "type");
    if (type && *type == "web_search_call") lines.push_back(search_line(item));
  }
  return lines;
}

}  // namespace agents::web
