/*
 * Exercises how a Row becomes one line of JSON and is read back, how rows add up into Totals, and
 * how cents are rounded and model ids judged. The writing tests pin the exact text, and the
 * reading tests vary one minimal line to show what is refused, defaulted or skipped. Two tests
 * hold a second way of computing a result against the first: the streaming reader against the
 * declared fields, and add_to_each against repeated Totals::add. The rounding test does the same
 * with a reference built on std::round.
 */
#include "receipt/row.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "receipt/row_reader.hpp"

namespace {

using receipt::CallKind;
using receipt::parse_row_line;
using receipt::Row;
using receipt::row_line;
using receipt::Trigger;
using receipt::outbound::Part;
using receipt::outbound::PartKind;

// The totals tests depend on these numbers too: 40 bytes, 10 input tokens and 1220 cents per row.
// veils is set to 0 rather than left unset, and that difference shows in the written line.
Row full_row() {
  Row r;
  r.at = 1'780'000'000'123;
  r.trigger = Trigger::voice;
  r.via = "hold";
  r.host = "api.example.com:8443";
  r.kind = CallKind::voice_turn;
  r.model = "gpt-realtime-2.1";
  r.content = {Part{PartKind::text, 2, 40, 0}, Part{PartKind::image, 1, 0, 77}};
  r.veils = 0;
  r.tokens.input = 10;
  r.tokens.audio_output = 3;
  r.seconds = 2.5;
  r.cents = 1220.0;
  r.basis = receipt::TokenBasis::usage;
  r.price = receipt::PriceBasis::fallback;
  r.ok = true;
  r.job = "job-1";
  return r;
}

TEST(RowLine, FailedConnectorCallWithoutBody) {
  Row r;
  r.at = 5;
  r.trigger = Trigger::connector;
  r.host = "mcp.example.org";
  r.kind = CallKind::connector;
  r.ok = false;
  // Unset optional members such as via, model, veils and job leave no key behind, while content,
  // tokens and cents are written even when empty or zero. The newline is part of what row_line
  // returns.
  EXPECT_EQ(row_line(r),
            R"({"at":5,"trigger":"connector","host":"mcp.example.org","kind":"connector",)"
            R"("content":[],"tokens":{},"cents":0.0,"basis":"none","ok":false})"
            "\n");
}

TEST(RowLine, EveryFieldInDeclaredOrderAndBack) {
  const Row r = full_row();
  const std::string expected =
      R"({"at":1780000000123,"trigger":"voice","via":"hold","host":"api.example.com:8443",)"
      R"("kind":"voice-turn","model":"gpt-realtime-2.1","content":[{"type":"text","count":2,)"
      R"("bytes":40},{"type":"image","count":1,"tokens":77}],"veils":0,"tokens":{"input":10,)"
      R"("audioOutput":3},"seconds":2.5,"cents":1220.0,"basis":"usage","price":"fallback",)"
      R"("ok":true,"job":"job-1"})"
      "\n";
  // Zero counts inside parts and tokens are dropped: the text part shows bytes but no tokens, the
  // image part tokens but no bytes. A veils of 0 stays, because it was set.
  ASSERT_EQ(row_line(r), expected);
  std::string_view line = expected;
  line.remove_suffix(1);
  EXPECT_EQ(parse_row_line(line), r);
}

TEST(RowLine, CentsAreShortestDecimals) {
  Row r;
  r.host = "h";
  for (auto [cents, text] : {std::pair{0.675, "0.675"},
                             {284.0, "284.0"},
                             {0.0001, "0.0001"},
                             {12345.6789, "12345.6789"}}) {
    r.cents = cents;
    auto line = row_line(r);
    ASSERT_TRUE(line);
    // The comma after the number makes the match exact, so 0.675 written with extra digits would
    // not be found. Whole amounts keep one decimal, as in 284.0.
    EXPECT_NE(line->find(std::string("\"cents\":") + text + ","), std::string::npos) << *line;
  }
}

TEST(RowLine, TextThatIsNotUtf8CannotBeWritten) {
  Row r;
  r.host = "h";
  // The bytes 0xff and 0xfe never occur in UTF-8, so no valid JSON string can hold them and
  // row_line returns no line at all.
  r.job = std::string("\xff\xfe");
  EXPECT_FALSE(row_line(r));
}

// The members stand without braces so that with() can append more of them before closing the
// object. Optional keys are absent here, which makes this the base for checking defaults.
constexpr const char* kMinimal =
    R"("at":1,"trigger":"app","host":"h","kind":"responses","cents":0.5,"basis":"usage","ok":true)";

// Extra members come after the minimal ones, so naming a key that is already there, such as "at",
// produces a duplicate. With empty input no comma is added and the result is still a valid object.
std::string with(std::string_view extra) {
  std::string s = "{";
  s += kMinimal;
  if (!extra.empty()) {
    s += ",";
    s += extra;
  }
  s += "}";
  return s;
}

TEST(RowRead, RefusesLinesThatAreNotRows) {
  // Besides missing keys and unknown names, these cover the limits of the counts: 4294967296 is
  // 2^32, one more than 32 bits can hold, and negative or fractional counts are refused rather
  // than converted. The last case appends a NUL byte as a character, so the string's length
  // includes the text behind it; a reader that stopped at the NUL would wrongly accept the line.
  const std::string cases[] = {
      R"({"at":1,"trigger":"app","host":"h","cents":0.5,"basis":"usage","ok":true})",  // no kind
      R"({"at":1,"trigger":"robot","host":"h","kind":"responses","cents":0,"basis":"none","ok":true})",
      with(R"("at":2)"),              // a key given twice
      with(R"("veils":4294967296)"),  // does not fit 32 bits
      with(R"("veils":-1)"),
      with(R"("tokens":{"input":1.5})"),
      with(R"("tokens":{"input":1,"input":2})"),
      with(R"("content":[{"type":"text"}])"),  // part without count
      with(R"("content":[{"type":"video","count":1}])"),
      with(R"("price":"guessed")"),
      R"({"at":1.5,"trigger":"app","host":"h","kind":"responses","cents":0,"basis":"none","ok":true})",
      "not json",
      "",
      with("") + '\0' + "garbage",
  };
  for (const auto& line : cases) EXPECT_FALSE(parse_row_line(line)) << line;
}

TEST(RowRead, DefaultsNullsAndUnknownKeys) {
  auto plain = parse_row_line(with(""));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->content.empty());
  EXPECT_TRUE(plain->tokens.is_zero());
  EXPECT_FALSE(plain->model);

  // An unknown key is skipped together with its whole nested value, leaving the same row as the
  // plain line.
  EXPECT_EQ(parse_row_line(with(R"("extra":{"deep":[1,2]})")), plain);
  // For these optional members null means the same as leaving the key out.
  EXPECT_EQ(parse_row_line(with(R"("model":null,"via":null,"veils":null,"job":null,"price":null)")),
            plain);

  // Zero is not the same as absent: the reader keeps it as a set value, and the writer puts it
  // back into the line.
  auto zero_veils = parse_row_line(with(R"("veils":0)"));
  ASSERT_TRUE(zero_veils);
  EXPECT_EQ(zero_veils->veils, 0u);
  EXPECT_NE(row_line(*zero_veils)->find(R"("veils":0,)"), std::string::npos);
}

TEST(RowRead, TokensAndPartsKeepTheirShortForms) {
  // Counts missing from the line read as 0, and zeros are left out again on writing, so the short
  // form survives a round trip.
  auto r = parse_row_line(with(R"("tokens":{"output":7},"content":[{"type":"audio","count":1}])"));
  ASSERT_TRUE(r);
  receipt::Tokens only_output;
  only_output.output = 7;
  EXPECT_EQ(r->tokens, only_output);
  ASSERT_EQ(r->content.size(), 1u);
  EXPECT_EQ(r->content[0].bytes, 0u);
  const std::string line = *row_line(*r);
  EXPECT_NE(line.find(R"("content":[{"type":"audio","count":1}],"tokens":{"output":7},)"),
            std::string::npos)
      << line;
}

// The streaming line reader and the row's declared fields describe one form: whatever one reads,
// the other reads the same, and what one refuses the other refuses.
TEST(RowRead, LineReaderAgreesWithTheDeclaredFields) {
  // Every entry has to be valid JSON, because the loop parses it into a value before either reader
  // is compared. Lines that are not JSON at all belong in the refusal test above.
  const std::string lines[] = {
      with(""),
      with(R"("model":"m","via":"v","veils":3,"job":"j","price":"assumed","seconds":1.25)"),
      with(R"("model":null,"via":null,"veils":null,"job":null,"price":null,"seconds":null)"),
      with(R"("extra":{"deep":[1,2]},"more":[{"x":null}])"),
      with(R"("tokens":{"output":7,"audioInput":2,"other":{"a":1}},"content":[{"type":"audio",)"
           R"("count":1,"bytes":9,"tokens":4,"note":"n"}])"),
      with(R"("veils":4294967296)"),
      with(R"("veils":-1)"),
      with(R"("veils":1.5)"),
      with(R"("tokens":{"input":1.5})"),
      with(R"("tokens":{"input":-1})"),
      with(R"("tokens":null)"),
      with(R"("content":null)"),
      with(R"("content":[{"type":"text"}])"),
      with(R"("content":[{"count":1}])"),
      with(R"("content":[{"type":"video","count":1}])"),
      with(R"("content":[{"type":"text","count":4294967296}])"),
      with(R"("content":[3])"),
      with(R"("price":"guessed")"),
      with(R"("seconds":"1")"),
      R"({"at":1,"trigger":"app","host":"h","cents":0.5,"basis":"usage","ok":true})",
      R"({"at":1.5,"trigger":"app","host":"h","kind":"responses","cents":0,"basis":"none","ok":true})",
      R"({"at":1,"trigger":"app","host":null,"kind":"responses","cents":0,"basis":"none","ok":true})",
      R"({"at":1,"trigger":"app","host":"h","kind":"responses","cents":1,"basis":"none","ok":1})",
      R"({"at":1,"trigger":"Job","host":"h","kind":"responses","cents":1,"basis":"none","ok":true})",
      R"([1,"app","h","responses",0,"none",true])",
      R"("row")",
  };
  // Agreement alone would also hold if both readers refused everything, which is why the two
  // checks after the loop pin one accepted and one refused line.
  for (const auto& line : lines) {
    auto value = models::json::parse(line);
    ASSERT_TRUE(value) << line;
    auto declared = models::json::read<Row>(*value);
    auto streamed = parse_row_line(line);
    // Comparing acceptance first means that declared holds a value whenever streamed does, so both
    // can be dereferenced below.
    ASSERT_EQ(declared.has_value(), streamed.has_value()) << line;
    if (streamed) {
      EXPECT_EQ(*declared, *streamed) << line;
    }
  }
  // Lines of both kinds are in the table.
  EXPECT_TRUE(parse_row_line(with(R"("tokens":{"output":7,"audioInput":2,"other":{"a":1}})")));
  EXPECT_FALSE(parse_row_line(with(R"("veils":1.5)")));
}

TEST(Totals, AddAndJsonForm) {
  receipt::Totals t;
  Row r = full_row();
  t.add(r);
  r.ok = false;
  r.cents = 0.0004;
  t.add(r);
  // A failed call counts in calls as well as in failed, and its bytes and tokens are still added:
  // 40 + 40 bytes and 10 + 10 input tokens.
  EXPECT_EQ(t.calls, 2u);
  EXPECT_EQ(t.failed, 1u);
  EXPECT_DOUBLE_EQ(t.cents, 1220.0004);
  EXPECT_EQ(t.bytes, 80u);
  EXPECT_EQ(t.tokens.input, 20u);
  EXPECT_EQ(models::json::dump(receipt::to_json(receipt::Totals{})),
            R"({"calls":0,"failed":0,"cents":0.0,"bytes":0,"tokens":{}})");

  // Counts saturate instead of wrapping.
  receipt::Totals big;
  Row huge;
  huge.content = {Part{PartKind::data, 1, UINT64_MAX, 0}};
  huge.tokens.output = UINT64_MAX;
  big.add(huge);
  // With wrapping arithmetic this second add would leave UINT64_MAX - 1; the total has to stay at
  // UINT64_MAX.
  big.add(huge);
  EXPECT_EQ(big.bytes, UINT64_MAX);
  EXPECT_EQ(big.tokens.output, UINT64_MAX);
}

TEST(Totals, CentsKeepFourPlaces) {
  receipt::Totals t;
  Row r;
  r.cents = 0.1;
  for (int i = 0; i < 10'000; ++i) t.add(r);
  // The comparison is exact on purpose: 0.1 has no exact binary form, and ten thousand plain
  // double additions would drift away from 1000.
  EXPECT_EQ(t.cents, 1000.0);
  // The sum goes from 1000 to 995 here, and the next row would take it to -1005.
  r.cents = -5;
  t.add(r);
  r.cents = -2000;
  t.add(r);
  EXPECT_EQ(t.cents, 0.0);  // a sum below zero is stored as 0
}

// A row added to several totals at once leaves each as adding it to each in turn does, and its
// token counts add as Tokens::add adds them: one count at a time in every place, counts that
// stop at the largest value, rows without any count, and the same totals named twice.
TEST(Totals, AddingToSeveralIsAddingToEachInTurn) {
  std::vector<Row> rows;
  // One row per token field, each with a single non-zero count, so a field that is skipped or
  // mixed up with another shows as a difference.
  for (const auto& field : receipt::kTokenFields) {
    Row r = full_row();
    r.tokens = {};
    r.tokens.*field.member = 7;
    rows.push_back(r);
  }
  Row none;
  none.ok = false;
  // This lies on the rounding boundary: 0.00005 is half of the fourth decimal place.
  none.cents = 0.00005;
  rows.push_back(none);
  Row huge = full_row();
  // A total starting at zero can take this count once; adding it a second time, as happens to a
  // below, has to stop at the largest value.
  for (const auto& field : receipt::kTokenFields) huge.tokens.*field.member = UINT64_MAX - 1;
  huge.content = {Part{PartKind::data, 1, UINT64_MAX, 0}};
  rows.push_back(huge);

  receipt::Totals start;
  start.calls = 3;
  start.cents = 12.3456;
  start.tokens.output = 5;
  receipt::Totals full;
  full.calls = UINT64_MAX;
  full.failed = UINT64_MAX;
  // The remaining room is smaller than what the rows bring: 40 bytes against 10 left, and 7 tokens
  // against 3 left.
  full.bytes = UINT64_MAX - 10;
  for (const auto& field : receipt::kTokenFields) full.tokens.*field.member = UINT64_MAX - 3;

  for (const Row& row : rows) {
    SCOPED_TRACE(*row_line(row));
    receipt::Totals a = start, b = full, c{};
    // The totals a appear twice in the list and must receive the row twice, which the two calls of
    // a2.add mirror.
    receipt::add_to_each(std::vector<receipt::Totals*>{&a, &b, &c, &a}, receipt::Addend(row));
    receipt::Totals a2 = start, b2 = full, c2{};
    a2.add(row);
    b2.add(row);
    c2.add(row);
    a2.add(row);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(b, b2);
    EXPECT_EQ(c, c2);
    receipt::Tokens tokens = full.tokens;
    tokens.add(row.tokens);
    EXPECT_EQ(b.tokens, tokens);
  }
}

TEST(Round4, HalvesAwayFromZeroAndNothingBelowZero) {
  EXPECT_EQ(receipt::round4(0.00004), 0.0);
  // Scaled by 10,000 this is 0.5, which goes up to 1 and back to 0.0001, while 0.00004 scales to
  // 0.4 and falls to 0.
  EXPECT_EQ(receipt::round4(0.00005), 0.0001);
  EXPECT_EQ(receipt::round4(1.23456), 1.2346);
  EXPECT_EQ(receipt::round4(-1), 0.0);
  EXPECT_EQ(receipt::round4(std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(receipt::round4(std::nan("")), 0.0);
}

// round4 rounds without the library's round: the same values as std::round over the places
// where the two ways could part (halves, the neighbours of halves, the edge of 2^52, whole
// values beyond it, overflow), and over values of every size.
TEST(Round4, AsTheLibrarysRound) {
  const auto reference = [](double x) {
    if (!std::isfinite(x) || x <= 0) return 0.0;
    const double r = std::round(x * 10'000.0) / 10'000.0;
    // Scaling the largest double overflows to infinity, and the finite check turns that into 0.
    return std::isfinite(r) && r > 0 ? r : 0.0;
  };
  std::vector<double> values;
  // Below 2^52 a double can still carry a half; from 2^52 on every double is a whole number. Each
  // point is tried with its neighbour on either side, then divided by 10,000 because round4 scales
  // its argument up again.
  for (double scaled : {0.5, 1.5, 2.5, 12'345.5, 0x1p52 - 0.5, 0x1p52 - 1.5, 0x1p52, 0x1p52 + 1,
                        0x1p53, 0x1p53 + 2, 1e300}) {
    for (double v : {scaled, std::nextafter(scaled, 0.0), std::nextafter(scaled, 1e308)})
      values.push_back(v / 10'000.0);
  }
  // The largest double below one half: adding 0.5 to it gives 1.0 in double arithmetic, so
  // rounding by floor(x + 0.5) would go up where std::round goes down.
  values.push_back(0.49999999999999994 / 10'000.0);
  values.push_back(std::numeric_limits<double>::max());
  values.push_back(std::numeric_limits<double>::denorm_min());
  std::mt19937_64 rng(4);
  for (int i = 0; i < 200'000; ++i) {
    // Dropping 11 of 64 bits leaves 53, as many as a double's significand holds, giving a value
    // from 0 up to but not including 1. The exponents run from -60 to 59, and the fixed seed
    // repeats the same values on each run.
    const double mantissa = static_cast<double>(rng() >> 11) / 0x1p53;
    values.push_back(std::ldexp(mantissa, static_cast<int>(rng() % 120) - 60));
  }
  for (double x : values) EXPECT_EQ(receipt::round4(x), reference(x)) << x;
}

TEST(ModelId, Check) {
  EXPECT_TRUE(receipt::is_model_id("gpt-6-sol-2026-01-01"));
  EXPECT_TRUE(receipt::is_model_id("ft:gpt_x.1"));
  // 64 characters is the longest id accepted; one more is refused, as is an empty one.
  EXPECT_TRUE(receipt::is_model_id(std::string(64, 'a')));
  EXPECT_FALSE(receipt::is_model_id(std::string(65, 'a')));
  EXPECT_FALSE(receipt::is_model_id("gpt 6"));
  EXPECT_FALSE(receipt::is_model_id(""));
  EXPECT_FALSE(receipt::is_model_id("gpt/6"));
}

}  // namespace
