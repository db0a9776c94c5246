/*
 * Finds spoken list markers in one scan over the words, then lays the text out around them.
 * Bullets and numbers are collected separately; two or more numbers win over bullets, and with
 * fewer than two of either the text is returned as it came. What stands before the first marker
 * becomes the introduction, and what follows each marker, up to the next or the end, becomes its
 * item.
 */
#include "dictation/pipeline/lists.hpp"

#include <optional>
#include <vector>

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

// Both fields count words of the index, not bytes.
struct Marker {
  size_t word = 0;   // where the marker starts
  size_t count = 0;  // words it uses
};

// An item number from 1 to 20, in digits or in words ("two", "second").
std::optional<uint64_t> item_number(std::string_view word) {
  std::string_view digits = word;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    uint64_t v = 0;
    for (char ch : digits) {
      v = v * 10 + static_cast<uint64_t>(ch - '0');
      // Stops long digit strings well before they could overflow. Values such as 0 or 500 still
      // come back; spoken_lists applies the limits.
      if (v > 1000) return std::nullopt;
    }
    return v;
  }
  return number_word(word);
}

std::string_view strip(std::string_view s, std::string_view set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

// The tail must be given in lower case, since only the text's letters are folded.
bool ends_with_ascii_ci(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  std::string_view end = s.substr(s.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

std::string item_text(std::string_view raw) {
  std::string_view s = chars::trim(raw);
  s = chars::trim(strip(s, ",-:;"));
  // A list spoken as "eggs, bread and milk" leaves the joining word on the item before the last.
  for (std::string_view tail : {" and", " or", ", and", ", or"}) {
    // The leading space in the tail keeps "band" whole. "Bread, and" first loses " and", then the
    // comma left at its end.
    if (ends_with_ascii_ci(s, tail)) {
      s.remove_suffix(tail.size());
      size_t e = s.find_last_not_of(", ");
      s = e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
    }
  }
  // An item that starts with a digit, such as "2 eggs", is left alone.
  if (chars::starts_with_alpha(s)) return chars::upper_first(s);
  return std::string(s);
}

}  // namespace

std::string spoken_lists(std::string_view text) {
  Indexes indexes;
  return spoken_lists(text, indexes);
}

std::string spoken_lists(std::string_view text, Indexes& indexes) {
  const WordIndex& ix = indexes.of(text);
  std::vector<Marker> bullets;
  std::vector<Marker> numbers;
  for (size_t w = 0; w < ix.size();) {
    size_t n = 0;
    if (ix.word(w) == "bullet") {
      n = phrase_at(ix, w, "bullet point", false);
      // A "bullet" without "point" is a marker too. When "point" follows, both words are used up,
      // so it cannot end up in the item or start a number marker.
      if (!n) n = 1;
    }
    if (n) {
      bullets.push_back({w, n});
      w += n;
      continue;
    }
    std::string_view word = ix.word(w);
    if ((word == "item" || word == "point" || word == "number") && w + 1 < ix.size() &&
        chars::only_spaces_tabs(ix.gap_after(w))) {
      auto value = item_number(ix.word(w + 1));
      // Numbers must run 1, 2, 3 without a break. After "number one", a "number three" is no
      // marker and stays in the text of the first item.
      if (value && *value >= 1 && *value <= 20 && *value == numbers.size() + 1) {
        numbers.push_back({w, 2});
        w += 2;
        continue;
      }
    }
    ++w;
  }
  // A single marker is taken as ordinary speech. When numbers win, the bullet words remain in the
  // text.
  const std::vector<Marker>* chosen = numbers.size() >= 2   ? &numbers
                                      : bullets.size() >= 2 ? &bullets
                                                            : nullptr;
  if (!chosen) return std::string(text);
  const bool numbered = chosen == &numbers;
  const auto& markers = *chosen;

  std::string out;
  std::string_view intro = text.substr(0, ix.word_start(markers[0].word));
  intro = chars::trim(intro);
  // Trailing commas go before the colon is added: "my plan, number one" gives "my plan:".
  size_t keep = intro.find_last_not_of(',');
  intro =
      chars::trim(keep == std::string_view::npos ? std::string_view() : intro.substr(0, keep + 1));
  if (!intro.empty()) {
    out.append(intro);
    char last = intro.back();
    if (last != '!' && last != '.' && last != ':' && last != '?') out += ':';
    out += '\n';
  }
  for (size_t k = 0; k < markers.size(); ++k) {
    size_t from = ix.word_end(markers[k].word + markers[k].count - 1);
    // The last item takes all the remaining text, including any sentences after the list.
    size_t to = k + 1 < markers.size() ? ix.word_start(markers[k + 1].word) : text.size();
    // Written before each item but the first, so the result has no trailing line break.
    if (k) out += '\n';
    // The position equals the spoken number, because the scan accepted numbers only in sequence.
    out += numbered ? std::to_string(k + 1) + ". " : std::string("- ");
    out += item_text(text.substr(from, to - from));
  }
  return out;
}

}  // namespace dictation::pipeline
