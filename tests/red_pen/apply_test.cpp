// Finding a quote in a field and putting a fix in place, over a field whose behaviour each case
// sets.

#include <gtest/gtest.h>

#include "models/text.hpp"
#include "red_pen/field.hpp"
#include "red_pen/text.hpp"

namespace {

using namespace red_pen;

TEST(RedPenText, CutShortenOneLine) {
  EXPECT_EQ(one_line(" a\tb\n\nc "), "a b c");
  // A control character counts as a blank too. The literal is split because a hex escape takes in
  // every hex digit after it, so a "b" written straight after the 01 would become part of the
  // escape.
  EXPECT_EQ(one_line("a\x01"
                     "b"),
            "a b");
  EXPECT_EQ(shorten(std::string(120, 'x'), 120), std::string(120, 'x'));
  // The input has 122 characters. The first 120 are 119 x's and one blank, and that blank goes
  // before the ellipsis is added.
  EXPECT_EQ(shorten(std::string(119, 'x') + "  y", 120), std::string(119, 'x') + "\u2026");
  // The limit counts characters, not bytes: é takes two bytes in UTF-8, so a limit of 2 bytes
  // would split it. The second value tells whether anything was cut off.
  EXPECT_EQ(cut("h\u00e9llo", 2), std::make_pair(std::string("h\u00e9"), true));
  EXPECT_EQ(cut("hi", 2), std::make_pair(std::string("hi"), false));
}

TEST(RedPenLocate, ExactFoldedAndAmbiguous) {
  using K = Located::Kind;
  // Expected holds the kind, then start and length in UTF-16 units. The emoji takes two units and
  // the blank one, so "fix" starts at 3. The curly quote case is 14 long because the length covers
  // the field's own line break and three blanks. Overlapping matches count as two, as in "aaa",
  // and one exact match wins over another that matches only after folding.
  const struct {
    const char* text;
    const char* quote;
    Located expected;
  } cases[] = {
      {"see the meeting", "the meeting", {K::found, 4, 11}},
      {"aa aa", "aa", {K::ambiguous, 0, 0}},
      {"aaa", "aa", {K::ambiguous, 0, 0}},
      {"it\u2019s a\n   plan", "it's a plan", {K::found, 0, 14}},
      {"hello", "  hello ", {K::found, 0, 5}},
      {"\U0001F600 fix this", "fix", {K::found, 3, 3}},
      {"hello", "Hello", {K::not_found, 0, 0}},
      {"hello", "   ", {K::not_found, 0, 0}},
      {"it's x it\u2019s", "it's", {K::found, 0, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(locate(c.text, c.quote), c.expected) << c.text;
  EXPECT_EQ(replaced("\U0001F600 fix", 3, 3, "mend"), "\U0001F600 mend");
  // A range past the end gives nothing (2 + 5 is more than 3), and so does one that starts inside
  // the emoji's surrogate pair, which would leave half a character.
  EXPECT_FALSE(replaced("abc", 2, 5, "x"));
  EXPECT_FALSE(replaced("\U0001F600", 1, 1, "x"));
}

// A field that does what the case says and records what it was asked.
class TestField final : public EditableField {
 public:
  std::string text;
  std::optional<int32_t> owner = 10;
  bool password = false;
  bool selectable = true, value_settable = true;
  bool selection_reports_other = false;
  // The setters still return true when told to ignore the text, so a caller learns the truth only
  // by reading the value again.
  bool ignore_selected = false, ignore_value = false;
  // Typed by the user right after the first read.
  std::optional<std::string> typed;
  mutable std::pair<uint64_t, uint64_t> sel{0, 0};
  mutable int reads = 0;
  mutable std::vector<std::pair<uint64_t, uint64_t>> selects;

  std::optional<int32_t> pid() const override { return owner; }
  bool secure() const override { return password; }
  std::optional<std::string> value() const override {
    // Reads are counted so that the first returns the original text and the second swaps in the
    // typed text before returning. The count then moves past 2, so the swap happens once.
    if (++reads == 2 && typed) const_cast<TestField*>(this)->text = *typed;
    return text;
  }
  bool can_select() const override { return selectable; }
  bool can_set_value() const override { return value_settable; }
  bool select(uint64_t l, uint64_t n) const override {
    selects.emplace_back(l, n);
    sel = selection_reports_other ? std::pair<uint64_t, uint64_t>{0, 0} : std::pair{l, n};
    return sel == std::pair{l, n};
  }
  bool set_selected_text(std::string_view t) const override {
    if (ignore_selected) return true;
    auto& self = *const_cast<TestField*>(this);
    // The edit lands on the current selection. A range that does not fit leaves the text alone,
    // yet the call still reports success.
    auto next = replaced(self.text, sel.first, sel.second, t);
    if (next) self.text = *next;
    return true;
  }
  bool set_value(std::string_view t) const override {
    if (!ignore_value) const_cast<TestField*>(this)->text = std::string(t);
    return true;
  }
  std::optional<std::pair<uint64_t, uint64_t>> selection() const override { return sel; }
  void settle() const override {}
};

TEST(RedPenApply, Routes) {
  TestField plain;
  plain.text = "Dear Ann, teh plan";
  EXPECT_EQ(apply_to(plain, "teh", "the"), Outcome::done(Method::selection));
  EXPECT_EQ(plain.text, "Dear Ann, the plan");

  TestField by_value;
  by_value.text = "one two";
  by_value.ignore_selected = true;
  by_value.sel = {7, 0};
  EXPECT_EQ(apply_to(by_value, "two", ""), Outcome::done(Method::value));
  EXPECT_EQ(by_value.text, "one ");
  EXPECT_EQ(by_value.selects.size(), 1u);  // the fix went in: the selection stays

  TestField stubborn;
  stubborn.text = "one two";
  // Both routes claim success but change nothing, so the fix is refused and the last select puts
  // back the user's range {1, 2}.
  stubborn.ignore_selected = stubborn.ignore_value = true;
  stubborn.sel = {1, 2};
  EXPECT_EQ(apply_to(stubborn, "two", "2"), Outcome::failed(Reason::refused));
  EXPECT_EQ(stubborn.selects.back(), std::make_pair(uint64_t{1}, uint64_t{2}));

  TestField no_routes;
  no_routes.text = "one two";
  no_routes.selectable = no_routes.value_settable = false;
  EXPECT_EQ(apply_to(no_routes, "two", "2"), Outcome::failed(Reason::refused));

  TestField typing;
  typing.text = "one two";
  // The second read returns a text that is neither the original nor the fixed "one 2", so success
  // cannot be claimed.
  typing.typed = "one two three";
  EXPECT_EQ(apply_to(typing, "two", "2"), Outcome::failed(Reason::unverified));

  TestField secret;
  secret.text = "pass";
  secret.password = true;
  EXPECT_EQ(apply_to(secret, "pass", "x"), Outcome::failed(Reason::secure));

  TestField twice;
  twice.text = "a b a";
  EXPECT_EQ(apply_to(twice, "a", "c"), Outcome::failed(Reason::ambiguous));
}

TEST(RedPenApply, Candidates) {
  TestField a, b;
  a.text = "nothing here";
  b.text = "the fix";
  b.owner = 20;
  EXPECT_EQ(apply_in({}, std::nullopt, "fix", "mend"), Outcome::failed(Reason::no_field));
  EXPECT_EQ(apply_in({&a, &b}, 30, "fix", "mend"), Outcome::failed(Reason::other_app));
  EXPECT_EQ(apply_in({&a}, std::nullopt, "fix", "mend"), Outcome::failed(Reason::not_found));
  // A field without the quote does not end the search: a has no match, and b gets the fix.
  EXPECT_EQ(apply_in({&a, &b}, std::nullopt, "fix", "mend"), Outcome::done(Method::selection));
  EXPECT_EQ(b.text, "the mend");
  TestField secret;
  secret.password = true;
  secret.text = "x";
  TestField open;
  open.text = "x";
  // A password field does end the search, even though the next field holds the quote.
  EXPECT_EQ(apply_in({&secret, &open}, std::nullopt, "x", "y"), Outcome::failed(Reason::secure));
}

}  // namespace
