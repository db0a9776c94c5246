/*
 * Checks a codec that carries C++ records to and from JSON by one declaration per type. The sample
 * types each come with a constexpr fields overload, or spellings for an enum, which the codec
 * finds through the type's own namespace. Reading goes from text through parsed to json::read, and
 * refusals are compared by their exact text, path included; writing goes through json::write to
 * json::dump and is compared as text. The order of members in a declaration matters throughout: it
 * is the order of reading, of plain writing and of the array form.
 */
#include "models/codec.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sample {

namespace json = models::json;

enum class Colour { Red, DarkBlue, Green };

// The argument serves only to pick the overload by type; its value is not used. The order of the
// table is also the order in which a refusal lists the accepted names.
constexpr json::EnumTable<Colour, 3> spellings(Colour) {
  return {{{Colour::Red, "red"}, {Colour::DarkBlue, "darkBlue"}, {Colour::Green, "green"}}};
}

struct Point {
  uint32_t x = 0;
  uint32_t y = 0;
  bool operator==(const Point&) const = default;
};

constexpr auto fields(json::Of<Point>) {
  std::tuple members{
      json::required("x", &Point::x),
      json::required("y", &Point::y),
  };
  // The text given to expects replaces "a map" in the refusal of a value that is no object: a
  // centre of 5 gives "expected struct Point", while a Shape, which sets none, gives "expected a
  // map".
  return json::record<Point>(json::UnknownKeys::refuse, members).expects("struct Point");
}

// A code is stored in upper case and written in lower case; an empty one is refused.
json::Read<std::string> read_code(const json::Value& v, const std::string& path) {
  std::string code = JTRY(json::as_string(v, path));
  // The path is handed on so that the refusal says where it happened, as in "shapes[2].code:
  // invalid value: an empty code".
  if (code.empty()) return std::unexpected(json::shape_error(path, "invalid value: an empty code"));
  // Only the ASCII letters change; other bytes are kept as they are.
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}
// Undoes read_code for codes in upper case: "XY" is written as "xy" and read back as "XY". A code
// that held lower case in memory would come back changed.
json::Value write_code(const std::string& code) {
  std::string lower = code;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Has one member for each way of declaring one. The initial values matter, since a member missing
// from the JSON keeps them: 4 sides and the colour red.
struct Shape {
  std::string name;
  std::optional<std::string> note;
  uint32_t sides = 4;
  Colour colour = Colour::Red;
  std::vector<std::string> tags;
  std::vector<Point> points;
  std::vector<std::vector<double>> grid;
  std::string code;
  std::optional<Point> centre;
  bool operator==(const Shape&) const = default;
};

constexpr auto fields(json::Of<Shape>) {
  using R = Shape;
  // The code is left out when empty for a reason beyond brevity: read_code refuses an empty
  // string, so writing one would give JSON that does not read back. The colour counts as empty at
  // Red, its initial value. Sides and points have no such rule and are written even at their
  // defaults.
  std::tuple members{
      json::required("name", &R::name),
      json::optional("note", &R::note),
      json::defaulted("sides", &R::sides),
      json::defaulted("colour", &R::colour).omit_empty(),
      json::defaulted("tags", &R::tags).alias("labels").omit_empty(),
      json::defaulted("points", &R::points),
      json::derived("corners",
                    [](const R& s) -> std::optional<uint64_t> {
                      // None leaves the key out altogether: a shape without points has no
                      // "corners", where one with two points gets "corners":2.
                      if (s.points.empty()) return std::nullopt;
                      return s.points.size();
                    }),
      json::defaulted("grid", &R::grid).omit_empty(),
      json::defaulted("code", &R::code)
          .read_with(read_code)
          .write_with(write_code)
          .omit_when([](const std::string& c) { return c.empty(); }),
      json::optional("centre", &R::centre),
  };
  // Unknown keys are refused, yet "corners" is a known one although no member stores it. Without
  // that, a written shape could not be read back.
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The same three members under each way of meeting an unknown key.
template <json::UnknownKeys U>
struct Tagged {
  std::string id;
  uint32_t size = 0;
  std::string label;
};

template <json::UnknownKeys U>
constexpr auto fields(json::Of<Tagged<U>>) {
  using R = Tagged<U>;
  // The label is also read under the name "title". Giving both is a duplicate, reported under the
  // declared name.
  std::tuple members{
      json::required("id", &R::id),
      json::defaulted("size", &R::size),
      json::defaulted("label", &R::label).alias("title"),
  };
  // The policy is a template argument, so each one makes a record type of its own with its own
  // declaration.
  return json::record<R>(U, members);
}

// Read from an object or from an array of its members in order.
struct Pair {
  double x = 0;
  double y = 0;
  std::optional<std::string> label;
  bool operator==(const Pair&) const = default;
};

constexpr auto fields(json::Of<Pair>) {
  using R = Pair;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
      json::optional("label", &R::label),
  };
  // The name appears only in the refusal of a wrong length, as in "expected struct Pair with 3
  // elements". The label is optional and comes last, so an array of two is long enough.
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("Pair");
}

// An array form whose optional member comes before a required one.
struct Reply {
  std::string text;
  std::optional<std::string> note;
  bool sure = false;
  bool operator==(const Reply&) const = default;
};

constexpr auto fields(json::Of<Reply>) {
  using R = Reply;
  std::tuple members{
      json::required("text", &R::text),
      json::optional("note", &R::note),
      json::required("sure", &R::sure),
  };
  // Since the last member is required, the array always needs its three elements; an absent note
  // has to be given as null to keep its place.
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("Reply");
}

// Counts by name, and a best point that is written as null while there is none.
struct Tally {
  std::map<std::string, uint32_t> counts;
  std::optional<Point> best;
  std::map<std::string, std::vector<Point>> paths;
  bool operator==(const Tally&) const = default;
};

constexpr auto fields(json::Of<Tally>) {
  using R = Tally;
  // Two kinds of absence side by side: best is written as null when there is none, while empty
  // paths drop their key. Empty counts are still written, as {}.
  std::tuple members{
      json::defaulted("counts", &R::counts),
      json::optional("best", &R::best).or_null(),
      json::defaulted("paths", &R::paths).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// An array form whose wrong length names no struct.
struct Triple {
  std::string a;
  std::string b;
  Colour c = Colour::Red;
  bool operator==(const Triple&) const = default;
};

constexpr auto fields(json::Of<Triple>) {
  using R = Triple;
  std::tuple members{
      json::required("a", &R::a),
      json::required("b", &R::b),
      json::required("c", &R::c),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array();
}

// A key that must be given even when it holds nothing.
struct Slot {
  std::optional<uint16_t> key;
  bool operator==(const Slot&) const = default;
};

constexpr auto fields(json::Of<Slot>) {
  // Required concerns the key and the optional type concerns its value, so null is accepted but a
  // missing key is refused.
  std::tuple members{
      json::required("key", &Slot::key),
  };
  return json::record<Slot>(json::UnknownKeys::refuse, members);
}

}  // namespace sample

namespace {

namespace json = models::json;
using sample::Colour;
using sample::Pair;
using sample::Point;
using sample::Reply;
using sample::Shape;
using sample::Slot;
using sample::Tally;
using sample::Triple;

// For a text that is not JSON this records a failure and goes on with a default value, so one
// broken case does not end the rest of a table.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(json::Value());
}

// Error::text() of a refused read, or "" when the read succeeded.
template <class T>
std::string refusal(std::string_view text, const std::string& path = {}) {
  // The path is where the value is said to lie; the codec puts its own steps after it, so
  // "shapes[2]" becomes "shapes[2].points[1]". With an empty path the text begins at the first
  // step.
  auto r = json::read<T>(parsed(text), path);
  if (r) return "";
  // A readable JSON text of the wrong form must be reported as a shape error, whatever the message
  // says.
  EXPECT_EQ(r.error().kind, json::Error::Kind::shape) << text;
  return r.error().text();
}

// Sets every member to something other than its default, with values that are easy to get wrong:
// quotes that need escaping, a whole number among doubles, an empty inner list and a code in its
// stored upper case.
Shape full_shape() {
  Shape s;
  s.name = "kite";
  s.note = "blue \"sky\"";
  s.sides = 3;
  s.colour = Colour::DarkBlue;
  s.tags = {"a", "b"};
  s.points = {{1, 2}, {3, 4}};
  s.grid = {{0.5, 1}, {}};
  s.code = "XY";
  s.centre = Point{7, 8};
  return s;
}

}  // namespace

// Where the path ends depends on the fault: a missing or duplicate field is reported at the object
// that holds it, a wrong value or an unknown key at the member itself. Null counts as absent for
// an optional member but not for a defaulted one, so "sides":null is refused.
TEST(CodecRead, MembersByTheirDeclaration) {
  struct Case {
    const char* text;
    const char* error;  // "" when the read succeeds
  } cases[] = {
      {R"({"name":"a"})", ""},
      {R"({"name":"a","note":null,"centre":null})", ""},
      {R"({"note":"n"})", "shapes[2]: missing field `name`"},
      {R"({"name":null})", "shapes[2].name: invalid type: null, expected a string"},
      {R"({"name":"a","note":1})", "shapes[2].note: invalid type: integer `1`, expected a string"},
      {R"({"name":"a","sides":null})", "shapes[2].sides: invalid type: null, expected u32"},
      {R"({"name":"a","sides":-1})", "shapes[2].sides: invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","labels":["x"]})", ""},
      {R"({"name":"a","tags":["x"],"labels":["y"]})", "shapes[2]: duplicate field `tags`"},
      {R"({"name":"a","labels":["x",2]})",
       "shapes[2].labels[1]: invalid type: integer `2`, expected a string"},
      {R"({"name":"a","tags":null})", "shapes[2].tags: invalid type: null, expected a sequence"},
      {R"({"name":"a","points":[{"x":1,"y":2},{"x":1}]})",
       "shapes[2].points[1]: missing field `y`"},
      {R"({"name":"a","points":[{"x":1,"y":2,"z":3}]})",
       "shapes[2].points[0].z: unknown field `z`"},
      {R"({"name":"a","grid":[[1,2.5],[3,"x"]]})",
       "shapes[2].grid[1][1]: invalid type: a string, expected f64"},
      {R"({"name":"a","colour":"blue"})",
       "shapes[2].colour: unknown variant `blue`, expected one of `red`, `darkBlue`, `green`"},
      {R"({"name":"a","colour":1})",
       "shapes[2].colour: invalid type: integer `1`, expected a string"},
      {R"({"name":"a","code":""})", "shapes[2].code: invalid value: an empty code"},
      {R"({"name":"a","centre":5})",
       "shapes[2].centre: invalid type: integer `5`, expected struct Point"},
      // A derived member is computed on writing; reading accepts whatever it holds.
      {R"({"name":"a","corners":"many"})", ""},
      {R"({"name":"a","corner":2})", "shapes[2].corner: unknown field `corner`"},
      // Members are read in declared order and the first failure wins.
      {R"({"name":"a","sides":"x","note":1})",
       "shapes[2].note: invalid type: integer `1`, expected a string"},
      {R"([{"name":"a"}])", "shapes[2]: invalid type: a sequence, expected a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<Shape>(c.text, "shapes[2]"), c.error) << c.text;
}

TEST(CodecRead, AbsentMembersTakeTheRecordsDefaults) {
  auto s = json::read<Shape>(parsed(R"({"name":"a","note":null,"labels":["t"],"code":"ab"})"));
  ASSERT_TRUE(s) << s.error().text();
  Shape expected;
  expected.name = "a";
  expected.tags = {"t"};
  expected.code = "AB";  // through the member's own reader
  EXPECT_EQ(*s, expected);
  // The expected shape takes its sides from the same default, so the comparison above would hold
  // for any number; this line pins it to 4.
  EXPECT_EQ(s->sides, 4u);
}

TEST(CodecRead, UnknownKeysAsTheRecordDeclares) {
  using U = json::UnknownKeys;
  // The accepted names are listed in declared order, an alias after its member.
  const std::string naming = "expected one of `id`, `size`, `label`, `title`";
  struct Case {
    U unknown;
    const char* text;
    std::string error;
  } cases[] = {
      {U::skip, R"({"id":"a","extra":1})", ""},
      {U::refuse, R"({"id":"a","extra":1})", "box.extra: unknown field `extra`"},
      {U::refuse_naming, R"({"id":"a","extra":1})", "box.extra: unknown field `extra`, " + naming},
      // Refusing after the members lets a member's failure come first; refusing while naming
      // looks at the keys before any member.
      {U::skip, R"({"extra":1})", "box: missing field `id`"},
      {U::refuse, R"({"extra":1})", "box: missing field `id`"},
      {U::refuse_naming, R"({"extra":1})", "box.extra: unknown field `extra`, " + naming},
      {U::refuse, R"({"id":"a","title":"t"})", ""},
      {U::refuse_naming, R"({"id":"a","title":"t"})", ""},
      {U::refuse_naming, R"({"id":"a","label":"l","title":"t"})", "box: duplicate field `label`"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The policy is a compile-time argument, so the value from the table has to be matched to one
    // of the three types by hand.
    switch (c.unknown) {
      case U::skip:
        error = refusal<sample::Tagged<U::skip>>(c.text, "box");
        break;
      case U::refuse:
        error = refusal<sample::Tagged<U::refuse>>(c.text, "box");
        break;
      case U::refuse_naming:
        error = refusal<sample::Tagged<U::refuse_naming>>(c.text, "box");
        break;
    }
    EXPECT_EQ(error, c.error) << c.text << " as " << static_cast<int>(c.unknown);
  }
}

// Each refusal is made with an empty path, so an element's fault starts with its index: "[1]" is
// the second element, y. The pair of a refused case is not looked at.
TEST(CodecRead, ArrayFormTakesTheMembersInOrder) {
  struct Case {
    const char* text;
    const char* error;
    Pair pair;
  } cases[] = {
      {R"([1,2])", "", {1, 2, std::nullopt}},
      {R"([1,2.5,"a"])", "", {1, 2.5, "a"}},
      {R"([1,2,null])", "", {1, 2, std::nullopt}},
      {R"({"x":1,"y":2,"label":"b"})", "", {1, 2, "b"}},
      {R"([1])", "invalid length 1, expected struct Pair with 3 elements", {}},
      {R"([1,2,"a",4])", "invalid length 4, expected struct Pair with 3 elements", {}},
      {R"([1,"b"])", "[1]: invalid type: a string, expected f64", {}},
      {R"("x")", "invalid type: a string, expected a map", {}},
  };
  for (const auto& c : cases) {
    auto r = json::read<Pair>(parsed(c.text));
    if (*c.error == '\0') {
      ASSERT_TRUE(r) << c.text << ": " << r.error().text();
      EXPECT_EQ(*r, c.pair) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().text(), c.error) << c.text;
    }
  }
}

TEST(CodecRead, ArrayFormReachesTheLastRequiredMember) {
  // The result compares equal to a plain Reply only if the read succeeded, so no separate check is
  // needed.
  EXPECT_EQ(json::read<Reply>(parsed(R"(["yes",null,true])")), (Reply{"yes", std::nullopt, true}));
  EXPECT_EQ(json::read<Reply>(parsed(R"(["yes","sure",false])")), (Reply{"yes", "sure", false}));
  for (const char* text : {R"(["yes",null])", R"(["yes"])"}) {
    auto r = json::read<Reply>(parsed(text));
    ASSERT_FALSE(r) << text;
    // The length is taken from the text itself, 2 for the first and 1 for the second.
    EXPECT_EQ(r.error().text(), "invalid length " + std::to_string(parsed(text).size()) +
                                    ", expected struct Reply with 3 elements");
  }
}

TEST(CodecWrite, DeclaredOrderOrByteOrder) {
  const Shape s = full_shape();
  // The doubles keep their kind in the text: the whole number 1 in the grid is written as 1.0,
  // while the integer members have no point.
  EXPECT_EQ(
      json::dump(json::write(s)),
      R"({"name":"kite","note":"blue \"sky\"","sides":3,"colour":"darkBlue","tags":["a","b"],)"
      R"("points":[{"x":1,"y":2},{"x":3,"y":4}],"corners":2,"grid":[[0.5,1.0],[]],)"
      R"("code":"xy","centre":{"x":7,"y":8}})");
  // Sorted changes only the order of the keys. The derived corners is sorted in with the stored
  // members, after "colour" and before "grid"; the elements of a list stay where they are.
  EXPECT_EQ(json::dump(json::write<json::Sorted>(s)),
            R"({"centre":{"x":7,"y":8},"code":"xy","colour":"darkBlue","corners":2,)"
            R"("grid":[[0.5,1.0],[]],"name":"kite","note":"blue \"sky\"",)"
            R"("points":[{"x":1,"y":2},{"x":3,"y":4}],"sides":3,"tags":["a","b"]})");

  // Optional members that are none, omitted empties and a derived member with nothing to say are
  // left out; a defaulted member without an omit-when is always written.
  Shape bare;
  bare.name = "dot";
  EXPECT_EQ(json::dump(json::write(bare)), R"({"name":"dot","sides":4,"points":[]})");
  EXPECT_EQ(json::dump(json::write<json::Sorted>(bare)), R"({"name":"dot","points":[],"sides":4})");
}

TEST(CodecWrite, WhatIsWrittenReadsBackTheSame) {
  Shape dot;
  dot.name = "dot";
  // The two shapes cover both ends: one writes all of its members, corners included, which reading
  // passes over; the other leaves out what is empty and must get it back from the defaults.
  for (const Shape& s : {full_shape(), dot}) {
    auto back = json::read<Shape>(parsed(json::dump(json::write(s))));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, s);
  }
  std::vector<Shape> list{full_shape(), dot};
  // A list needs no declaration of its own. This time the written value is read directly, without
  // going through text.
  auto back = json::read<std::vector<Shape>>(json::write(list), "shapes");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, list);
}

TEST(CodecEnum, OneTableSpellsReadsAndRefuses) {
  // Walks the same table that the codec uses, so a colour added to it is checked in each direction
  // without a change here.
  for (auto [value, name] : json::kSpellings<Colour>) {
    EXPECT_EQ(json::spelling(value), name);
    EXPECT_EQ(json::from_spelling<Colour>(name), value);
    EXPECT_EQ(json::write(value), json::Value(std::string(name)));
    auto read = json::read<Colour>(json::Value(std::string(name)));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, value);
  }
  // The match is by exact letters: "Red" is the enumerator's name in C++, not its spelling in
  // JSON.
  EXPECT_FALSE(json::from_spelling<Colour>("Red"));
  auto unknown = json::read<Colour>(json::Value("Red"), "paint");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "paint: unknown variant `Red`, expected one of `red`, `darkBlue`, `green`");
}

// A fault inside a map is placed by its key, as in "t.counts.b", and one in a list within a map by
// key and index, as in "t.paths.p[0]".
TEST(CodecMap, NamesToValuesInKeyOrder) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"counts":{"b":2,"a":1},"best":null})", ""},
      {R"({"counts":{},"paths":{"p":[{"x":1,"y":2}]}})", ""},
      {R"({"counts":[1]})", "t.counts: invalid type: a sequence, expected a map"},
      {R"({"counts":{"a":1,"b":-2}})", "t.counts.b: invalid value: integer `-2`, expected u32"},
      {R"({"paths":{"p":[{"x":1}]}})", "t.paths.p[0]: missing field `y`"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<Tally>(c.text, "t"), c.error) << c.text;

  Tally t;
  // Capital letters come before small ones in byte order, so "Beta" is written ahead of "alpha",
  // which an alphabetical order would put first.
  t.counts = {{"zeta", 1}, {"alpha", 2}, {"Beta", 3}};
  t.paths = {{"home", {{1, 2}}}};
  // Keys in the map's (byte) order whatever order they were added in; a best that is none is
  // written as null.
  const std::string text =
      R"({"counts":{"Beta":3,"alpha":2,"zeta":1},"best":null,"paths":{"home":[{"x":1,"y":2}]}})";
  EXPECT_EQ(json::dump(json::write(t)), text);
  auto back = json::read<Tally>(parsed(text));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, t);

  t.best = Point{3, 4};
  t.paths.clear();
  EXPECT_EQ(json::dump(json::write(t)),
            R"({"counts":{"Beta":3,"alpha":2,"zeta":1},"best":{"x":3,"y":4}})");
  // With nothing set, best and counts still appear and paths does not.
  EXPECT_EQ(json::dump(json::write<json::Sorted>(Tally{})), R"({"best":null,"counts":{}})");
}

TEST(CodecRead, UnnamedArrayFormCountsOnlyItsElements) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(["x","y","green"])", ""},
      {R"({"a":"x","b":"y","c":"green"})", ""},
      {R"(["x","y"])", "invalid length 2, expected 3 elements"},
      {R"(["x","y","red","z"])", "invalid length 4, expected 3 elements"},
      {R"(["x","y","blue"])",
       "[2]: unknown variant `blue`, expected one of `red`, `darkBlue`, `green`"},
  };
  // The third element is the colour, so its refusal carries the path "[2]" and the spellings from
  // the enum's table.
  for (const auto& c : cases) EXPECT_EQ(refusal<Triple>(c.text), c.error) << c.text;
  EXPECT_EQ(json::read<Triple>(parsed(R"(["x","y","green"])")), (Triple{"x", "y", Colour::Green}));
}

// The largest u16 is 65535, so 70000 is a number of the right kind but out of range: it is refused
// as an invalid value, not as an invalid type.
TEST(CodecRead, RequiredOptionalMustBeThereAndMayBeNull) {
  struct Case {
    const char* text;
    const char* error;
    std::optional<uint16_t> key;
  } cases[] = {
      {R"({"key":null})", "", std::nullopt},
      {R"({"key":7})", "", 7},
      {R"({})", "missing field `key`", std::nullopt},
      {R"({"key":70000})", "key: invalid value: integer `70000`, expected u16", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal<Slot>(c.text), c.error) << c.text;
    // Only a case that reads has a key to compare.
    if (*c.error == '\0') {
      EXPECT_EQ(json::read<Slot>(parsed(c.text)), Slot{c.key}) << c.text;
    }
  }
  // None is written as null, so that what is written reads back.
  EXPECT_EQ(json::dump(json::write(Slot{})), R"({"key":null})");
  EXPECT_EQ(json::dump(json::write(Slot{3})), R"({"key":3})");
}
