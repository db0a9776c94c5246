#pragma once
// The built-in price table (US dollars) that every model call is priced from locally, so the
// monthly budget holds without waiting for the provider's bill.

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "receipt/row.hpp"

namespace receipt::prices {

// Dollars per 1,000,000 tokens.
struct TextRates {
  double input = 0;
  double cached_input = 0;
  double output = 0;
};

// Dollars per 1,000,000 tokens of each medium.
struct RealtimeRates {
  double text_input = 0;
  double cached_text = 0;
  double text_output = 0;
  double audio_input = 0;
  double cached_audio = 0;
  double audio_output = 0;
  double image_input = 0;
};

// Dollars per minute of audio.
struct TranscriptionRates {
  double per_minute = 0;
};

using Rates = std::variant<TextRates, RealtimeRates, TranscriptionRates>;

struct Price {
  std::string_view model;
  Rates rates;
  std::optional<std::string_view> checked;  // YYYY-MM-DD of the last check
  PriceBasis basis = PriceBasis::assumed;
};

extern const std::array<Price, 5> TABLE;

// The first table row named exactly `name`, or `name` as the row's model, a hyphen and a date
// (the character after the hyphen is a digit). None for an empty name.
const Price* find(std::string_view name);

// The default price of a row kind that has no fitting table row (basis fallback).
const Price& fallback(CallKind kind);

// Cost in US cents, four decimal places at most, never negative.
double cents(const Rates& rates, const Tokens& tokens, std::optional<double> seconds);
inline double cents(const Price& price, const Tokens& tokens, std::optional<double> seconds) {
  return cents(price.rates, tokens, seconds);
}

}  // namespace receipt::prices
