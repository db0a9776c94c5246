/*
 * Covers reading JSON text into values, turning those values into typed records, and writing them
 * back. Parsing yields either a value or an error with a kind, a path and a reason: malformed text
 * is a syntax error, while a key given twice is a shape error. Record reading starts from a parsed
 * value, asks for each member by name, and reports failures with the path of the offending
 * element. The last tests check the exact dumped text and the lookups that return null pointers
 * for absent members.
 */
#include "models/json.hpp"

#include <gtest/gtest.h>

namespace mj = models::json;

namespace {

// Has one required member, one with a default and one optional, so a single reader exercises all
// three kinds of access.
struct Sample {
  std::string name;
  uint32_t count = 0;
  std::optional<std::string> note;
};

// JTRY returns the first error to the caller. `finish` has to come last: opening the object cannot
// tell which names are wanted, so a leftover key can be judged once every known member has been
// asked for.
mj::Read<Sample> read_sample(const mj::Value& v, const std::string& path, mj::Unknown unknown) {
  auto o = JTRY(mj::Object::open(v, path, unknown));
  Sample s;
  s.name = JTRY(o.str("name"));
  // The default of 7 stands in for an absent member; an explicit null is refused, unlike for
  // `note`.
  s.count = JTRY(o.u32_or("count", 7));
  s.note = JTRY(o.opt_str("note"));
  JTRY(o.finish());
  return s;
}

}  // namespace

TEST(JsonParse, RepeatedKeysAreRefusedWithTheirPath) {
  // The path names the object that holds the repeated key, not the key itself, so a repeat at the
  // top level has an empty path.
  struct Case {
    const char* text;
    const char* path;
  } cases[] = {
      {R"({"a":1,"a":2})", ""},
      {R"({"x":{"b":1,"b":1}})", "x"},
      {R"({"list":[{"k":1},{"k":1,"k":2}]})", "list[1]"},
  };
  for (const auto& c : cases) {
    auto r = mj::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, mj::Error::Kind::shape);
    EXPECT_EQ(r.error().path, c.path) << c.text;
    EXPECT_NE(r.error().reason.find("duplicate field"), std::string::npos);
  }
  // The same key in two different objects is fine.
  EXPECT_TRUE(mj::parse(R"({"a":{"k":1},"b":{"k":2}})"));
  // Keeping the last one is possible where a peer's format allows it.
  auto last = mj::parse(R"({"a":1,"a":2})", mj::Duplicates::keep_last);
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["a"], 2);
}

// A list read entry by entry loses only the entries that hold a key given twice.
TEST(JsonParse, RepeatedKeysCanNullTheirEntryOfATopLevelArray) {
  // The second entry is lost whole, including its harmless `b`, and the third is lost for a repeat
  // nested several levels down. Nulls take their places, so the other entries keep their
  // positions.
  auto list = mj::parse(R"([{"a":1},{"a":1,"b":2,"a":3},{"x":{"k":[{"k":1,"k":1}]}},7,[{"c":1}]])",
                        mj::Duplicates::null_entry);
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(mj::dump(*list), R"([{"a":1},null,null,7,[{"c":1}]])");
  // A wide object finds its repeated key as well.
  std::string wide = "[{";
  // Keys k0 to k39 are followed by a second k7. The next entry also has a k7, which must not count
  // as a repeat because it belongs to another object.
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  auto widened = mj::parse(wide + R"("k7":0},{"k7":0}])", mj::Duplicates::null_entry);
  ASSERT_TRUE(widened) << widened.error().text();
  EXPECT_EQ(mj::dump(*widened), R"([null,{"k7":0}])");
  // Outside the entries of a top-level array, a key given twice still refuses the text.
  for (const char* text : {R"({"a":1,"a":2})", R"({"l":[{"a":1,"a":2}]})"}) {
    auto r = mj::parse(text, mj::Duplicates::null_entry);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().reason.find("duplicate field"), std::string::npos) << text;
  }
}

TEST(JsonParse, SyntaxErrorsAndTrailingContent) {
  // In order: empty text, an unclosed object, trailing content, a trailing comma, a cut-off
  // literal and a byte that is not valid UTF-8.
  for (const char* text : {"", "{", "{\"a\":1} x", "[1,]", "nul", "\"\xff\""}) {
    auto r = mj::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, mj::Error::Kind::syntax) << text;
    // The library's own exception prefix must not reach the error text.
    EXPECT_EQ(r.error().text().find("[json.exception"), std::string::npos);
  }
  EXPECT_TRUE(mj::parse(" \n{\"a\":[1,2]}\t "));
}

// nlohmann's lexer takes a NUL byte for the end of the text, so whatever follows one would be
// ignored; a raw NUL is never part of JSON text, while the escaped form stays an ordinary string.
TEST(JsonParse, ARawNulByteIsASyntaxErrorWhereverItIs) {
  using namespace std::string_literals;
  // The `s` suffix keeps the full length of each literal; a plain C string would end at the NUL
  // and the case would test something else.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"at the start", "\0{\"cents\":50}"s},
      {"between members", "{\"cents\":50,\0\"more\":1}"s},
      {"after a number", "50\0garbage"s},
      {"after the value", "{\"cents\":50}\0garbage"s},
      {"after white space", "{\"cents\":50} \0{}"s},
      {"at the end", "{\"cents\":50}\0"s},
      {"alone", "\0"s},
      {"raw in a string", "{\"note\":\"a\0b\"}"s},
      {"raw in a key", "{\"no\0te\":1}"s},
  };
  for (const auto& c : cases) {
    for (auto duplicates :
         {mj::Duplicates::refuse, mj::Duplicates::keep_last, mj::Duplicates::null_entry}) {
      auto r = mj::parse(c.text, duplicates);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, mj::Error::Kind::syntax) << c.name;
      EXPECT_FALSE(r.error().reason.empty()) << c.name;
    }
  }
  // In this raw literal the escape is six ordinary characters of JSON text, which the parser turns
  // into one NUL inside a string of three.
  auto escaped = mj::parse(R"({"note":"a\u0000b"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ((*escaped)["note"], "a\0b"s);
}

TEST(JsonParse, DeepNestingIsRefusedNotCrashed) {
  // Nesting this deep must come back as an error rather than use up the stack.
  std::string deep(100000, '[');
  auto r = mj::parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, mj::Error::Kind::syntax);
}

TEST(JsonParse, KeepsMemberOrder) {
  auto r = mj::parse(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(r);
  EXPECT_EQ(mj::dump(*r), R"({"z":1,"a":2,"m":3})");
  // The same text gives two orders: `Value` keeps that of the text, while `Sorted` orders members
  // by key.
  mj::Sorted sorted = mj::Sorted::parse(R"({"z":1,"a":2,"m":3})");
  EXPECT_EQ(mj::dump(sorted), R"({"a":2,"m":3,"z":1})");
}

TEST(JsonObject, ReadsRecordsWithDefaultsAndRefusals) {
  // A number of the wrong kind, such as 1.5, is an invalid type, while an integer out of range is
  // an invalid value: 4294967296 is one more than a u32 can hold. A missing field is reported
  // against the enclosing object, so at the top level its text has no path in front.
  struct Case {
    const char* text;
    mj::Unknown unknown;
    bool ok;
    const char* error;  // Error::text() when refused
  } cases[] = {
      {R"({"name":"n"})", mj::Unknown::refuse, true, ""},
      {R"({"name":"n","count":3,"note":null})", mj::Unknown::refuse, true, ""},
      {R"({"name":"n","extra":1})", mj::Unknown::refuse, false, "extra: unknown field `extra`"},
      {R"({"name":"n","extra":1})", mj::Unknown::skip, true, ""},
      {R"({"count":1})", mj::Unknown::refuse, false, "missing field `name`"},
      {R"({"name":"n","count":-1})", mj::Unknown::refuse, false,
       "count: invalid value: integer `-1`, expected u32"},
      {R"({"name":"n","count":1.5})", mj::Unknown::refuse, false,
       "count: invalid type: floating point `1.5`, expected u32"},
      {R"({"name":"n","count":4294967296})", mj::Unknown::refuse, false,
       "count: invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"n","count":null})", mj::Unknown::refuse, false,
       "count: invalid type: null, expected u32"},
      {R"({"name":5})", mj::Unknown::refuse, false,
       "name: invalid type: integer `5`, expected a string"},
      {R"([1])", mj::Unknown::refuse, false, "invalid type: a sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto v = mj::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto s = read_sample(*v, "", c.unknown);
    EXPECT_EQ(bool(s), c.ok) << c.text;
    if (!s) {
      EXPECT_EQ(s.error().text(), c.error) << c.text;
    }
  }
  auto v = mj::parse(R"({"name":"n"})");
  EXPECT_EQ(read_sample(*v, "", mj::Unknown::refuse)->count, 7u);
}

TEST(JsonObject, NestedPathsNameTheElement) {
  auto v = mj::parse(R"({"items":[{"name":"a"},{"name":"b","oops":true}]})");
  ASSERT_TRUE(v);
  auto o = mj::Object::open(*v, "", mj::Unknown::refuse);
  // The callback receives each element with its own path, here `items[1]`, and hands it to the
  // reader, which adds the member name. Without that, the error could not tell which element was
  // wrong.
  auto items = o->list("items", true, [](const mj::Value& e, const std::string& p) {
    return read_sample(e, p, mj::Unknown::refuse);
  });
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().text(), "items[1].oops: unknown field `oops`");
}

TEST(JsonDump, CompactUtf8AndShortestDoubles) {
  mj::Value v = mj::Value::object();
  // Non-ASCII characters are written as they are; the quotes, the backslash and the line break are
  // escaped.
  v["text"] = "caf\xC3\xA9 \"q\" \\ \n";
  v["half"] = 0.1;
  v["big"] = 1e21;
  EXPECT_EQ(mj::dump(v),
            "{\"text\":\"caf\xC3\xA9 \\\"q\\\" \\\\ \\n\",\"half\":0.1,\"big\":1e+21}");
}

TEST(JsonMember, LooksUpMembersOfEitherValueTypeAndChainsThroughAbsence) {
  const mj::Value v = *mj::parse(R"({"a":{"b":1},"n":null,"s":"t"})");
  const mj::Sorted sorted = mj::Sorted::parse(mj::dump(v));
  ASSERT_NE(mj::member(v, "a"), nullptr);
  // The pointer form accepts the result of another lookup, null included, so a chain needs no
  // check between its steps.
  EXPECT_EQ(*mj::member(mj::member(&v, "a"), "b"), 1);
  EXPECT_EQ(*mj::member(mj::member(&sorted, "a"), "b"), 1);
  // An absent member, a member of something that is no object, and a chain through either.
  EXPECT_EQ(mj::member(v, "x"), nullptr);
  EXPECT_EQ(mj::member(*mj::member(v, "s"), "s"), nullptr);
  EXPECT_EQ(mj::member(mj::member(&v, "x"), "b"), nullptr);
  // The cast gives the null pointer a type, which selects the overload for `Sorted`.
  EXPECT_EQ(mj::member(static_cast<const mj::Sorted*>(nullptr), "a"), nullptr);
  // A null member is there for `member`, absent for `non_null_member`.
  EXPECT_NE(mj::member(sorted, "n"), nullptr);
  EXPECT_EQ(mj::non_null_member(&sorted, "n"), nullptr);
  EXPECT_EQ(mj::non_null_member(&v, "n"), nullptr);
  EXPECT_NE(mj::non_null_member(&v, "a"), nullptr);
}
