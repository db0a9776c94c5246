#include "receipt/row.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "models/text.hpp"

namespace receipt {

namespace json = models::json;
using json::Value;

namespace {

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
    v = json::member(*v, key);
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
  return json::write(tokens);
}

Value to_json(const outbound::Part& part) {
  return json::write(part);
}

Value to_json(const Row& row) {
  return json::write(row);
}

Value to_json(const Totals& totals) {
  return json::write(totals);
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
