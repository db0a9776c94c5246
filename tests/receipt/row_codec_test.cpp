// The direct row writer and the plain line reader against the paths they stand in for: the JSON
// tree's compact dump, and the reader that decides a line from the JSON parser's events. Rows and
// lines come from a fixed seed, odd texts and numbers included, and from cutting and changing the
// lines of those rows.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "receipt/row.hpp"
#include "receipt/row_reader.hpp"

namespace {

using receipt::CallKind;
using receipt::Row;
using receipt::Trigger;
using receipt::outbound::Part;
using receipt::outbound::PartKind;

// What the writer stands in for: the row's JSON tree, dumped compactly, refusing text that is
// not UTF-8.
std::optional<std::string> dumped_line(const Row& row) {
  try {
    std::string line =
        receipt::to_json(row).dump(-1, ' ', false, models::json::Value::error_handler_t::strict);
    return line + '\n';
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }

  // Texts of every kind a row may hold: plain, with quotes and backslashes, control bytes, DEL,
  // non-ASCII of each length, and bytes that are not UTF-8 (overlong, surrogate, cut short).
  std::string text() {
    static const std::vector<std::string> pieces = {
        "api.example.com", "job-", "a", "\"", "\\", "/", "\b", "\f", "\n", "\r", "\t",
        std::string(1, '\0'), "\x01", "\x1f", "\x7f", " ", "\xc3\xa9", "\xe2\x82\xac",
        "\xf0\x9f\x98\x80", "\xef\xbf\xbd", "\xed\x9f\xbf", "\xf4\x8f\xbf\xbf",
        // not UTF-8:
        "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80", "\xff",
        "\xf8\x88\x80\x80\x80"};
    std::string s;
    const size_t n = pick(6);
    for (size_t i = 0; i < n; ++i) {
      // Mostly plain text, so that whole rows are writable often enough.
      const size_t which = pick(4) == 0 ? pick(pieces.size()) : pick(3);
      s += pieces[which];
    }
    return s;
  }

  uint64_t count() {
    switch (pick(5)) {
      case 0:
        return 0;
      case 1:
        return pick(10);
      case 2:
        return rng_();
      case 3:
        return std::numeric_limits<uint64_t>::max() - pick(3);
      default:
        return pick(100'000);
    }
  }

  double fraction() {
    static const double odd[] = {0.0,
                                 -0.0,
                                 0.1,
                                 0.675,
                                 1e-7,
                                 1e-5,
                                 1e15,
                                 1e16,
                                 1e17,
                                 1e21,
                                 1e22,
                                 1e300,
                                 5e-324,
                                 123456789.125,
                                 0.0001,
                                 1220.0,
                                 -3.5,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()};
    switch (pick(3)) {
      case 0:
        return odd[pick(std::size(odd))];
      case 1:
        return receipt::round4(static_cast<double>(pick(10'000'000)) / 997.0);
      default: {
        double d;
        const uint64_t bits = rng_();
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
    }
  }

  Row row() {
    Row r;
    r.at = count();
    r.trigger = static_cast<Trigger>(pick(receipt::kTriggerCount));
    if (pick(3) == 0) r.via = text();
    r.host = text();
    r.kind = static_cast<CallKind>(pick(6));
    if (pick(2)) r.model = text();
    for (size_t i = pick(4); i > 0; --i)
      r.content.push_back(Part{static_cast<PartKind>(pick(receipt::outbound::kPartKinds)),
                               static_cast<uint32_t>(count()), count(), count()});
    if (pick(3) == 0) r.veils = static_cast<uint32_t>(count());
    for (const auto& f : receipt::kTokenFields)
      if (pick(3) == 0) r.tokens.*f.member = count();
    if (pick(3) == 0) r.seconds = fraction();
    r.cents = fraction();
    r.basis = static_cast<receipt::TokenBasis>(pick(3));
    if (pick(2)) r.price = static_cast<receipt::PriceBasis>(pick(3));
    r.ok = pick(5) != 0;
    if (pick(2)) r.job = text();
    return r;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(RowWriter, WritesTheBytesOfTheDumpedTree) {
  Generator gen(7);
  size_t written = 0, refused = 0;
  for (int i = 0; i < 20'000; ++i) {
    const Row r = gen.row();
    const auto expected = dumped_line(r);
    const auto line = receipt::row_line(r);
    ASSERT_EQ(line, expected) << "row " << i;
    ++(line ? written : refused);
    // Appending keeps what was there, and leaves it as it was when the row cannot be written.
    std::string out = "before";
    EXPECT_EQ(receipt::append_row_line(out, r), expected.has_value());
    EXPECT_EQ(out, "before" + expected.value_or(""));
  }
  // Both outcomes were met many times over.
  EXPECT_GT(written, 1'000u);
  EXPECT_GT(refused, 1'000u);
}

// The writer's own digits for whole ten-thousandths below 100 against the library's formatter,
// over that whole range; and the values around it, which the library writes.
TEST(RowWriter, FractionsAreTheLibrarysDigits) {
  const auto library = [](double x) { return models::json::Value(x).dump(); };
  const auto ours = [](double x) {
    char buf[64];
    return std::string(buf, receipt::write_fraction(buf, x));
  };
  for (uint32_t m = 0; m < 1'000'000; ++m) {
    const double x = static_cast<double>(m) / 10'000.0;
    char buf[64], want[64];
    const char* end = receipt::write_fraction(buf, x);
    const char* want_end = nlohmann::detail::to_chars(want, want + sizeof want, x);
    ASSERT_EQ(std::string_view(buf, end), std::string_view(want, want_end)) << m;
  }
  const double next_up = std::nextafter(0.0001, 1.0);
  for (double x : {-0.0, -0.0001, 99.9999, 100.0, 100.0001, 999.9999, 0.00001, next_up, 0.1 + 0.2,
                   1e15, 1e16, 5e-324, std::numeric_limits<double>::max()})
    EXPECT_EQ(ours(x), library(x)) << x;
  for (double x :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(ours(x), "null");
}

// Counts are written eight digits at a time: counts of every length, with the values on each
// side of each power of ten and the largest there is, in each place a row holds counts, are
// written as the dumped tree writes them.
TEST(RowWriter, CountsOfEveryLength) {
  std::vector<uint64_t> counts = {0, std::numeric_limits<uint64_t>::max(),
                                  std::numeric_limits<uint64_t>::max() - 1};
  for (uint64_t power = 1;; power *= 10) {
    for (uint64_t n : {power - 1, power, power + 1, 2 * power, 9 * power + power - 1})
      counts.push_back(n);
    if (power > std::numeric_limits<uint64_t>::max() / 10) break;
  }
  counts.push_back(100'000'000ull * 100'000'000ull - 1);  // the largest of two blocks of eight
  counts.push_back(12'345'678'901'234'567'890ull);
  struct Place {
    const char* name;
    void (*set)(Row&, uint64_t);
  };
  const Place places[] = {
      {"at", [](Row& r, uint64_t n) { r.at = n; }},
      {"part count", [](Row& r, uint64_t n) { r.content[0].count = static_cast<uint32_t>(n); }},
      {"part bytes", [](Row& r, uint64_t n) { r.content[0].bytes = n; }},
      {"part tokens", [](Row& r, uint64_t n) { r.content[1].tokens = n; }},
      {"veils", [](Row& r, uint64_t n) { r.veils = static_cast<uint32_t>(n); }},
      {"first token count", [](Row& r, uint64_t n) { r.tokens.input = n; }},
      {"last token count", [](Row& r, uint64_t n) { r.tokens.audio_output = n; }},
  };
  for (const Place& place : places) {
    for (uint64_t n : counts) {
      Row r;
      r.host = "api.example.com";
      r.content = {Part{PartKind::text, 3, 7, 0}, Part{PartKind::image, 1, 0, 5}};
      r.tokens.output = 12;
      place.set(r, n);
      ASSERT_EQ(receipt::row_line(r), dumped_line(r)) << place.name << " " << n;
    }
  }
}

// Text is taken eight bytes at a time while none needs escaping: each kind of byte that does, at
// every place in and around the first two words, and texts of every length up to three words.
TEST(RowWriter, TextAtEveryPlaceOfItsWords) {
  const std::vector<std::string> marks = {"\"",
                                          "\\",
                                          std::string(1, '\0'),
                                          "\x1f",
                                          "\n",
                                          "\x7f",
                                          "\xc3\xa9",
                                          "\xe2\x82\xac",
                                          "\xf0\x9f\x98\x80",
                                          "\x80",
                                          "\xc3",
                                          "\xff",
                                          " ",
                                          "~"};
  Row r;
  for (size_t length = 0; length <= 24; ++length) {
    for (const std::string& mark : marks) {
      for (size_t at = 0; at <= length; ++at) {
        r.host = std::string(length, 'h');
        r.host.insert(at, mark);
        ASSERT_EQ(receipt::row_line(r), dumped_line(r)) << length << " " << at;
      }
    }
  }
}

// Every line the plain reader takes, the event reader takes the same way; the lines written for
// rows are all taken by the plain reader; changed lines of any kind read alike.
TEST(RowReaders, ThePlainReaderReadsAsTheEventReader) {
  Generator gen(11);
  auto agree = [](std::string_view line) {
    const auto events = receipt::parse_row_line_events(line);
    const auto plain = receipt::parse_plain_row_line(line);
    if (plain) {
      EXPECT_EQ(events, plain) << line;
    }
    EXPECT_EQ(receipt::parse_row_line(line), events) << line;
    // Reading into a row that holds an earlier one gives the same row.
    static Row reused = [] {
      Row r;
      r.via = "an earlier via that is long";
      r.model = "an earlier model that is long";
      r.job = "an earlier job that is long";
      r.host = "an earlier host that is long";
      r.content = {Part{PartKind::image, 9, 9, 9}};
      r.veils = 3;
      r.seconds = 2;
      r.price = receipt::PriceBasis::checked;
      r.tokens.output = 4;
      return r;
    }();
    Row into = reused;
    const bool read = receipt::read_row_line(line, into);
    EXPECT_EQ(read, events.has_value()) << line;
    if (read && events) {
      EXPECT_EQ(into, *events) << line;
    }
    return plain.has_value();
  };

  static const std::string kChanges[] = {"",
                                         " ",
                                         "\t",
                                         ",",
                                         ":",
                                         "\"",
                                         "{",
                                         "}",
                                         "[",
                                         "]",
                                         "0",
                                         "-",
                                         ".",
                                         "e",
                                         "E+",
                                         "null",
                                         "true",
                                         "1.5",
                                         "01",
                                         "\\",
                                         "\\u0041",
                                         "\xc3\xa9",
                                         "\xff",
                                         "\r",
                                         std::string(1, '\0'),
                                         "\"at\":1,",
                                         "\"x\":{},",
                                         "99999999999999999999",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "4294967296",
                                         "1e400",
                                         "1e-400"};
  size_t plain_rows = 0;
  for (int i = 0; i < 20'000; ++i) {
    const Row r = gen.row();
    auto line = receipt::row_line(r);
    if (!line) continue;
    line->pop_back();
    const bool plain_text = line->find_first_of("\\") == std::string::npos &&
                            std::all_of(line->begin(), line->end(), [](char c) {
                              return static_cast<unsigned char>(c) < 0x80;
                            });
    const bool plain = agree(*line);
    // A written line without escapes or non-ASCII text, and with numbers without a sign, is
    // read without the parser (what is not finite is written as null, which no row takes).
    const auto unsigned_number = [](std::optional<double> d) {
      return !d || (std::isfinite(*d) && !std::signbit(*d));
    };
    if (plain_text && unsigned_number(r.cents) && unsigned_number(r.seconds)) {
      EXPECT_TRUE(plain) << *line;
    }
    plain_rows += plain;
    // The line changed in one place: cut, a byte dropped, or a piece put in.
    std::string changed = *line;
    const size_t at = gen.pick(changed.size() + 1);
    switch (gen.pick(3)) {
      case 0:
        changed.resize(at);
        break;
      case 1:
        if (at < changed.size()) changed.erase(at, 1);
        break;
      default:
        changed.insert(at, kChanges[gen.pick(std::size(kChanges))]);
    }
    agree(changed);
  }
  EXPECT_GT(plain_rows, 1'000u);
}

// Lines of other shapes than the writer's: the plain reader takes what it can be sure of, and
// what it gives up on reads through the event reader.
TEST(RowReaders, OtherShapesOfALine) {
  const std::string base =
      R"({"at":1,"trigger":"app","host":"h","kind":"responses","content":[],"tokens":{},)"
      R"("cents":0.5,"basis":"usage","ok":true})";
  struct Case {
    std::string line;
    bool plain;  // read without the parser
    bool row;    // a row at all
  };
  const Case cases[] = {
      {base, true, true},
      {R"( {"ok":true,"basis":"usage","cents":5,"kind":"responses","host":"h","trigger":"app",)"
       R"("at":1} )",
       true, true},
      {R"({"at":1,"trigger":"app","host":"h","kind":"responses","cents":1,"basis":"none",)"
       R"("ok":true,"model":null,"job":null,"via":null,"veils":null,"seconds":null,"price":null})",
       true, true},
      {R"({"at":1,"trigger":"app","host":"h\u0041","kind":"responses","cents":1,"basis":"none","ok":true})",
       false, true},
      {R"({"at":1,"trigger":"app","host":"h","kind":"responses","cents":1,"basis":"none","ok":true,"x":1})",
       false, true},
      {R"({"at":1,"trigger":"app","host":"h","kind":"responses","cents":-0,"basis":"none","ok":true})",
       false, true},
      {R"({"at":1,"trigger":"app","host":"h","kind":"responses","cents":1E2,"basis":"none","ok":true})",
       true, true},
      {R"({"at":01,"trigger":"app","host":"h","kind":"responses","cents":1,"basis":"none","ok":true})",
       false, false},
      {R"({"at":1,"at":1,"trigger":"app","host":"h","kind":"responses","cents":1,"basis":"none","ok":true})",
       false, false},
      {R"({"at":18446744073709551615,"trigger":"app","host":"h","kind":"responses","cents":1,)"
       R"("basis":"none","ok":true})",
       true, true},
      {R"({"at":18446744073709551616,"trigger":"app","host":"h","kind":"responses","cents":1,)"
       R"("basis":"none","ok":true})",
       false, false},
      {base + "x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(receipt::parse_plain_row_line(c.line).has_value(), c.plain) << c.line;
    const auto events = receipt::parse_row_line_events(c.line);
    EXPECT_EQ(events.has_value(), c.row) << c.line;
    EXPECT_EQ(receipt::parse_row_line(c.line), events) << c.line;
    if (auto plain = receipt::parse_plain_row_line(c.line)) {
      EXPECT_EQ(plain, events) << c.line;
    }
  }
}

}  // namespace
