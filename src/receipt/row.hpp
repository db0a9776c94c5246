#pragma once
// One ledger row per outbound call, and the running totals of a set of rows.
//
// A row is one line of a month file: a compact JSON object with its keys in declared order,
// optional members left out when absent, zero token counts left out, then a line feed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/codec.hpp"

namespace receipt {

// Who asked for the call.
enum class Trigger : uint8_t { app, voice, job, routine, dictation, helper, memory, connector };
// What kind of call it was.
enum class CallKind : uint8_t {
  responses,
  transcription,
  voice_session,
  voice_turn,
  connector,
  web_read
};
// How the counts behind a row's cents were known.
enum class TokenBasis : uint8_t { usage, size, none };
// Which kind of price a row was priced at.
enum class PriceBasis : uint8_t { checked, assumed, fallback };

inline constexpr size_t kTriggerCount = 8;

constexpr models::json::EnumTable<Trigger, kTriggerCount> spellings(Trigger) {
  return {{{Trigger::app, "app"},
           {Trigger::voice, "voice"},
           {Trigger::job, "job"},
           {Trigger::routine, "routine"},
           {Trigger::dictation, "dictation"},
           {Trigger::helper, "helper"},
           {Trigger::memory, "memory"},
           {Trigger::connector, "connector"}}};
}
constexpr models::json::EnumTable<CallKind, 6> spellings(CallKind) {
  return {{{CallKind::responses, "responses"},
           {CallKind::transcription, "transcription"},
           {CallKind::voice_session, "voice-session"},
           {CallKind::voice_turn, "voice-turn"},
           {CallKind::connector, "connector"},
           {CallKind::web_read, "web-read"}}};
}
constexpr models::json::EnumTable<TokenBasis, 3> spellings(TokenBasis) {
  return {{{TokenBasis::usage, "usage"}, {TokenBasis::size, "size"}, {TokenBasis::none, "none"}}};
}
constexpr models::json::EnumTable<PriceBasis, 3> spellings(PriceBasis) {
  return {{{PriceBasis::checked, "checked"},
           {PriceBasis::assumed, "assumed"},
           {PriceBasis::fallback, "fallback"}}};
}

// `spelling(x)` names any of the receipt's enumerations by its table.
using models::json::spelling;

namespace outbound {

// The shares of a request body, in the order a row lists them.
enum class PartKind : uint8_t { instructions, text, image, audio, file, reasoning, data };
inline constexpr size_t kPartKinds = 7;

constexpr models::json::EnumTable<PartKind, kPartKinds> spellings(PartKind) {
  return {{{PartKind::instructions, "instructions"},
           {PartKind::text, "text"},
           {PartKind::image, "image"},
           {PartKind::audio, "audio"},
           {PartKind::file, "file"},
           {PartKind::reasoning, "reasoning"},
           {PartKind::data, "data"}}};
}

// One measured share of a request body.
struct Part {
  PartKind type = PartKind::data;
  uint32_t count = 0;
  uint64_t bytes = 0;
  uint64_t tokens = 0;

  bool operator==(const Part&) const = default;
};

// Type and count always; zero bytes and tokens left out.
constexpr auto fields(models::json::Of<Part>) {
  namespace json = models::json;
  std::tuple members{
      json::required("type", &Part::type),
      json::required("count", &Part::count),
      json::defaulted("bytes", &Part::bytes).omit_empty(),
      json::defaulted("tokens", &Part::tokens).omit_empty(),
  };
  return json::record<Part>(json::UnknownKeys::skip, members);
}

}  // namespace outbound

// Token counts reported by a reply (or estimated); all zero when nothing is known.
struct Tokens {
  uint64_t input = 0;
  uint64_t cached_input = 0;
  uint64_t output = 0;
  uint64_t reasoning = 0;
  uint64_t text_input = 0;
  uint64_t audio_input = 0;
  uint64_t image_input = 0;
  uint64_t cached_text = 0;
  uint64_t cached_audio = 0;
  uint64_t text_output = 0;
  uint64_t audio_output = 0;

  // Reads a reply's usage object, in both the Responses and the realtime/transcription forms.
  static Tokens from_usage(const models::json::Value& usage);
  static Tokens from_usage(const models::json::Sorted& usage);

  // Field-wise sum that stops at the largest 64-bit value.
  void add(const Tokens& other);
  bool is_zero() const { return *this == Tokens{}; }

  bool operator==(const Tokens&) const = default;
};

// The token counts in declared order, with their JSON keys, so that writing, reading and adding
// never list the eleven fields by hand more than once.
struct TokenField {
  std::string_view key;
  uint64_t Tokens::*member;
};
inline constexpr std::array<TokenField, 11> kTokenFields{{
    {"input", &Tokens::input},
    {"cachedInput", &Tokens::cached_input},
    {"output", &Tokens::output},
    {"reasoning", &Tokens::reasoning},
    {"textInput", &Tokens::text_input},
    {"audioInput", &Tokens::audio_input},
    {"imageInput", &Tokens::image_input},
    {"cachedText", &Tokens::cached_text},
    {"cachedAudio", &Tokens::cached_audio},
    {"textOutput", &Tokens::text_output},
    {"audioOutput", &Tokens::audio_output},
}};

// Calls f(key, member) for each of `kTokenFields` in its order, spelled out call by call rather
// than looped over, so that each member is a fixed offset where the calls are inlined.
template <class F>
constexpr void each_token_field(F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (f(kTokenFields[I].key, kTokenFields[I].member), ...);
  }
  (std::make_index_sequence<kTokenFields.size()>{});
}

// Every count may be left out (it is then zero) and a zero count is never written; the members
// are the ones `kTokenFields` lists, in its order.
constexpr auto fields(models::json::Of<Tokens>) {
  namespace json = models::json;
  constexpr auto listed = []<size_t... I>(std::index_sequence<I...>) {
    return std::tuple{json::defaulted(kTokenFields[I].key, kTokenFields[I].member).omit_empty()...};
  };
  return json::record<Tokens>(json::UnknownKeys::skip,
                              listed(std::make_index_sequence<kTokenFields.size()>{}));
}

struct Row {
  uint64_t at = 0;
  Trigger trigger = Trigger::app;
  std::optional<std::string> via;
  std::string host;
  CallKind kind = CallKind::responses;
  std::optional<std::string> model;
  std::vector<outbound::Part> content;
  std::optional<uint32_t> veils;
  Tokens tokens;
  std::optional<double> seconds;
  double cents = 0;
  TokenBasis basis = TokenBasis::none;
  std::optional<PriceBasis> price;
  bool ok = true;
  std::optional<std::string> job;

  // Sets cents, price and basis from the price table; `from_size` marks counts estimated from the
  // request size rather than reported by the reply.
  void apply_price(bool from_size);

  bool operator==(const Row&) const = default;
};

// The month-file line, keys in this order. `parse_row_line` reads the same form without this
// table (see row_reader.cpp); the two are kept in step by the row tests.
constexpr auto fields(models::json::Of<Row>) {
  namespace json = models::json;
  using R = Row;
  std::tuple members{
      json::required("at", &R::at),
      json::required("trigger", &R::trigger),
      json::optional("via", &R::via),
      json::required("host", &R::host),
      json::required("kind", &R::kind),
      json::optional("model", &R::model),
      json::defaulted("content", &R::content),
      json::optional("veils", &R::veils),
      json::defaulted("tokens", &R::tokens),
      json::optional("seconds", &R::seconds),
      json::required("cents", &R::cents),
      json::required("basis", &R::basis),
      json::optional("price", &R::price),
      json::required("ok", &R::ok),
      json::optional("job", &R::job),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The sum of a row's content bytes, stopping at the largest 64-bit value.
uint64_t content_bytes(const Row& row);

// A row as it is added to totals, with what each addition of it needs found once, for a row that
// is added to several: its content bytes and which of its token counts are not zero (a count of
// zero leaves a sum as it is).
struct Addend {
  explicit Addend(const Row& row);

  const Row& row;
  uint64_t bytes = 0;
  uint32_t counts = 0;  // bit i: the count of kTokenFields[i] is not zero

  // Adds the row's token counts to `tokens`, as Tokens::add does.
  void add_tokens(Tokens& tokens) const;
};

// Running totals of a set of rows.
struct Totals {
  uint64_t calls = 0;
  uint64_t failed = 0;
  double cents = 0;
  uint64_t bytes = 0;
  Tokens tokens;

  void add(const Row& row);
  void add(const Addend& row);

  bool operator==(const Totals&) const = default;
};

// Adds one row to each of `totals`, as add does to each in turn.
void add_to_each(std::span<Totals* const> totals, const Addend& row);

constexpr auto fields(models::json::Of<Totals>) {
  namespace json = models::json;
  using R = Totals;
  std::tuple members{
      json::required("calls", &R::calls),
      json::required("failed", &R::failed),  // calls that did not succeed
      json::required("cents", &R::cents),
      json::required("bytes", &R::bytes),
      json::required("tokens", &R::tokens),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// Money sums keep four decimal places and are never negative: x rounded to 1/10,000 (halves away
// from zero) when x is finite and above 0, otherwise 0.
double round4(double x);

uint64_t saturating_add(uint64_t a, uint64_t b);

// A model id a row may name: 1 to 64 bytes, each an ASCII letter or digit or one of "-.:_".
bool is_model_id(std::string_view s);

// JSON forms, keys in declared order.
models::json::Value to_json(const Tokens& tokens);
models::json::Value to_json(const outbound::Part& part);
models::json::Value to_json(const Row& row);
models::json::Value to_json(const Totals& totals);

// A number with a fraction as a row's line writes it, the way the JSON library dumps it (its
// shortest digits, "1.0" for a whole number, "null" for what is not finite), at `out`, which has
// room for 64 bytes; the end of what was written.
char* write_fraction(char* out, double x);

// The month-file line of a row, line feed included; none when the row cannot be written
// (a text that is not UTF-8), in which case it is never stored.
std::optional<std::string> row_line(const Row& row);
// The same line appended to `out`; false, and `out` as it was, when the row cannot be written.
bool append_row_line(std::string& out, const Row& row);

}  // namespace receipt
