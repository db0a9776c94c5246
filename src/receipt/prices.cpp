/*
 * Turns the token counts or audio seconds of a model call into US cents. Row::apply_price looks
 * its model up in the fixed table and takes a default price when the name is unknown or the rates
 * have the wrong shape for the row's kind. The cents function then picks a formula from the shape
 * the variant holds. The formulas work in dollars, and conversion to cents and rounding happen
 * once, at the end.
 */
#include "receipt/prices.hpp"

#include <algorithm>
#include <cmath>

namespace receipt::prices {

namespace {

constexpr RealtimeRates kRealtime{4.00, 0.40, 24.00, 32.00, 0.40, 64.00, 5.00};

const Price kFallbackText{"", TextRates{10.00, 1.00, 40.00}, std::nullopt, PriceBasis::fallback};
const Price kFallbackRealtime{"", kRealtime, std::nullopt, PriceBasis::fallback};
const Price kFallbackTranscription{"", TranscriptionRates{0.0045}, std::nullopt,
                                   PriceBasis::fallback};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length test comes first because both index reads need a character after the hyphen. For the
// row gpt-6-sol, gpt-6-sol-2026 matches, but gpt-6-sol-mini does not.
bool names(const Price& price, std::string_view name) {
  if (name == price.model) return true;
  // A dated name: the model, "-", then at least one character, the first a digit.
  return name.size() > price.model.size() + 1 && name.starts_with(price.model) &&
         name[price.model.size()] == '-' && is_ascii_digit(name[price.model.size() + 1]);
}

// Whether a rate shape is the one a row kind is priced with.
bool fits(const Rates& rates, CallKind kind) {
  switch (kind) {
    case CallKind::responses:
      return std::holds_alternative<TextRates>(rates);
    case CallKind::transcription:
      return std::holds_alternative<TranscriptionRates>(rates);
    case CallKind::voice_turn:
      return std::holds_alternative<RealtimeRates>(rates);
    // Any other kind fits no table row, so apply_price gives it the text fallback even when its
    // model is listed.
    default:
      return false;
  }
}

double term(double rate, uint64_t count) {
  return rate * static_cast<double>(count) / 1'000'000.0;
}

// The counts are unsigned, so a plain a - b with b larger would wrap round to a huge count.
uint64_t minus_floor0(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}

double text_dollars(const TextRates& r, const Tokens& t) {
  // Cached tokens are counted inside the input, so they are capped by it and taken out before the
  // full rate applies. At 2.00 and 0.20, 1,000,000 input with 400,000 cached costs 1.20 + 0.08 =
  // 1.28 dollars.
  const uint64_t cached = std::min(t.cached_input, t.input);
  return term(r.input, t.input - cached) + term(r.cached_input, cached) + term(r.output, t.output);
}

double realtime_dollars(const RealtimeRates& r, const Tokens& t) {
  const uint64_t split_input =
      saturating_add(saturating_add(t.text_input, t.audio_input), t.image_input);
  const uint64_t other_input = minus_floor0(t.input, split_input);
  // Input that the split leaves unexplained is charged as audio: input 1000 with text 600 and
  // audio 300 leaves 100, giving 400 audio tokens. Unexplained output is treated the same way
  // below.
  const uint64_t audio_input = saturating_add(t.audio_input, other_input);
  const uint64_t cached_text = std::min(t.text_input, t.cached_text);
  const uint64_t cached_audio = std::min(audio_input, t.cached_audio);
  const uint64_t other_output =
      minus_floor0(t.output, saturating_add(t.text_output, t.audio_output));
  return term(r.cached_text, cached_text) + term(r.text_input, t.text_input - cached_text) +
         term(r.audio_input, audio_input - cached_audio) + term(r.cached_audio, cached_audio) +
         term(r.image_input, t.image_input) + term(r.text_output, t.text_output) +
         term(r.audio_output, saturating_add(t.audio_output, other_output));
}

double transcription_dollars(const TranscriptionRates& r, std::optional<double> seconds) {
  double s = seconds.value_or(0);
  if (!(s >= 0)) s = 0;  // negative or not a number
  return r.per_minute * s / 60.0;
}

}  // namespace

const std::array<Price, 5> TABLE{{
    {"gpt-5.6-terra", TextRates{2.00, 0.20, 12.00}, "2026-11-13", PriceBasis::checked},
    {"gpt-realtime-2.1", kRealtime, "2026-11-13", PriceBasis::checked},
    {"gpt-transcribe", TranscriptionRates{0.0045}, "2026-11-13", PriceBasis::checked},
    {"gpt-6-luna", TextRates{2.00, 0.20, 12.00}, std::nullopt, PriceBasis::assumed},
    {"gpt-6-sol", TextRates{10.00, 1.00, 40.00}, std::nullopt, PriceBasis::assumed},
}};

// The pointer leads into TABLE, which lives as long as the program, so callers may keep it.
const Price* find(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const auto& price : TABLE)
    if (names(price, name)) return &price;
  return nullptr;
}

const Price& fallback(CallKind kind) {
  switch (kind) {
    case CallKind::transcription:
      return kFallbackTranscription;
    case CallKind::voice_turn:
      return kFallbackRealtime;
    default:
      return kFallbackText;
  }
}

double cents(const Rates& rates, const Tokens& tokens, std::optional<double> seconds) {
  double dollars = 0;
  if (const auto* text = std::get_if<TextRates>(&rates)) {
    dollars = text_dollars(*text, tokens);
  } else if (const auto* realtime = std::get_if<RealtimeRates>(&rates)) {
    dollars = realtime_dollars(*realtime, tokens);
  } else {
    dollars = transcription_dollars(std::get<TranscriptionRates>(rates), seconds);
  }
  return round4(dollars * 100.0);
}

}  // namespace receipt::prices

namespace receipt {

void Row::apply_price(bool from_size) {
  const prices::Price* found = prices::find(model ? std::string_view(*model) : std::string_view{});
  const prices::Price& used =
      (found != nullptr && prices::fits(found->rates, kind)) ? *found : prices::fallback(kind);
  price = used.basis;
  cents = prices::cents(used, tokens, seconds);
  // Runs after cents is set, since a row that costs nothing has no token basis, whatever from_size
  // says.
  if (cents > 0) {
    basis = from_size ? TokenBasis::size : TokenBasis::usage;
  } else {
    basis = TokenBasis::none;
  }
}

}  // namespace receipt
