/*
 * Checks how calls are priced: a model name is looked up in the price table, and token counts or
 * audio seconds are turned into cents. One group of tests goes through a whole Row, where
 * apply_price fills in cents, price and basis together; the others call find and cents directly
 * with hand-worked sums. Expected amounts are tied to the rates in the table, so a changed rate
 * has to be changed here too.
 */
#include "receipt/prices.hpp"

#include <gtest/gtest.h>

namespace {

using receipt::CallKind;
using receipt::PriceBasis;
using receipt::Row;
using receipt::TokenBasis;
using receipt::Tokens;

// A suffix counts only when it is a dash followed by digits, as in "-2026-01-15" or "-2"; a bare
// dash, a letter after the dash, or a shortened name finds nothing.
TEST(Prices, FindMatchesPlainAndDatedNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"gpt-6-sol", "gpt-6-sol"},
      {"gpt-6-sol-2026-01-15", "gpt-6-sol"},
      {"gpt-6-sol-2", "gpt-6-sol"},
      {"gpt-6-sol-x", nullptr},
      {"gpt-6-solx", nullptr},
      {"gpt-6-sol-", nullptr},
      {"gpt-6", nullptr},
      {"", nullptr},
      {"gpt-transcribe", "gpt-transcribe"},
  };
  for (auto [name, model] : cases) {
    const auto* found = receipt::prices::find(name);
    if (model == nullptr) {
      EXPECT_EQ(found, nullptr) << name;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the pointer.
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->model, model);
    }
  }
}

// The fields are set before apply_price, which takes only from_size and reads the rest from the
// row.
Row priced(CallKind kind, std::optional<std::string> model, Tokens tokens,
           std::optional<double> seconds = std::nullopt, bool from_size = false) {
  Row r;
  r.kind = kind;
  r.model = std::move(model);
  r.tokens = tokens;
  r.seconds = seconds;
  r.apply_price(from_size);
  return r;
}

// Leaves the text, audio and image splits unset, so a realtime price has to decide itself which
// medium the input belongs to. The cached count is part of the input, not added to it.
Tokens text_tokens(uint64_t input, uint64_t cached, uint64_t output) {
  Tokens t;
  t.input = input;
  t.cached_input = cached;
  t.output = output;
  return t;
}

TEST(Prices, ApplyPrice) {
  struct Case {
    const char* what;
    Row row;
    double cents;
    std::optional<PriceBasis> price;
    TokenBasis basis;
  };
  const Tokens big = text_tokens(1'000'000, 200'000, 100'000);
  // Rows are priced while this table is built; the loop below only compares. For the
  // transcription, 90 s is 1.5 minutes at 0.45 cents, giving 0.675.
  const Case cases[] = {
      {"assumed text row", priced(CallKind::responses, "gpt-6-luna", big), 284.0,
       PriceBasis::assumed, TokenBasis::usage},
      {"no model: fallback text", priced(CallKind::responses, std::nullopt, big), 1220.0,
       PriceBasis::fallback, TokenBasis::usage},
      {"dated name", priced(CallKind::responses, "gpt-6-luna-2026-02-01", big), 284.0,
       PriceBasis::assumed, TokenBasis::usage},
      {"estimated from size", priced(CallKind::responses, "gpt-6-luna", big, {}, true), 284.0,
       PriceBasis::assumed, TokenBasis::size},
      {"transcription", priced(CallKind::transcription, "gpt-transcribe", {}, 90.0), 0.675,
       PriceBasis::checked, TokenBasis::usage},
      {"text model on a transcription", priced(CallKind::transcription, "gpt-6-luna", {}, 60.0),
       0.45, PriceBasis::fallback, TokenBasis::usage},
      {"zero counts still name a price", priced(CallKind::responses, "gpt-6-sol", {}), 0.0,
       PriceBasis::assumed, TokenBasis::none},
      {"voice turn of a text model", priced(CallKind::voice_turn, "gpt-5.6-terra", big),
       // realtime fallback: 800k other input counted as audio at 32, 100k output as audio at 64
       receipt::prices::cents(receipt::prices::fallback(CallKind::voice_turn), big, {}),
       PriceBasis::fallback, TokenBasis::usage},
      {"negative seconds are free", priced(CallKind::transcription, "gpt-transcribe", {}, -3.0),
       0.0, PriceBasis::checked, TokenBasis::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.row.cents, c.cents) << c.what;
    EXPECT_EQ(c.row.price, c.price) << c.what;
    EXPECT_EQ(c.row.basis, c.basis) << c.what;
  }
}

TEST(Prices, RealtimeSplitsInputByMedium) {
  const auto& realtime = receipt::prices::TABLE[1];
  // The sums below use this model's rates, so a reordered table stops the test here.
  ASSERT_EQ(realtime.model, "gpt-realtime-2.1");
  Tokens t;
  t.input = 1'000;
  t.text_input = 200;
  t.audio_input = 300;
  t.image_input = 100;
  // 400 other input tokens count as audio: 200 text at 4, 700 audio at 32, 100 image at 5.
  const double dollars = (200 * 4.0 + 700 * 32.0 + 100 * 5.0) / 1e6;
  // The sum is 800 + 22,400 + 500 = 23,700 millionths of a dollar, or 2.37 cents.
  EXPECT_DOUBLE_EQ(receipt::prices::cents(realtime, t, {}), receipt::round4(dollars * 100));

  // Cached shares never exceed their medium; output beyond the split counts as audio.
  Tokens c;
  c.text_input = 100;
  c.cached_text = 500;
  c.input = 100;
  c.output = 50;
  c.text_output = 10;
  // The 500 cached tokens are cut to the 100 of text input, all at the cached rate: 40 + 240 +
  // 2,560 = 2,840 millionths, or 0.284 cents.
  const double expected = (100 * 0.40 + 10 * 24.0 + 40 * 64.0) / 1e6 * 100;
  EXPECT_DOUBLE_EQ(receipt::prices::cents(realtime, c, {}), receipt::round4(expected));
}

TEST(Prices, CentsRoundToFourPlaces) {
  // 0.0045 dollars a minute: 0.0048 s is 0.000036 cents, 0.0067 s is 0.0000502 cents.
  const auto& transcribe = *receipt::prices::find("gpt-transcribe");
  EXPECT_EQ(receipt::prices::cents(transcribe, {}, 0.0048), 0.0);
  EXPECT_EQ(receipt::prices::cents(transcribe, {}, 0.0067), 0.0001);
  EXPECT_EQ(receipt::prices::cents(transcribe, {}, std::nullopt), 0.0);
  // NaN equals nothing, so this would fail if it reached the result.
  EXPECT_EQ(receipt::prices::cents(transcribe, {}, std::nan("")), 0.0);
}

}  // namespace
