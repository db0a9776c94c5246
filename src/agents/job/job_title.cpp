/*
 * Builds a short job title from the user's request and takes an appended hand-off row off a stored
 * message. job_title gets the request's words from title_words, lower-cases a copy of them for the
 * list lookups, and lets title_start choose the index to begin at; both lists share that index, so
 * they must stay the same length and order. It then joins up to three words in their original
 * spelling, and only afterwards capitalises, shortens and numbers the result.
 */
#include "agents/job/job_title.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "agents/job/job_text.hpp"
#include "models/text.hpp"

namespace agents::job {

namespace {

namespace text = models::text;

// Entries must be in lower case, because they are compared with lower-cased words. The array sizes
// are written by hand, so a removed entry would leave an empty one behind unless the size changes
// too.
constexpr std::array<std::string_view, 32> kFillers = {
    "please", "can",    "could", "would", "will",   "you",    "u",    "i",
    "i'd",    "id",     "want",  "need",  "like",   "help",   "me",   "to",
    "for",    "kindly", "hey",   "hi",    "tarvik", "ostrel", "just", "quickly",
    "go",     "ahead",  "and",   "let's", "lets",   "ok",     "okay", "so"};
constexpr std::array<std::string_view, 42> kStopWords = {
    "the",  "a",     "an",  "my",  "our", "your",  "this", "that",  "these", "those", "of",
    "for",  "to",    "in",  "on",  "at",  "with",  "and",  "or",    "from",  "about", "into",
    "me",   "it",    "is",  "are", "be",  "all",   "any",  "some",  "by",    "as",    "then",
    "them", "their", "its", "up",  "out", "every", "each", "today", "now"};
constexpr std::array<std::string_view, 5> kRelayVerbs = {"ask", "get", "let", "have", "tell"};
constexpr std::array<std::string_view, 9> kDeterminers = {"a",   "an",  "my",   "of",  "the",
                                                          "our", "one", "your", "some"};
constexpr std::array<std::string_view, 6> kAgentWords = {"agent",   "agents",    "helper",
                                                         "helpers", "assistant", "assistants"};
constexpr std::array<std::string_view, 4> kModalFillers = {"could", "would", "will", "can"};
constexpr std::array<std::string_view, 3> kAfterAgent = {"to", "must", "should"};

template <size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool splits_words(char32_t c) {
  return text::is_white_space(c) || c == U'"' || c == U'(' || c == U')' || c == U',' || c == U';';
}

bool kept_at_ends(char32_t c) {
  return is_alphanumeric(c) || c == U'-' || c == U'\'';
}

// The piece without the characters at either end that a title word does not keep.
std::string_view trim_piece(std::string_view piece) {
  size_t start = 0;
  size_t end = piece.size();
  while (start < end) {
    size_t i = start;
    if (kept_at_ends(text::next_char(piece, i))) break;
    start = i;
  }
  while (end > start) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last character,
    // since next_char only reads forward.
    size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(piece[back]) & 0xC0) == 0x80) --back;
    size_t i = back;
    if (kept_at_ends(text::next_char(piece, i))) break;
    end = back;
  }
  return piece.substr(start, end - start);
}

std::optional<std::string> title_word(std::string_view piece) {
  // An address is cut to what stands between "://" and the next "/", "?" or "#"; without a scheme
  // the path stays.
  if (size_t scheme = piece.find("://"); scheme != std::string_view::npos) {
    piece.remove_prefix(scheme + 3);
    piece = piece.substr(0, piece.find_first_of("/?#"));
  }
  if (piece.size() > 3 && piece.starts_with("www.")) piece.remove_prefix(4);
  piece = trim_piece(piece);
  const size_t chars = text::char_count(piece);
  if (chars < 1 || chars > kMaxTitleWordChars) return std::nullopt;
  return std::string(piece);
}

size_t alphanumeric_count(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();)
    if (is_alphanumeric(text::next_char(s, i))) ++count;
  return count;
}

std::string upper_first(const std::string& s) {
  if (s.empty()) return s;
  // Takes the whole first character, not the first byte, so that a letter such as "é" is raised
  // too.
  size_t i = 0;
  text::next_char(s, i);
  icu::UnicodeString first =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(i)));
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  return out + s.substr(i);
}

// The first `n` characters, without white space at their end.
std::string first_trimmed(std::string_view s, size_t n) {
  return std::string(text::trim_end(text::first_chars(s, n)));
}

bool taken(const std::vector<std::string>& titles, std::string_view title) {
  const std::string lower = text::to_lower_ascii(title);
  return std::any_of(titles.begin(), titles.end(),
                     [&](const std::string& t) { return text::to_lower_ascii(t) == lower; });
}

// Where the title starts: after the leading fillers and, for a request that relays the work to
// a helper ("ask the helper to ...", "can you have your assistant ..."), after the relay too.
size_t title_start(const std::vector<std::string>& lower) {
  const size_t n = lower.size();
  size_t lead = 0;
  while (lead < n && in(kFillers, lower[lead])) ++lead;
  // A modal just before the remaining words can introduce a helper without a relay verb, as in
  // "could my agent sort mail": lead is 1, "my" and "agent" follow, and the title starts at
  // "sort".
  const bool modal = lead > 0 && in(kModalFillers, lower[lead - 1]);
  const size_t window_end = std::min(n, lead + 8);
  size_t i = lead;
  bool relayed = false;
  if (window_end - lead >= 2 && in(kRelayVerbs, lower[i])) {
    ++i;
    relayed = true;
  }
  size_t determiners = 0;
  while (i < window_end && in(kDeterminers, lower[i])) {
    ++i;
    ++determiners;
  }
  // Without a helper word the relay reading is dropped and the verb stays in the title: "get milk"
  // starts at "get".
  if (i >= window_end || !in(kAgentWords, lower[i]) || !(relayed || (modal && determiners > 0)))
    return lead;
  size_t start = i + 1;
  if (start < n && in(kAfterAgent, lower[start])) ++start;
  while (start < n && in(kFillers, lower[start])) ++start;
  return start;
}

}  // namespace

std::vector<std::string> title_words(std::string_view request) {
  std::vector<std::string> words;
  size_t piece_start = 0;
  // Runs one step past the last character, so a final piece with no separator after it is still
  // collected.
  for (size_t i = 0; i <= request.size() && words.size() < kMaxTitleWords;) {
    size_t next = i;
    const bool at_end = i == request.size();
    if (!at_end && !splits_words(text::next_char(request, next))) {
      i = next;
      continue;
    }
    if (i > piece_start)
      if (auto word = title_word(request.substr(piece_start, i - piece_start)))
        words.push_back(std::move(*word));
    if (at_end) break;
    i = next;
    piece_start = next;
  }
  return words;
}

std::string job_title(std::string_view request, const std::vector<std::string>& titles_in_use) {
  const std::vector<std::string> words = title_words(request);
  std::vector<std::string> lower;
  lower.reserve(words.size());
  for (const std::string& w : words) lower.push_back(text::to_lower(w));

  std::string title;
  size_t collected = 0;
  // "please plan a trip to Rome" gives "plan trip Rome": "please" is skipped by title_start, "a"
  // and "to" by the list test, which spares the first word taken.
  for (size_t i = title_start(lower); i < words.size() && collected < 3; ++i) {
    if (collected > 0 && (in(kStopWords, lower[i]) || in(kFillers, lower[i]))) continue;
    const std::string joined = collected ? title + " " + words[i] : words[i];
    if (text::char_count(joined) > kMaxTitleChars) {
      // With one word so far, a word that makes the title too long is passed over in favour of a
      // later, shorter one; with two, the title is finished.
      if (collected >= 2) break;
      continue;
    }
    title = joined;
    ++collected;
  }
  if (alphanumeric_count(title) < 2) title = "New job";
  title = upper_first(title);
  // Upper case can add a character ("ß" becomes "SS"), so the length is checked again.
  if (text::char_count(title) > kMaxTitleChars) title = first_trimmed(title, kMaxTitleChars);

  if (!taken(titles_in_use, title)) return title;
  for (int k = 2; k <= 99; ++k) {
    const std::string suffix = " " + std::to_string(k);
    // The title gives way to the number: of 28 characters, at most 26 stay before " 2" and 25
    // before " 10".
    std::string candidate = first_trimmed(title, kMaxTitleChars - suffix.size()) + suffix;
    if (!taken(titles_in_use, candidate)) return candidate;
  }
  return title;
}

std::optional<std::pair<std::string, std::string>> split_legacy_row(std::string_view text) {
  constexpr std::string_view kMarker = "\n\nPassed along from our conversation\n";
  const size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  // Skips the marker's two line breaks, so the row begins with its heading and the user's part
  // ends before them.
  return std::pair{std::string(text.substr(0, at)), std::string(text.substr(at + 2))};
}

}  // namespace agents::job
