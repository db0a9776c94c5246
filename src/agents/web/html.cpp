#include "agents/web/html.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "models/text.hpp"

namespace agents::web {

namespace {

namespace text = models::text;

// The first characters of a collapsed text, without the blank a cut may leave at its end, so a
// cut text stays collapsed.
std::string cut(std::string_view collapsed, size_t chars) {
  return std::string(text::trim_end(text::first_chars(collapsed, chars)));
}

constexpr std::array<std::string_view, 28> kBlocks{
    "p",          "div",     "br",      "li",     "ul",     "ol",         "tr",
    "table",      "section", "article", "header", "footer", "nav",        "aside",
    "main",       "h1",      "h2",      "h3",     "h4",     "h5",         "h6",
    "blockquote", "pre",     "hr",      "dt",     "dd",     "figcaption", "form"};
constexpr std::array<std::string_view, 8> kSkipped{"script", "style",  "noscript", "template",
                                                   "svg",    "iframe", "object",   "canvas"};

struct Reference {
  std::string_view name;
  std::string_view text;
};
constexpr std::array<Reference, 14> kReferences{{{"lt", "<"},
                                                 {"gt", ">"},
                                                 {"amp", "&"},
                                                 {"quot", "\""},
                                                 {"apos", "'"},
                                                 {"#39", "'"},
                                                 {"nbsp", " "},
                                                 {"ndash", "\u2013"},
                                                 {"mdash", "\u2014"},
                                                 {"lsquo", "\u2018"},
                                                 {"rsquo", "\u2019"},
                                                 {"ldquo", "\u201C"},
                                                 {"rdquo", "\u201D"},
                                                 {"hellip", "\u2026"}}};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int digit_value(char c, unsigned radix) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d >= 0 && static_cast<unsigned>(d) < radix ? d : -1;
}

// "#x41", "#X41" or "#66", with one "+" allowed before the digits: the scalar value it names.
std::optional<char32_t> numeric_reference(std::string_view name) {
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  unsigned radix = 10;
  if (name.starts_with('x') || name.starts_with('X')) {
    radix = 16;
    name.remove_prefix(1);
  }
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : name) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

struct Open {
  std::string url;
  std::string text;
};

struct Scan {
  const Url& base;
  std::string body;
  std::string title;
  bool in_title = false;
  std::optional<std::string> skipped;
  std::optional<Open> link;
  std::vector<Link> links;

  // The value of the first qualifying href attribute of an opening a tag.
  std::optional<std::string> href_of(std::string_view tag) const {
    const std::string lower = text::to_lower_ascii(tag);
    for (size_t at = lower.find("href"); at != std::string::npos; at = lower.find("href", at + 1)) {
      if (at == 0 || !is_ascii_blank(lower[at - 1])) continue;
      size_t i = at + 4;
      while (i < tag.size() && is_ascii_blank(tag[i])) ++i;
      if (i >= tag.size() || tag[i] != '=') continue;
      ++i;
      while (i < tag.size() && is_ascii_blank(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const size_t close = tag.find(tag[i], i + 1);
        return std::string(
            tag.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
      }
      size_t end = i;
      while (end < tag.size() && !is_ascii_blank(tag[end]) && tag[end] != '>') ++end;
      return std::string(tag.substr(i, end - i));
    }
    return std::nullopt;
  }

  void open_link(std::string_view tag) {
    auto href = href_of(tag);
    if (!href) return;
    auto joined = join_url(base, decode_entities(*href));
    if (!joined || !joined->is_web()) return;
    std::string url = joined->text();
    if (url.size() > kLinkUrlBytes) return;
    link = Open{std::move(url), {}};
  }

  void close_link() {
    if (!link) return;
    Open taken = std::move(*link);
    link.reset();
    const std::string collapsed = collapse_white_space(taken.text);
    if (links.size() >= kMaxLinks || collapsed.empty()) return;
    for (const auto& l : links) {
      if (l.url == taken.url) return;
    }
    links.push_back(Link{cut(collapsed, kLinkTextChars), std::move(taken.url)});
  }

  void tag(std::string_view tag_text) {
    const bool closing = tag_text.starts_with('/');
    std::string_view rest = tag_text;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string name = text::to_lower_ascii(tag_name(rest));
    if (skipped) {
      if (closing && name == *skipped) skipped.reset();
      return;
    }
    if (name == "title") {
      in_title = !closing;
    } else if (!closing && listed(kSkipped, name)) {
      if (tag_text.empty() || !tag_text.ends_with('/')) skipped = name;
    } else if (name == "a") {
      if (closing) {
        body.push_back(' ');
        close_link();
      } else {
        open_link(tag_text);
      }
    } else if (listed(kBlocks, name)) {
      body.push_back('\n');
      if (!closing && name == "li") body += "- ";
    }
  }

  void words(std::string_view run) {
    if (skipped) return;
    const std::string decoded = decode_entities(run);
    if (in_title) {
      title += decoded;
      return;
    }
    body += decoded;
    if (link) link->text += decoded;
  }

  void run(std::string_view html) {
    size_t at = 0;
    while (at < html.size()) {
      if (html.compare(at, 4, "<!--") == 0) {
        const size_t close = html.find("-->", at + 4);
        if (close == std::string_view::npos) return;
        at = close + 3;
      } else if (html[at] == '<') {
        const size_t close = html.find('>', at + 1);
        const size_t end = close == std::string_view::npos ? html.size() : close;
        tag(html.substr(at + 1, end - at - 1));
        at = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        const size_t next = html.find('<', at);
        const size_t end = next == std::string_view::npos ? html.size() : next;
        words(html.substr(at, end - at));
        at = end;
      }
    }
  }
};

// The lines of the text buffer, collapsed, with single blank lines between groups.
std::string assemble(std::string_view body) {
  std::string out;
  bool last_empty = true;  // nothing added yet: no blank line may come first
  size_t start = 0;
  for (;;) {
    const size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    const std::string collapsed = collapse_white_space(line);
    if (!collapsed.empty() && collapsed != "-") {
      if (!out.empty()) out.push_back('\n');
      out += collapsed;
      last_empty = false;
    } else if (!last_empty) {
      out.push_back('\n');
      last_empty = true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A blank line at the end: the line break that began it stands last.
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

}  // namespace

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {
      if (is_ascii_blank(static_cast<char>(byte))) {
        gap = true;
      } else {
        if (gap && !out.empty()) out.push_back(' ');
        gap = false;
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t c = text::next_char(s, i);
    if (text::is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

std::string_view tag_name(std::string_view tag_text) {
  size_t n = 0;
  while (n < tag_text.size() && text::is_ascii_alnum(tag_text[n])) ++n;
  return tag_text.substr(0, n);
}

std::string decode_entities(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  while (at < s.size()) {
    const size_t amp = s.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(s.substr(at));
      break;
    }
    out.append(s.substr(at, amp - at));
    // The ";" must stand among the twelve characters that start with the "&".
    const size_t semi = s.substr(amp, 12).find(';');
    std::optional<std::string> replaced;
    if (semi != std::string_view::npos) {
      const std::string_view name = s.substr(amp + 1, semi - 1);
      for (const auto& r : kReferences) {
        if (r.name == name) replaced = std::string(r.text);
      }
      if (!replaced) {
        if (auto c = numeric_reference(name)) {
          replaced.emplace();
          text::append_utf8(*replaced, *c);
        }
      }
    }
    if (replaced) {
      out += *replaced;
      at = amp + semi + 1;
    } else {
      out.push_back('&');
      at = amp + 1;
    }
  }
  return out;
}

std::pair<std::string, bool> clip_chars(std::string_view s, size_t n) {
  const std::string_view first = text::first_chars(s, n);
  return {std::string(first), first.size() < s.size()};
}

Page extract_html(std::string_view html, const Url& base) {
  Scan scan{base, {}, {}, false, std::nullopt, std::nullopt, {}};
  scan.run(html);
  Page page;
  page.text = assemble(scan.body);
  page.title = cut(collapse_white_space(scan.title), kTitleChars);
  page.links = std::move(scan.links);
  return page;
}

}  // namespace agents::web
