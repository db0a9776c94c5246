#include "receipt/row.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "models/text.hpp"

namespace receipt {

namespace {

using models::json::Value;

using models::json::EnumTable;

// Each table lists its values in declaration order, so that a spelling is found by index.
constexpr EnumTable<Trigger, 8> kTriggers{{
    {Trigger::app, "app"},
    {Trigger::voice, "voice"},
    {Trigger::job, "job"},
    {Trigger::routine, "routine"},
    {Trigger::dictation, "dictation"},
    {Trigger::helper, "helper"},
    {Trigger::memory, "memory"},
    {Trigger::connector, "connector"},
}};
constexpr EnumTable<CallKind, 6> kKinds{{
    {CallKind::responses, "responses"},
    {CallKind::transcription, "transcription"},
    {CallKind::voice_session, "voice-session"},
    {CallKind::voice_turn, "voice-turn"},
    {CallKind::connector, "connector"},
    {CallKind::web_read, "web-read"},
}};
constexpr EnumTable<TokenBasis, 3> kTokenBases{{
    {TokenBasis::usage, "usage"},
    {TokenBasis::size, "size"},
    {TokenBasis::none, "none"},
}};
constexpr EnumTable<PriceBasis, 3> kPriceBases{{
    {PriceBasis::checked, "checked"},
    {PriceBasis::assumed, "assumed"},
    {PriceBasis::fallback, "fallback"},
}};
constexpr EnumTable<outbound::PartKind, 7> kPartKindNames{{
    {outbound::PartKind::instructions, "instructions"},
    {outbound::PartKind::text, "text"},
    {outbound::PartKind::image, "image"},
    {outbound::PartKind::audio, "audio"},
    {outbound::PartKind::file, "file"},
    {outbound::PartKind::reasoning, "reasoning"},
    {outbound::PartKind::data, "data"},
}};
static_assert(models::json::indexed_by_value(kTriggers) && models::json::indexed_by_value(kKinds) &&
              models::json::indexed_by_value(kTokenBases) &&
              models::json::indexed_by_value(kPriceBases) &&
              models::json::indexed_by_value(kPartKindNames));

template <class E, size_t N>
std::string_view spelling_in(const EnumTable<E, N>& table, E value) {
  return table[static_cast<size_t>(value)].second;
}

template <class J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end()) return nullptr;
  return &*it;
}

// A usage count: only a JSON number written as a non-negative integer counts, capped at 2^32 - 1.
template <class J>
uint64_t usage_count(const J* v) {
  if (v == nullptr || !v->is_number_unsigned()) return 0;
  const uint64_t n = v->template get<uint64_t>();
  return std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max());
}

template <class J>
uint64_t usage_at(const J& u, std::initializer_list<std::string_view> path) {
  const J* v = &u;
  for (std::string_view key : path) {
    v = member(*v, key);
    if (v == nullptr) return 0;
  }
  return usage_count(v);
}

template <class J>
Tokens tokens_from_usage(const J& u) {
  Tokens t;
  if (!u.is_object()) return t;
  t.input = usage_at(u, {"input_tokens"});
  t.output = usage_at(u, {"output_tokens"});
  t.cached_input = std::max(usage_at(u, {"input_tokens_details", "cached_tokens"}),
                            usage_at(u, {"input_token_details", "cached_tokens"}));
  t.reasoning = usage_at(u, {"output_tokens_details", "reasoning_tokens"});
  t.text_input = usage_at(u, {"input_token_details", "text_tokens"});
  t.audio_input = usage_at(u, {"input_token_details", "audio_tokens"});
  t.image_input = usage_at(u, {"input_token_details", "image_tokens"});
  t.cached_text = usage_at(u, {"input_token_details", "cached_tokens_details", "text_tokens"});
  t.cached_audio = usage_at(u, {"input_token_details", "cached_tokens_details", "audio_tokens"});
  t.text_output = usage_at(u, {"output_token_details", "text_tokens"});
  t.audio_output = usage_at(u, {"output_token_details", "audio_tokens"});
  return t;
}

}  // namespace

std::string_view spelling(Trigger t) {
  return spelling_in(kTriggers, t);
}
std::string_view spelling(CallKind k) {
  return spelling_in(kKinds, k);
}
std::string_view spelling(TokenBasis b) {
  return spelling_in(kTokenBases, b);
}
std::string_view spelling(PriceBasis b) {
  return spelling_in(kPriceBases, b);
}
std::optional<Trigger> trigger_named(std::string_view s) {
  return models::json::enum_value(kTriggers, s);
}
std::optional<CallKind> call_kind_named(std::string_view s) {
  return models::json::enum_value(kKinds, s);
}
std::optional<TokenBasis> token_basis_named(std::string_view s) {
  return models::json::enum_value(kTokenBases, s);
}
std::optional<PriceBasis> price_basis_named(std::string_view s) {
  return models::json::enum_value(kPriceBases, s);
}

namespace outbound {
std::string_view spelling(PartKind k) {
  return spelling_in(kPartKindNames, k);
}
std::optional<PartKind> part_kind_named(std::string_view s) {
  return models::json::enum_value(kPartKindNames, s);
}
}  // namespace outbound

uint64_t saturating_add(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

bool is_model_id(std::string_view s) {
  return models::text::is_ascii_identifier(s, "-.:_", 1, 64);
}

double round4(double x) {
  if (!std::isfinite(x) || x <= 0) return 0;
  const double r = std::round(x * 10'000.0) / 10'000.0;
  return std::isfinite(r) && r > 0 ? r : 0;
}

Tokens Tokens::from_usage(const models::json::Value& usage) {
  return tokens_from_usage(usage);
}
Tokens Tokens::from_usage(const models::json::Sorted& usage) {
  return tokens_from_usage(usage);
}

void Tokens::add(const Tokens& other) {
  for (const auto& f : kTokenFields)
    this->*f.member = saturating_add(this->*f.member, other.*f.member);
}

void Totals::add(const Row& row) {
  calls = saturating_add(calls, 1);
  if (!row.ok) failed = saturating_add(failed, 1);
  cents = round4(cents + row.cents);
  for (const auto& part : row.content) bytes = saturating_add(bytes, part.bytes);
  tokens.add(row.tokens);
}

Value to_json(const Tokens& tokens) {
  Value o = Value::object();
  for (const auto& f : kTokenFields) {
    if (tokens.*f.member != 0) o[std::string(f.key)] = tokens.*f.member;
  }
  return o;
}

Value to_json(const outbound::Part& part) {
  Value o = Value::object();
  o["type"] = outbound::spelling(part.type);
  o["count"] = part.count;
  if (part.bytes != 0) o["bytes"] = part.bytes;
  if (part.tokens != 0) o["tokens"] = part.tokens;
  return o;
}

Value to_json(const Row& row) {
  Value o = Value::object();
  o["at"] = row.at;
  o["trigger"] = spelling(row.trigger);
  if (row.via) o["via"] = *row.via;
  o["host"] = row.host;
  o["kind"] = spelling(row.kind);
  if (row.model) o["model"] = *row.model;
  Value content = Value::array();
  for (const auto& part : row.content) content.push_back(to_json(part));
  o["content"] = std::move(content);
  if (row.veils) o["veils"] = *row.veils;
  o["tokens"] = to_json(row.tokens);
  if (row.seconds) o["seconds"] = *row.seconds;
  o["cents"] = row.cents;
  o["basis"] = spelling(row.basis);
  if (row.price) o["price"] = spelling(*row.price);
  o["ok"] = row.ok;
  if (row.job) o["job"] = *row.job;
  return o;
}

Value to_json(const Totals& totals) {
  Value o = Value::object();
  o["calls"] = totals.calls;
  o["failed"] = totals.failed;
  o["cents"] = totals.cents;
  o["bytes"] = totals.bytes;
  o["tokens"] = to_json(totals.tokens);
  return o;
}

std::optional<std::string> row_line(const Row& row) {
  try {
    // The strict error handler refuses text that is not UTF-8 instead of writing a line that
    // the reader would have to skip.
    std::string line = to_json(row).dump(-1, ' ', false, Value::error_handler_t::strict);
    line += '\n';
    return line;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace receipt
