#include "receipt/row.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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

uint64_t content_bytes(const Row& row) {
  uint64_t sum = 0;
  for (const auto& part : row.content) sum = saturating_add(sum, part.bytes);
  return sum;
}

void Totals::add(const Row& row) {
  add(row, content_bytes(row));
}

// Adding the parts' sum is adding the parts one by one: either way the total stops at the
// largest value, and nowhere else.
void Totals::add(const Row& row, uint64_t row_bytes) {
  calls = saturating_add(calls, 1);
  if (!row.ok) failed = saturating_add(failed, 1);
  cents = round4(cents + row.cents);
  bytes = saturating_add(bytes, row_bytes);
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

namespace {

// The month-file line is written straight into its bytes: every model call appends one, so the
// JSON tree that `to_json` builds (and its ninety allocations) is left out. The bytes are the ones
// that dumping `to_json(row)` compactly gives; the row tests hold the two to the same lines.

// The length of the well-formed UTF-8 sequence that starts at s[i] (a byte of 0x80 or above), or
// 0 when none does: no overlong forms, no surrogates, nothing past U+10FFFF.
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return len;
}

// The line is written through a cursor into room made for its longest form (see line_room), so
// that no piece of it checks or grows the buffer.
struct Cursor {
  char* p;

  template <size_t N>
  void lit(const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    p += N - 1;
  }
  void bytes(std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void put(char c) { *p++ = c; }
  void count(uint64_t n) { p = std::to_chars(p, p + 20, n).ptr; }
  // A number with a fraction as the JSON library dumps it (its own shortest digits, "1.0" for a
  // whole number, null for what is not finite): taking its formatter keeps every digit the same.
  void fraction(double x) {
    if (!std::isfinite(x)) return lit("null");
    p = nlohmann::detail::to_chars(p, p + 64, x);
  }
  template <class E>
  void spelled(E value) {
    put('"');
    bytes(spelling(value));
    put('"');
  }
  bool text(std::string_view s);
};

// A JSON string as the JSON library writes one without escaping non-ASCII text: the short
// escapes where JSON has them, \u00xx for the other control characters, every other byte as it
// is. False for text that is not UTF-8, which the library refuses to write as well.
bool Cursor::text(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t plain = i;
    while (plain < s.size()) {
      const auto c = static_cast<unsigned char>(s[plain]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++plain;
    }
    bytes(s.substr(i, plain - i));
    i = plain;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t len = utf8_sequence(s, i);
      if (len == 0) return false;
      bytes(s.substr(i, len));
      i += len;
      continue;
    }
    switch (c) {
      case '"':
        lit("\\\"");
        break;
      case '\\':
        lit("\\\\");
        break;
      case '\b':
        lit("\\b");
        break;
      case '\t':
        lit("\\t");
        break;
      case '\n':
        lit("\\n");
        break;
      case '\f':
        lit("\\f");
        break;
      case '\r':
        lit("\\r");
        break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        bytes(std::string_view(escaped, sizeof escaped));
      }
    }
    ++i;
  }
  put('"');
  return true;
}

// The most bytes a row's line can take: its keys and marks, every number at its longest (20
// digits for a count, 64 for a fraction) and every text byte escaped to six.
size_t line_room(const Row& row) {
  const auto text = [](const std::optional<std::string>& t) { return t ? t->size() * 6 + 2 : 0; };
  size_t room = 1'024 + row.content.size() * 128 + (row.host.size() * 6 + 2);
  return room + text(row.via) + text(row.model) + text(row.job);
}

bool write_row_line(Cursor& w, const Row& row) {
  w.lit("{\"at\":");
  w.count(row.at);
  w.lit(",\"trigger\":");
  w.spelled(row.trigger);
  if (row.via) {
    w.lit(",\"via\":");
    if (!w.text(*row.via)) return false;
  }
  w.lit(",\"host\":");
  if (!w.text(row.host)) return false;
  w.lit(",\"kind\":");
  w.spelled(row.kind);
  if (row.model) {
    w.lit(",\"model\":");
    if (!w.text(*row.model)) return false;
  }
  w.lit(",\"content\":[");
  for (size_t i = 0; i < row.content.size(); ++i) {
    const outbound::Part& part = row.content[i];
    if (i != 0) w.put(',');
    w.lit("{\"type\":");
    w.spelled(part.type);
    w.lit(",\"count\":");
    w.count(part.count);
    if (part.bytes != 0) {
      w.lit(",\"bytes\":");
      w.count(part.bytes);
    }
    if (part.tokens != 0) {
      w.lit(",\"tokens\":");
      w.count(part.tokens);
    }
    w.put('}');
  }
  w.put(']');
  if (row.veils) {
    w.lit(",\"veils\":");
    w.count(*row.veils);
  }
  w.lit(",\"tokens\":{");
  bool first = true;
  for (const auto& f : kTokenFields) {
    const uint64_t n = row.tokens.*f.member;
    if (n == 0) continue;
    if (!first) w.put(',');
    first = false;
    w.put('"');
    w.bytes(f.key);
    w.lit("\":");
    w.count(n);
  }
  w.put('}');
  if (row.seconds) {
    w.lit(",\"seconds\":");
    w.fraction(*row.seconds);
  }
  w.lit(",\"cents\":");
  w.fraction(row.cents);
  w.lit(",\"basis\":");
  w.spelled(row.basis);
  if (row.price) {
    w.lit(",\"price\":");
    w.spelled(*row.price);
  }
  if (row.ok) {
    w.lit(",\"ok\":true");
  } else {
    w.lit(",\"ok\":false");
  }
  if (row.job) {
    w.lit(",\"job\":");
    if (!w.text(*row.job)) return false;
  }
  w.lit("}\n");
  return true;
}

}  // namespace

bool append_row_line(std::string& out, const Row& row) {
  const size_t start = out.size();
  bool ok = true;
  out.resize_and_overwrite(start + line_room(row), [&](char* buffer, size_t) {
    Cursor w{buffer + start};
    ok = write_row_line(w, row);
    return ok ? static_cast<size_t>(w.p - buffer) : start;
  });
  return ok;
}

std::optional<std::string> row_line(const Row& row) {
  std::string line;
  line.reserve(512);
  if (!append_row_line(line, row)) return std::nullopt;
  return line;
}

}  // namespace receipt
