/*
 * Reduces free text, app ids and addresses to short forms that compare as plain strings. Both
 * place word functions start from collect_words and drop stop words, a saved value by the first
 * list alone and a described moment by all three. The domain function brings typed text into
 * address form and leaves the splitting to host_of. Nothing is kept between calls, and a host that
 * cannot be used comes back as no value.
 */
#include "margin/words.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "models/text.hpp"

namespace margin {

namespace text = models::text;

namespace {

template <class List>
bool listed(std::string_view w, const List& list) {
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

// Compared with words that are already lower-cased, so entries here and in the two lists below
// have to be lower case to match.
constexpr std::string_view kFirstStop[] = {
    "a",      "an",      "the",      "my",     "our",    "your",        "this",       "that",
    "these",  "those",   "i",        "im",     "we",     "when",        "whenever",   "next",
    "time",   "times",   "every",    "each",   "always", "again",       "open",       "opens",
    "opened", "opening", "go",       "goes",   "get",    "to",          "into",       "in",
    "on",     "at",      "of",       "for",    "is",     "are",         "be",         "am",
    "come",   "comes",   "up",       "start",  "starts", "switch",      "back",       "use",
    "using",  "visit",   "visiting", "load",   "loads",  "repo",        "repository", "project",
    "folder", "file",    "document", "doc",    "app",    "application", "window",     "page",
    "site",   "website", "tab",      "remind", "me",     "show",        "it",         "then"};

// Left out only from described moments: a saved value "Later" keeps its word, while a moment of
// just "later" gives no place words.
constexpr std::string_view kSecondStop[] = {
    "later",      "sometime", "sometimes", "someday", "some",    "any",      "anytime",
    "eventually", "soon",     "sooner",    "asap",    "happens", "happen",   "happened",
    "happening",  "ready",    "need",      "needed",  "needs",   "relevant", "possible",
    "moment",     "while",    "bit",       "ever",    "chance",  "remember", "convenient",
    "done",       "finished", "free"};

constexpr std::string_view kFurther[] = {
    "see",     "front",   "focus",    "active",   "launch",    "focused",   "working",   "editing",
    "viewing", "looking", "launches", "launched", "frontmost", "launching", "foreground"};

// Counts characters, not bytes, so a two-byte é is a single letter. A digit is not, which keeps
// the 7 of "chapter 7".
bool single_letter(const std::string& w) {
  size_t i = 0;
  char32_t c = text::next_char(w, i);
  if (i != w.size()) return false;
  return !(c >= '0' && c <= '9') && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool ascii_letters(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// At most six words, in order, each once: "The Budget budget Q3" gives "budget" and "q3".
std::vector<std::string> saved_place_words(std::string_view value) {
  std::vector<std::string> out;
  for (std::string& w : collect_words(value)) {
    if (single_letter(w) || listed(w, kFirstStop)) continue;
    if (std::find(out.begin(), out.end(), w) != out.end()) continue;
    out.push_back(std::move(w));
    if (out.size() == 6) break;
  }
  return out;
}

std::vector<std::string> place_words(std::string_view s) {
  const std::vector<std::string> all = collect_words(s);
  std::vector<std::string> out;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& w = all[i];
    if (single_letter(w)) continue;
    // Looks at the unfiltered neighbour, since "any" and "some" never reach the output. "At some
    // point in Figma" gives "figma", but "power point" keeps both words.
    if ((w == "point" || w == "points") && i > 0 && (all[i - 1] == "any" || all[i - 1] == "some"))
      continue;
    if (listed(w, kFirstStop) || listed(w, kSecondStop) || listed(w, kFurther)) continue;
    if (std::find(out.begin(), out.end(), w) != out.end()) continue;
    out.push_back(w);
    if (out.size() == 6) break;
  }
  return out;
}

std::string tidy(std::string_view s, size_t max) {
  std::string blanked;
  size_t i = 0;
  // Control characters become spaces before the split, so that one between two words parts them
  // instead of staying inside a word.
  while (i < s.size()) {
    size_t start = i;
    char32_t c = text::next_char(s, i);
    if (text::is_control(c))
      blanked += ' ';
    else
      blanked.append(s.substr(start, i - start));
  }
  std::string out;
  std::string word;
  i = 0;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  while (i < blanked.size()) {
    size_t start = i;
    char32_t c = text::next_char(blanked, i);
    if (text::is_unicode_white_space(c))
      flush();
    else
      word.append(blanked, start, i - start);
  }
  flush();
  return std::string(text::first_chars(out, max));
}

// Matches by prefix, so com.google.chrome.canary counts as well; an empty id is no browser.
bool is_browser(std::string_view app_id) {
  const std::string id = text::to_lower_ascii(text::trim(app_id));
  if (id.empty()) return false;
  for (std::string_view p :
       {"com.apple.safari", "com.google.chrome", "org.chromium.", "com.microsoft.edgemac",
        "com.brave.browser", "company.thebrowser.", "com.vivaldi.", "com.operasoftware.",
        "org.mozilla.firefox", "com.kagi.kagimacos", "app.zen-browser."})
    if (id.starts_with(p)) return true;
  return false;
}

std::optional<std::string> host_of(std::string_view address) {
  std::string_view a = text::trim(address);
  size_t scheme = a.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view auth = a.substr(scheme + 3);
  auth = auth.substr(0, auth.find_first_of("/?#"));
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth = auth.substr(at + 1);
  auth = auth.substr(0, auth.find(':'));
  std::string host = text::to_lower(auth);
  if (host.starts_with("www.")) host.erase(0, 4);
  // Names without a dot, such as localhost, are refused, and so are hosts over 253 bytes.
  if (host.empty() || host.find('.') == std::string::npos || host.size() >= 254)
    return std::nullopt;
  for (char c : host)
    if (!text::is_ascii_alnum(c, "-.")) return std::nullopt;
  return host;
}

std::optional<std::string> domain(std::string_view typed) {
  std::string_view t = text::trim(typed);
  while (!t.empty() && (t.back() == ',' || t.back() == '.' || t.back() == '!' || t.back() == '?'))
    t.remove_suffix(1);
  std::string address(t);
  if (address.find("://") == std::string::npos) address = "https://" + address;
  auto host = host_of(address);
  if (!host) return std::nullopt;
  std::string_view last = *host;
  // The last label must be two or more ASCII letters, which refuses 192.168.0.1.
  last = last.substr(last.rfind('.') + 1);
  if (last.size() < 2 || !ascii_letters(last)) return std::nullopt;
  return host;
}

// The role keeps its case and the name is reduced to words: "Button" and "Save  As!" give
// "Button:save as". A name without words leaves the role alone.
std::string path_step(std::string_view role, std::string_view name) {
  std::string r(text::first_chars(role, 40));
  std::string n;
  for (const std::string& w : collect_words(name)) {
    if (!n.empty()) n += ' ';
    n += w;
  }
  n = std::string(text::first_chars(n, 80));
  return n.empty() ? r : r + ":" + n;
}

std::string document_path(std::string_view address) {
  if (!address.starts_with("file://")) return tidy(address, 1024);
  std::string_view rest = address.substr(7);
  if (rest.starts_with("localhost")) rest.remove_prefix(9);
  std::string bytes;
  // Bytes are gathered first because one character may span several escapes, as %C3%A9 does for é.
  // A % without two hex digits after it stays as it is.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      i += 2;
    } else {
      bytes += rest[i];
    }
  }
  std::string valid;
  size_t i = 0;
  // Decoded and written again, so that a broken sequence becomes U+FFFD.
  while (i < bytes.size()) text::append_utf8(valid, text::next_char(bytes, i));
  return tidy(valid, 1024);
}

}  // namespace margin
