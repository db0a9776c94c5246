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
  // std::round of a positive value without the library call (every row's sums go through here):
  // below 2^52 the whole part fits an integer and the fraction left over is exact; from 2^52 on
  // every value is whole already.
  double scaled = x * 10'000.0;
  if (scaled < 0x1p52) {
    const double whole = static_cast<double>(static_cast<uint64_t>(scaled));
    scaled = scaled - whole >= 0.5 ? whole + 1 : whole;
  }
  const double r = scaled / 10'000.0;
  return std::isfinite(r) && r > 0 ? r : 0;
}

Tokens Tokens::from_usage(const models::json::Value& usage) {
  return tokens_from_usage(usage);
}
Tokens Tokens::from_usage(const models::json::Sorted& usage) {
  return tokens_from_usage(usage);
}

void Tokens::add(const Tokens& other) {
  each_token_field([&](std::string_view, auto member) {
    this->*member = saturating_add(this->*member, other.*member);
  });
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
  void count(uint64_t n) {
    if (n < 10) return put(static_cast<char>('0' + n));  // most counts of parts and veils
    p = std::to_chars(p, p + 20, n).ptr;
  }
  void fraction(double x) { p = write_fraction(p, x); }
  template <class E>
  void spelled(E value) {
    put('"');
    bytes(spelling(value));
    put('"');
  }
  bool text(std::string_view s);
};

// Whether none of the 8 bytes at `at` is a control character, a quote, a backslash or a byte of
// 0x80 and above, so that all of them are written as they are. `below` is the usual test for a
// byte under a bound, exact for the word as a whole: under 0x20 in the word itself, under 1 (a
// zero byte) in the word xor-ed with each of the two marks.
bool plain_word(const char* at) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  uint64_t w;
  std::memcpy(&w, at, sizeof w);
  const auto below = [&](uint64_t v, uint64_t n) { return (v - kOnes * n) & ~v & kHigh; };
  return ((w & kHigh) | below(w, 0x20) | below(w ^ (kOnes * '"'), 1) |
          below(w ^ (kOnes * '\\'), 1)) == 0;
}

// A JSON string as the JSON library writes one without escaping non-ASCII text: the short
// escapes where JSON has them, \u00xx for the other control characters, every other byte as it
// is. False for text that is not UTF-8, which the library refuses to write as well.
bool Cursor::text(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  size_t i = 0;
  while (i < s.size()) {
    while (s.size() - i >= 8 && plain_word(s.data() + i)) {
      std::memcpy(p, s.data() + i, 8);
      p += 8;
      i += 8;
    }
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
  each_token_field([&](std::string_view key, auto member) {
    const uint64_t n = row.tokens.*member;
    if (n == 0) return;
    if (!first) w.put(',');
    first = false;
    w.put('"');
    w.bytes(key);
    w.lit("\":");
    w.count(n);
  });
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

char* write_fraction(char* out, double x) {
  if (!std::isfinite(x)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  // Money is kept to four decimal places (see round4), so a row's cents, and most of its
  // seconds, are a whole number of ten-thousandths, mostly below 100. The library's shortest
  // digits for such a value are its ten-thousandths with the trailing zeros left out, which are
  // written here without its search for them; the row tests hold the two to the same text over
  // that whole range. Every other value takes the library's formatter.
  if (!std::signbit(x) && x < 100.0) {
    const auto m = static_cast<uint32_t>(x * 10'000.0 + 0.5);
    if (static_cast<double>(m) / 10'000.0 == x) {
      out = std::to_chars(out, out + 2, m / 10'000).ptr;
      *out++ = '.';
      uint32_t rest = m % 10'000;
      if (rest == 0) {
        *out++ = '0';
        return out;
      }
      char digits[4];
      for (int i = 3; i >= 0; --i, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
      size_t n = 4;
      while (digits[n - 1] == '0') --n;
      std::memcpy(out, digits, n);
      return out + n;
    }
  }
  return nlohmann::detail::to_chars(out, out + 64, x);
}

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
