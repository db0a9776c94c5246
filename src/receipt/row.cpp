#include "receipt/row.hpp"

#include <algorithm>
#include <bit>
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
  // The half is added as 0 or 1 rather than chosen by a branch: whether a sum's fraction is
  // under a half is anybody's guess, and a guess missed costs more than the add.
  double scaled = x * 10'000.0;
  if (scaled < 0x1p52) {
    const double whole = static_cast<double>(static_cast<uint64_t>(scaled));
    scaled = whole + static_cast<double>(scaled - whole >= 0.5);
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

Addend::Addend(const Row& r) : row(r), bytes(content_bytes(r)) {
  size_t i = 0;
  each_token_field([&](std::string_view, auto member) {
    counts |= static_cast<uint32_t>(row.tokens.*member != 0) << i++;
  });
}

void Addend::add_tokens(Tokens& tokens) const {
  for (uint32_t left = counts; left != 0; left &= left - 1) {
    const auto member = kTokenFields[static_cast<size_t>(std::countr_zero(left))].member;
    tokens.*member = saturating_add(tokens.*member, row.tokens.*member);
  }
}

void Totals::add(const Row& row) {
  add(Addend(row));
}

// Adding the parts' sum is adding the parts one by one: either way the total stops at the
// largest value, and nowhere else.
void Totals::add(const Addend& a) {
  calls = saturating_add(calls, 1);
  if (!a.row.ok) failed = saturating_add(failed, 1);
  cents = round4(cents + a.row.cents);
  bytes = saturating_add(bytes, a.bytes);
  a.add_tokens(tokens);
}

// The money sums are rounded in a pass of their own: each rounding ends in a division whose
// result the next step waits for, and with only the sums in the pass the divisions of all the
// totals run side by side rather than each after the rest of its totals' work.
void add_to_each(std::span<Totals* const> totals, const Addend& a) {
  for (Totals* t : totals) t->cents = round4(t->cents + a.row.cents);
  for (Totals* t : totals) {
    t->calls = saturating_add(t->calls, 1);
    if (!a.row.ok) t->failed = saturating_add(t->failed, 1);
    t->bytes = saturating_add(t->bytes, a.bytes);
    a.add_tokens(t->tokens);
  }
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

// A JSON string as the JSON library writes one without escaping non-ASCII text, at `p`: the
// short escapes where JSON has them, \u00xx for the other control characters, every other byte
// as it is. The end of what was written, or null for text that is not UTF-8, which the library
// refuses to write as well.
char* write_text(char* p, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto bytes = [&](std::string_view b) {
    std::memcpy(p, b.data(), b.size());
    p += b.size();
  };
  *p++ = '"';
  size_t i = 0;
  while (i < s.size()) {
    while (s.size() - i >= 8 && plain_word(s.data() + i)) {
      std::memcpy(p, s.data() + i, 8);
      p += 8;
      i += 8;
    }
    // Fewer than 8 bytes left, or a word with a byte to look at: byte by byte up to that byte,
    // each written as it is found plain.
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      *p++ = static_cast<char>(c);
      ++i;
    }
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t len = utf8_sequence(s, i);
      if (len == 0) return nullptr;
      bytes(s.substr(i, len));
      i += len;
      continue;
    }
    switch (c) {
      case '"':
        bytes("\\\"");
        break;
      case '\\':
        bytes("\\\\");
        break;
      case '\b':
        bytes("\\b");
        break;
      case '\t':
        bytes("\\t");
        break;
      case '\n':
        bytes("\\n");
        break;
      case '\f':
        bytes("\\f");
        break;
      case '\r':
        bytes("\\r");
        break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        bytes(std::string_view(escaped, sizeof escaped));
      }
    }
    ++i;
  }
  *p++ = '"';
  return p;
}

// A piece of a line that is the same for every row of one enumeration value or one key: the key,
// its marks and the value's spelling, in a block of fixed size that is copied whole whatever the
// piece's length, its length in the block's last byte. A block is aligned to its size, so that
// one piece is one read of one cache line. The copy writes past the piece's end what the next
// piece writes over; line_room keeps room for that at the end of the line.
struct alignas(32) Piece {
  static constexpr size_t kBlock = 32;
  char text[kBlock] = {};

  constexpr size_t size() const { return static_cast<unsigned char>(text[kBlock - 1]); }
};

constexpr Piece make_piece(std::initializer_list<std::string_view> parts) {
  Piece piece;
  size_t size = 0;
  for (std::string_view part : parts)
    for (char c : part) piece.text[size++] = c;
  // At most one byte short of the block, which holds the length in its last byte.
  if (size >= Piece::kBlock) throw "a piece longer than its block";
  piece.text[Piece::kBlock - 1] = static_cast<char>(size);
  return piece;
}

// `before` "spelling" `after` for each value of E, by value; a value the table lacks takes the
// first entry's spelling, as `spelling` does.
template <class E>
constexpr auto spelled_pieces(std::string_view before, std::string_view after) {
  constexpr auto& table = models::json::kSpellings<E>;
  static_assert(models::json::indexed_by_value(table));
  std::array<Piece, table.size()> pieces{};
  for (size_t i = 0; i < table.size(); ++i)
    pieces[i] = make_piece({before, "\"", table[i].second, "\"", after});
  return pieces;
}

template <class E, size_t N>
const Piece& piece_of(const std::array<Piece, N>& pieces, E value) {
  const auto i = static_cast<size_t>(value);
  return pieces[i < N ? i : 0];
}

constexpr auto kTriggerPieces = spelled_pieces<Trigger>(",\"trigger\":", "");
constexpr auto kKindPieces = spelled_pieces<CallKind>(",\"kind\":", "");
constexpr auto kPartPieces = spelled_pieces<outbound::PartKind>("{\"type\":", ",\"count\":");
constexpr auto kBasisPieces = spelled_pieces<TokenBasis>(",\"basis\":", "");
constexpr auto kPricePieces = spelled_pieces<PriceBasis>(",\"price\":", "");
// "key": for each token count, and the same after a comma.
constexpr auto kTokenPieces = [] {
  std::array<std::array<Piece, 2>, kTokenFields.size()> pieces{};
  for (size_t i = 0; i < kTokenFields.size(); ++i) {
    pieces[i][0] = make_piece({"\"", kTokenFields[i].key, "\":"});
    pieces[i][1] = make_piece({",\"", kTokenFields[i].key, "\":"});
  }
  return pieces;
}();

// Counts are written eight digits at a time, the eight found together in one 64-bit word: the
// two halves of four digits are split in two, and those in two again, all lanes at once by
// multiplying with a reciprocal (exact for lanes of the sizes they have). The word holds the
// digit values, first digit in the lowest byte, as the bytes are laid out in memory.
uint64_t digit_values(uint32_t n) {  // n < 10^8
  const uint64_t fours = (n / 10'000) | (static_cast<uint64_t>(n % 10'000) << 32);
  const uint64_t hundreds = ((fours * 10'486) >> 20) & 0x0000'007F'0000'007Full;
  const uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
  const uint64_t tens = ((twos * 103) >> 10) & 0x000F'000F'000F'000Full;
  return tens | ((twos - tens * 10) << 8);
}

constexpr uint64_t kZeros = 0x3030'3030'3030'3030ull;  // '0' in every byte

// The digits of 0 < n < 10^8 at p, leading zeros left out; eight bytes are written, those past
// the digits to be written over by what follows (line_room leaves room at the end). The end of
// the digits.
char* leading_digits(char* p, uint32_t n) {
  const uint64_t values = digit_values(n);
  const int zeros = std::countr_zero(values) / 8;  // leading zero digits: low bytes of value 0
  const uint64_t text = (values + kZeros) >> (8 * zeros);
  std::memcpy(p, &text, 8);
  return p + 8 - zeros;
}

// The eight digits of n < 10^8, leading zeros included, at p.
void eight_digits(char* p, uint32_t n) {
  const uint64_t text = digit_values(n) + kZeros;
  std::memcpy(p, &text, 8);
}

// The digits of n at p, as std::to_chars writes them. From eight to twenty bytes are written,
// those past the digits to be written over by what follows. The end of the digits.
char* write_count(char* p, uint64_t n) {
  constexpr uint64_t kBlock = 100'000'000;
  if (n == 0) {
    *p = '0';
    return p + 1;
  }
  if (n < kBlock) return leading_digits(p, static_cast<uint32_t>(n));
  if (n < kBlock * kBlock) {
    p = leading_digits(p, static_cast<uint32_t>(n / kBlock));
  } else {
    p = leading_digits(p, static_cast<uint32_t>(n / (kBlock * kBlock)));
    eight_digits(p, static_cast<uint32_t>(n / kBlock % kBlock));
    p += 8;
  }
  eight_digits(p, static_cast<uint32_t>(n % kBlock));
  return p + 8;
}

// The line is written through a cursor into room made for its longest form (see line_room), so
// that no piece of it checks or grows the buffer. The cursor is a local of the one function that
// writes the line and its position never leaves it by address: the position stays in a register
// rather than being stored and loaded again around every byte written, which the compiler must
// otherwise do since a byte written may be any object.
struct Cursor {
  char* p;

  template <size_t N>
  void lit(const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    p += N - 1;
  }
  void piece(const Piece& piece) {
    std::memcpy(p, piece.text, Piece::kBlock);
    p += piece.size();
  }
  void put(char c) { *p++ = c; }
  void count(uint64_t n) {
    if (n < 10) return put(static_cast<char>('0' + n));  // most counts of parts and veils
    p = write_count(p, n);
  }
  void fraction(double x) { p = write_fraction(p, x); }
  bool text(std::string_view s) {
    char* end = write_text(p, s);
    if (end == nullptr) return false;
    p = end;
    return true;
  }
};

// The most bytes a row's line can take: its keys and marks, every number at its longest (20
// digits for a count, 64 for a fraction) and every text byte escaped to six; and the block that
// the last piece copies.
size_t line_room(const Row& row) {
  const auto text = [](const std::optional<std::string>& t) { return t ? t->size() * 6 + 2 : 0; };
  size_t room = 1'024 + Piece::kBlock + row.content.size() * 128 + (row.host.size() * 6 + 2);
  return room + text(row.via) + text(row.model) + text(row.job);
}

// The end of the line written at `out`, or null when the row cannot be written.
char* write_row_line(char* out, const Row& row) {
  Cursor w{out};
  w.lit("{\"at\":");
  w.count(row.at);
  w.piece(piece_of(kTriggerPieces, row.trigger));
  if (row.via) {
    w.lit(",\"via\":");
    if (!w.text(*row.via)) return nullptr;
  }
  w.lit(",\"host\":");
  if (!w.text(row.host)) return nullptr;
  w.piece(piece_of(kKindPieces, row.kind));
  if (row.model) {
    w.lit(",\"model\":");
    if (!w.text(*row.model)) return nullptr;
  }
  w.lit(",\"content\":[");
  for (size_t i = 0; i < row.content.size(); ++i) {
    const outbound::Part& part = row.content[i];
    if (i != 0) w.put(',');
    w.piece(piece_of(kPartPieces, part.type));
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
  size_t written = 0;
  [&]<size_t... I>(std::index_sequence<I...>) {
    const auto one = [&](size_t i, uint64_t n) {
      if (n == 0) return;
      w.piece(kTokenPieces[i][written != 0]);
      ++written;
      w.count(n);
    };
    (one(I, row.tokens.*kTokenFields[I].member), ...);
  }
  (std::make_index_sequence<kTokenFields.size()>{});
  w.put('}');
  if (row.seconds) {
    w.lit(",\"seconds\":");
    w.fraction(*row.seconds);
  }
  w.lit(",\"cents\":");
  w.fraction(row.cents);
  w.piece(piece_of(kBasisPieces, row.basis));
  if (row.price) w.piece(piece_of(kPricePieces, *row.price));
  if (row.ok) {
    w.lit(",\"ok\":true");
  } else {
    w.lit(",\"ok\":false");
  }
  if (row.job) {
    w.lit(",\"job\":");
    if (!w.text(*row.job)) return nullptr;
  }
  w.lit("}\n");
  return w.p;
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
    const char* end = write_row_line(buffer + start, row);
    ok = end != nullptr;
    return ok ? static_cast<size_t>(end - buffer) : start;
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
