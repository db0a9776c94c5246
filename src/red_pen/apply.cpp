/*
 * Finds a quote in an editable field and swaps it for a replacement, reporting success only when
 * the field reads back exactly as predicted. apply_in() picks the fields and hands them one at a
 * time to apply_to(), which uses locate() for the position and replaced() for the expected text.
 * It writes through the selection first and sets the whole value only if that left the text
 * unchanged. Positions and lengths are in UTF-16 units throughout, not bytes.
 */
#include <algorithm>

#include "models/text.hpp"
#include "red_pen/field.hpp"

namespace red_pen {

namespace text = models::text;

// Typographic dashes and quotation marks become their ASCII forms and a run of white space becomes
// one blank, while each entry keeps the span it came from. Two blanks after "a" give 'a' at 0 to 1
// and one ' ' at 1 to 3.
std::vector<Folded> fold(std::string_view s) {
  std::vector<Folded> out;
  size_t i = 0;
  uint64_t unit = 0;
  while (i < s.size()) {
    char32_t c = text::next_char(s, i);
    const uint64_t start = unit;
    unit += text::utf16_length(c);
    switch (c) {
      case 0x2010:
      case 0x2011:
      case 0x2012:
      case 0x2013:
      case 0x2014:
      case 0x2212:
        c = '-';
        break;
      case 0x2018:
      case 0x2019:
      case 0x201B:
      case 0x2032:
        c = '\'';
        break;
      case 0x201C:
      case 0x201D:
      case 0x201F:
      case 0x2033:
        c = '"';
        break;
      default:
        if (text::is_white_space(c)) {
          if (!out.empty() && out.back().c == ' ') {
            // Stretching the earlier blank keeps the spans contiguous, so a match across the run
            // covers all of it in the original.
            out.back().end = unit;
            continue;
          }
          c = ' ';
        }
    }
    out.push_back({c, start, unit});
  }
  return out;
}

namespace {

// Up to two positions where `needle` occurs in `hay`, overlapping ones included.
template <class T, class Eq>
std::vector<size_t> two_hits(const std::vector<T>& hay, const std::vector<T>& needle, Eq eq) {
  std::vector<size_t> hits;
  // Without the first test an empty needle would match at every position.
  if (needle.empty() || needle.size() > hay.size()) return hits;
  // Two hits are enough to prove ambiguity, so the search stops there. "aa" in "aaa" counts as
  // two, at 0 and 1.
  for (size_t p = 0; p + needle.size() <= hay.size() && hits.size() < 2; ++p) {
    bool same = true;
    for (size_t k = 0; k < needle.size() && same; ++k) same = eq(hay[p + k], needle[k]);
    if (same) hits.push_back(p);
  }
  return hits;
}

}  // namespace

Located locate(std::string_view s, std::string_view raw_quote) {
  std::string_view quote = text::trim(raw_quote);
  if (quote.empty()) return {};
  const std::u16string t16 = text::to_utf16(s);
  const std::u16string q16 = text::to_utf16(quote);
  std::vector<char16_t> hay(t16.begin(), t16.end()), needle(q16.begin(), q16.end());
  auto exact = two_hits(hay, needle, [](char16_t a, char16_t b) { return a == b; });
  // Exact matches settle the question before folding is tried, so one exact hit wins even if other
  // places differ from it only in their dashes or quotation marks.
  if (exact.size() == 1) return {Located::Kind::found, exact[0], q16.size()};
  if (exact.size() == 2) return {Located::Kind::ambiguous, 0, 0};
  const auto ft = fold(s);
  const auto fq = fold(quote);
  auto hits = two_hits(ft, fq, [](const Folded& a, const Folded& b) { return a.c == b.c; });
  if (hits.empty()) return {};
  if (hits.size() == 2) return {Located::Kind::ambiguous, 0, 0};
  // The length comes from the original spans and can differ from the quote's. Quoting "a - b"
  // against "a  –  b", with doubled blanks, gives start 0 and length 7, though the quote has 5
  // units.
  const uint64_t start = ft[hits[0]].start;
  const uint64_t end = ft[hits[0] + fq.size() - 1].end;
  return {Located::Kind::found, start, end - start};
}

std::optional<std::string> replaced(std::string_view s, uint64_t start, uint64_t length,
                                    std::string_view replacement) {
  const std::u16string t = text::to_utf16(s);
  // Testing start first keeps the subtraction from wrapping below zero, and comparing against the
  // remainder avoids an overflowing start + length.
  if (start > t.size() || length > t.size() - start) return std::nullopt;
  std::u16string out = t.substr(0, start) + text::to_utf16(replacement) + t.substr(start + length);
  return text::to_utf8_strict(out);
}

std::optional<std::string> wait_for_change(const EditableField& field, std::string_view before) {
  auto now = field.value();
  // Gives the field up to five chances to settle. The loop also ends when the field becomes
  // unreadable, and the last reading may still equal `before`, so callers compare it themselves.
  for (int k = 0; k < 5 && now && *now == before; ++k) {
    field.settle();
    now = field.value();
  }
  return now;
}

Outcome apply_to(const EditableField& field, std::string_view quote, std::string_view replacement) {
  if (field.secure()) return Outcome::failed(Reason::secure);
  const auto start_text = field.value();
  if (!start_text) return Outcome::failed(Reason::no_field);
  const Located at = locate(*start_text, quote);
  if (at.kind == Located::Kind::not_found) return Outcome::failed(Reason::not_found);
  if (at.kind == Located::Kind::ambiguous) return Outcome::failed(Reason::ambiguous);
  const auto expected = replaced(*start_text, at.start, at.length, replacement);
  if (!expected) return Outcome::failed(Reason::not_found);
  const auto remembered = field.selection();

  bool moved = false;
  std::optional<Outcome> outcome;
  if (field.can_select() && field.select(at.start, at.length)) {
    moved = true;
    auto again = field.value();
    // The offsets belong to the first reading. If the text has changed since, they may point at
    // other words, so nothing is written.
    if (!again || *again != *start_text) {
      outcome = Outcome::failed(Reason::unverified);
    } else {
      // The setter's answer only decides whether to wait. The verdict comes from the text, because
      // a call that reports failure may still have changed it.
      auto after = field.set_selected_text(replacement) ? wait_for_change(field, *start_text)
                                                        : field.value();
      if (!after)
        outcome = Outcome::failed(Reason::unverified);
      else if (*after == *expected)
        outcome = Outcome::done(Method::selection);
      else if (*after != *start_text)
        outcome = Outcome::failed(Reason::unverified);
    }
  }
  // No outcome yet means that selecting was impossible or left the text as it was. Any other
  // change has already ended as unverified, so a second write never lands on top of a partial one.
  if (!outcome) {
    if (!field.can_set_value()) {
      outcome = Outcome::failed(Reason::refused);
    } else {
      auto again = field.value();
      if (!again || *again != *start_text) {
        outcome = Outcome::failed(Reason::unverified);
      } else {
        auto after =
            field.set_value(*expected) ? wait_for_change(field, *start_text) : field.value();
        if (!after)
          outcome = Outcome::failed(Reason::unverified);
        else if (*after == *expected)
          outcome = Outcome::done(Method::value);
        else if (*after == *start_text)
          outcome = Outcome::failed(Reason::refused);
        else
          outcome = Outcome::failed(Reason::unverified);
      }
    }
  }
  // The remembered selection fits only the original text, so it is put back only if the field
  // still holds exactly that.
  if (moved && !outcome->applied) {
    auto now = field.value();
    if (now && *now == *start_text && remembered)
      (void)field.select(remembered->first, remembered->second);
  }
  return *outcome;
}

Outcome apply_in(const std::vector<const EditableField*>& fields, std::optional<int32_t> pid,
                 std::string_view quote, std::string_view replacement) {
  if (fields.empty()) return Outcome::failed(Reason::no_field);
  std::vector<const EditableField*> candidates;
  for (const EditableField* f : fields)
    if (!pid || f->pid() == pid) candidates.push_back(f);
  if (candidates.empty()) return Outcome::failed(Reason::other_app);
  for (const EditableField* f : candidates) {
    Outcome o = apply_to(*f, quote, replacement);
    // Only a missing quote moves the search on. A secure field or an ambiguous match ends it, even
    // if a later field holds the quote once, so the order of `fields` matters.
    if (o.reason != Reason::not_found) return o;
  }
  return Outcome::failed(Reason::not_found);
}

}  // namespace red_pen
