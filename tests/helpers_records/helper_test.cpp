/*
 * Checks the helper record in two stages: reading and writing its JSON, then validating its
 * values. Stored text goes through the parser and from_json, where a refusal names the path of the
 * field, and to_json must give back the same bytes. Validation starts from a valid record, changes
 * it for one case and expects either success or status 400 with one of four fixed messages. The
 * stages are separate: a value can have the right type when read and still be refused by
 * validate().
 */
#include "helpers/records/helper.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace mj = models::json;
using helpers::Helper;

namespace {

// The units differ: name and role are limited in characters, the description in bytes.
constexpr const char* kBrief =
    "A helper needs a name (up to 60 characters), role (160), and description (2,000 bytes).";
// One message covers the id, slug, hue, revision, welcome messages and starter prompts, so a
// failing case does not tell which of them was refused.
constexpr const char* kIdentity = "The helper identity exceeds its limits.";
constexpr const char* kInstructions =
    "Helper instructions or notes contain unsupported characters or exceed their 8000-byte limit.";
constexpr const char* kNotes =
    "Helper instructions or notes contain unsupported characters or exceed their 16000-byte "
    "limit.";

// Members stand in the order in which to_json() writes them, without spaces, because the tests
// compare the written bytes with this text.
constexpr const char* kStored =
    R"({"id":"0f3a6c1e-2b4d-4e8f-9a10-b2c3d4e5f607","slug":"helper-0f3a6c1e","name":"Ledger",)"
    R"("role":"Keeps the books","description":"Reconciles receipts with the bank feed.",)"
    R"("instructions":"Use EUR.\nRound to cents.","memoryNotes":"Prefers CSV.","archived":true,)"
    R"("hue":207,"createdAt":1700000000000,"updatedAt":1700000005000,"revision":3,)"
    R"("welcomeMessages":["Hi, I keep your books.","Send me a receipt."],)"
    R"("starterPrompts":["Reconcile March"]})";

// The smallest record the cases need: instructions, notes and starter prompts keep their defaults,
// which validate() accepts. It must stay valid, or the cases below would fail for a reason other
// than their own edit.
Helper valid_helper() {
  Helper h;
  h.id = "0f3a6c1e-2b4d-4e8f-9a10-b2c3d4e5f607";
  h.slug = "helper-0f3a6c1e";
  h.name = "Ledger";
  h.role = "Keeps the books";
  h.description = "Reconciles receipts with the bank feed.";
  h.hue = 207;
  h.created_at = 1700000000000;
  h.updated_at = 1700000000000;
  h.revision = 1;
  h.welcome_messages = {"Hi, I keep your books."};
  return h;
}

// Errors of the parser and of from_json come back through the same result. The path "helpers[0]"
// is the prefix that the expected messages carry.
mj::Read<Helper> read(const std::string& text) {
  auto v = mj::parse(text);
  if (!v) return std::unexpected(v.error());
  return Helper::from_json(*v, "helpers[0]");
}

// n counts copies, not bytes: 700 copies of a three-byte character make 2,100 bytes.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The stored text with one member replaced (or removed when `value` is empty).
std::string with_member(const std::string& key, const std::string& value) {
  // The value is JSON text, so a string needs its own quotes: "\"yes\"" sets a string, while
  // "65536" sets a number. A key that is not in the stored text is added, which is how the unknown
  // and duplicate fields are made.
  auto v = *mj::parse(kStored);
  if (value.empty())
    v.erase(key);
  else
    v[key] = mj::Value::parse(value);
  return mj::dump(v);
}

}  // namespace

TEST(HelperJson, RoundTripIsByteExact) {
  auto h = read(kStored);
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_EQ(h->memory_notes, "Prefers CSV.");
  EXPECT_TRUE(h->archived);
  EXPECT_EQ(h->hue, 207);
  // kStored is the expected output as well as the input, so a change in member order or number
  // format fails here.
  EXPECT_EQ(mj::dump(h->to_json()), kStored);
  EXPECT_TRUE(h->validate());
}

TEST(HelperJson, OptionalMembersAndAliases) {
  auto v = *mj::parse(kStored);
  v.erase("instructions");
  v.erase("memoryNotes");
  v.erase("archived");
  // An empty path is enough here since no error text is compared.
  auto h = Helper::from_json(v, "");
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_EQ(h->instructions, "");
  EXPECT_EQ(h->memory_notes, "");
  EXPECT_FALSE(h->archived);

  // The old names read, and are written back under the first names.
  std::string old = kStored;
  // 15 and 14 are the lengths of the two names replaced. The new names take the same places, so
  // only the names differ from kStored.
  old.replace(old.find("welcomeMessages"), 15, "introMessages");
  old.replace(old.find("starterPrompts"), 14, "suggestedAsks");
  auto aliased = read(old);
  ASSERT_TRUE(aliased) << aliased.error().text();
  EXPECT_EQ(mj::dump(aliased->to_json()), kStored);
}

TEST(HelperJson, RefusalsNameTheField) {
  // Covers missing, mistyped, unknown and repeated fields. Names are case-sensitive, so "Name" is
  // unknown. An old name next to its first name is a duplicate, reported under the first name. The
  // hue is refused here only when it does not fit 16 bits, as with 65536 or -1; 360 would be read
  // and is left to validate().
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {with_member("hue", ""), "helpers[0]: missing field `hue`"},
      {with_member("revision", ""), "helpers[0]: missing field `revision`"},
      {with_member("welcomeMessages", ""), "helpers[0]: missing field `welcomeMessages`"},
      {with_member("hue", "65536"), "helpers[0].hue: invalid value: integer `65536`, expected u16"},
      {with_member("hue", "-1"), "helpers[0].hue: invalid value: integer `-1`, expected u16"},
      {with_member("archived", "\"yes\""),
       "helpers[0].archived: invalid type: a string, expected a boolean"},
      {with_member("starterPrompts", "[1]"),
       "helpers[0].starterPrompts[0]: invalid type: integer `1`, expected a string"},
      {with_member("Name", "\"x\""),
       "helpers[0].Name: unknown field `Name`, expected one of `id`, `slug`, `name`, `role`, "
       "`description`, `instructions`, `memoryNotes`, `archived`, `hue`, `createdAt`, "
       "`updatedAt`, `revision`, `welcomeMessages`, `introMessages`, `starterPrompts`, "
       "`suggestedAsks`"},
      {with_member("introMessages", "[\"Hello\"]"),
       "helpers[0]: duplicate field `welcomeMessages`"},
      {with_member("suggestedAsks", "[]"), "helpers[0]: duplicate field `starterPrompts`"},
  };
  for (const auto& c : cases) {
    auto h = read(c.text);
    ASSERT_FALSE(h) << c.text;
    EXPECT_EQ(h.error().text(), c.error);
  }
  // A name given twice is refused by the parser before the record is read.
  std::string twice = kStored;
  // Position 1 is right after the opening brace, so the text now holds hue twice.
  twice.insert(1, R"("hue":1,)");
  EXPECT_FALSE(read(twice));
}

TEST(HelperValidate, EachCheckAtItsLimits) {
  // 60 copies take 120 bytes but are 60 characters, which shows that the name is counted in
  // characters.
  const std::string two_byte = "\xc3\xa9";        // é
  // 700 copies are far below 2,000 characters but take 2,100 bytes, which shows that the
  // description is counted in bytes.
  const std::string three_byte = "\xe2\x82\xac";  // €
  using Edit = std::function<void(Helper&)>;
  // Limits are tested in pairs, the last accepted value and the first refused one, such as hue 359
  // and 360. Among control characters, tab, LF and CR are allowed in instructions, while U+0007,
  // U+007F and U+0085 are not; U+00A0 is no control character and passes. An id may be upper-case
  // or in braces, but a "helper-" prefix is refused.
  struct Case {
    const char* what;
    Edit edit;
    const char* error;  // nullptr: valid
  } cases[] = {
      {"60 two-byte letters", [&](Helper& h) { h.name = repeat(two_byte, 60); }, nullptr},
      {"61 letters", [&](Helper& h) { h.name = repeat("a", 61); }, kBrief},
      {"name with spaces around", [](Helper& h) { h.name = "  Ann  "; }, nullptr},
      {"name of spaces", [](Helper& h) { h.name = "   "; }, kBrief},
      {"role of 160", [](Helper& h) { h.role = repeat("r", 160); }, nullptr},
      {"role of 161", [](Helper& h) { h.role = repeat("r", 161); }, kBrief},
      {"empty role", [](Helper& h) { h.role = ""; }, kBrief},
      {"blank role", [](Helper& h) { h.role = " \t\u3000"; }, kBrief},
      {"description of 2000 bytes", [](Helper& h) { h.description = repeat("d", 2000); }, nullptr},
      {"description of 2001 bytes", [](Helper& h) { h.description = repeat("d", 2001); }, kBrief},
      {"700 three-byte characters", [&](Helper& h) { h.description = repeat(three_byte, 700); },
       kBrief},
      {"instructions with tab, LF, CR", [](Helper& h) { h.instructions = "a\tb\nc\r\n"; }, nullptr},
      {"instructions with U+0007", [](Helper& h) { h.instructions = "ring\x07"; }, kInstructions},
      {"instructions with U+0085", [](Helper& h) { h.instructions = "next\xc2\x85line"; },
       kInstructions},
      {"instructions with U+007F", [](Helper& h) { h.instructions = "\x7f"; }, kInstructions},
      {"instructions with U+00A0", [](Helper& h) { h.instructions = "a\xc2\xa0z"; }, nullptr},
      {"instructions of 8000 bytes", [](Helper& h) { h.instructions = repeat("i", 8000); },
       nullptr},
      {"instructions of 8001 bytes", [](Helper& h) { h.instructions = repeat("i", 8001); },
       kInstructions},
      {"notes with U+001B", [](Helper& h) { h.memory_notes = "\x1b[0m"; }, kNotes},
      {"notes of 16000 bytes", [](Helper& h) { h.memory_notes = repeat("n", 16000); }, nullptr},
      {"notes of 16001 bytes", [](Helper& h) { h.memory_notes = repeat("n", 16001); }, kNotes},
      {"hue 359", [](Helper& h) { h.hue = 359; }, nullptr},
      {"hue 360", [](Helper& h) { h.hue = 360; }, kIdentity},
      {"revision 0", [](Helper& h) { h.revision = 0; }, kIdentity},
      {"slug with underscore", [](Helper& h) { h.slug = "helper_0f3a"; }, kIdentity},
      {"slug with dot", [](Helper& h) { h.slug = "helper.0f3a"; }, kIdentity},
      {"slug with capitals", [](Helper& h) { h.slug = "Helper-0F3A"; }, nullptr},
      {"empty slug", [](Helper& h) { h.slug = ""; }, kIdentity},
      {"slug of 80 bytes", [](Helper& h) { h.slug = repeat("s", 80); }, nullptr},
      {"slug of 81 bytes", [](Helper& h) { h.slug = repeat("s", 81); }, kIdentity},
      {"id behind helper-", [](Helper& h) { h.id = "helper-" + h.id; }, kIdentity},
      {"id not a UUID", [](Helper& h) { h.id = "0f3a6c1e-2b4d-4e8f-9a10-b2c3d4e5f60g"; },
       kIdentity},
      {"upper-case id", [](Helper& h) { h.id = "0F3A6C1E-2B4D-4E8F-9A10-B2C3D4E5F607"; }, nullptr},
      {"braced id", [](Helper& h) { h.id = "{" + h.id + "}"; }, nullptr},
      {"no welcome message", [](Helper& h) { h.welcome_messages.clear(); }, kIdentity},
      {"3 welcome messages",
       [](Helper& h) {
         h.welcome_messages = {"a", "b", "c"};
       },
       nullptr},
      {"4 welcome messages",
       [](Helper& h) {
         // Three messages are the most allowed and at least one is needed, while starter prompts
         // may be left out.
         h.welcome_messages = {"a", "b", "c", "d"};
       },
       kIdentity},
      {"blank welcome message", [](Helper& h) { h.welcome_messages = {"  "}; }, kIdentity},
      {"welcome message of 2001 bytes", [](Helper& h) { h.welcome_messages = {repeat("w", 2001)}; },
       kIdentity},
      {"4 starter prompts",
       [](Helper& h) {
         h.starter_prompts = {"a", "b", "c", "d"};
       },
       nullptr},
      {"5 starter prompts",
       [](Helper& h) {
         // One more than the four allowed.
         h.starter_prompts = {"a", "b", "c", "d", "e"};
       },
       kIdentity},
      {"starter prompt of 500 bytes", [](Helper& h) { h.starter_prompts = {repeat("p", 500)}; },
       nullptr},
      {"starter prompt of 501 bytes", [](Helper& h) { h.starter_prompts = {repeat("p", 501)}; },
       kIdentity},
      {"blank starter prompt", [](Helper& h) { h.starter_prompts = {"\n"}; }, kIdentity},
      // The checks run in order: the brief before the notes, the notes before the identity.
      {"brief and identity both broken",
       [](Helper& h) {
         // Each of these two edits is refused on its own, so the message returned shows which
         // check ran first.
         h.name = "";
         h.hue = 400;
       },
       kBrief},
      {"notes and identity both broken",
       [](Helper& h) {
         h.memory_notes = "\x01";
         h.revision = 0;
       },
       kNotes},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps one edit from reaching the next.
    Helper h = valid_helper();
    c.edit(h);
    auto r = h.validate();
    if (!c.error) {
      // The streamed values are evaluated only when the expectation fails, so error() is not
      // called on a valid result.
      EXPECT_TRUE(r) << c.what << ": " << r.error().message;
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    // All refusals by validate() share status 400; only the message tells the groups apart.
    EXPECT_EQ(r.error().status, 400) << c.what;
    EXPECT_EQ(r.error().message, c.error) << c.what;
  }
}
