#include "store/compact_json.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace store::compact {

namespace {

// What a byte needs when written inside a string.
enum Class : uint8_t {
  kPlain,    // copied
  kEscape,   // a short escape: \b \t \n \f \r \" \\ ...
  kControl,  // ... or \u00XX
  kLead,     // starts a multi-byte UTF-8 sequence (checked)
};

constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kControl;
  for (int c : {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x22, 0x5C}) table[c] = kEscape;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kLead;
  return table;
}();

char short_escape(unsigned char c) {
  switch (c) {
    case 0x08:
      return 'b';
    case 0x09:
      return 't';
    case 0x0A:
      return 'n';
    case 0x0C:
      return 'f';
    case 0x0D:
      return 'r';
    default:
      return static_cast<char>(c);  // the quotation mark and the backslash stand for themselves
  }
}

// The length of the well-formed UTF-8 sequence starting at `s[0]`, or 0.
size_t sequence_length(const unsigned char* s, size_t left) {
  const unsigned char c = s[0];
  auto tail = [&](size_t i) { return i < left && (s[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 2) return 0;
    const unsigned char c1 = s[1];
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // a surrogate
    return tail(1) && tail(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 2) return 0;
    const unsigned char c1 = s[1];
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // beyond U+10FFFF
    return tail(1) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// Whether any of the eight bytes of `word` is a control character, a quotation mark, a backslash
// or not ASCII: the bytes that a string's writer and reader must look at one by one.
bool needs_care(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  return (control | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) |
          (word & kHigh)) != 0;
}

// The length of the leading run of bytes that need no care.
size_t plain_run(const char* s, size_t n) {
  size_t i = 0;
  while (n - i >= 8) {
    uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (needs_care(word)) break;
    i += 8;
  }
  while (i < n && kClasses[static_cast<unsigned char>(s[i])] == kPlain) ++i;
  return i;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the writer never uses capitals
}

}  // namespace

bool append_string(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < n) {
    const uint8_t cls = kClasses[s[i]];
    if (cls == kPlain) {
      i += plain_run(text.data() + i, n - i);
      continue;
    }
    if (cls == kLead) {
      const size_t length = sequence_length(s + i, n - i);
      if (length == 0) return false;
      i += length;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (cls == kEscape) {
      const char escaped[2] = {'\\', short_escape(s[i])};
      out.append(escaped, 2);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[s[i] >> 4], kHex[s[i] & 0xF]};
      out.append(escaped, 6);
    }
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
  return true;
}

bool append_value(std::string& out, const mj::Value& value) {
  try {
    out += value.dump(-1, ' ', false, mj::Value::error_handler_t::strict);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool read_string(Cursor& in, std::string& out) {
  if (!in.eat('"')) return false;
  out.clear();
  const char* run = in.at;
  while (in.at != in.end) {
    const auto c = static_cast<unsigned char>(*in.at);
    if (c >= 0x80) {  // copied as it is; writing it again checks it
      ++in.at;
      continue;
    }
    if (c == '"') {
      out.append(run, in.at);
      ++in.at;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      in.at += std::max<size_t>(1, plain_run(in.at, static_cast<size_t>(in.end - in.at)));
      continue;
    }
    out.append(run, in.at);
    if (in.end - in.at < 2) return false;
    const char kind = in.at[1];
    in.at += 2;
    switch (kind) {
      case '"':
      case '\\':
        out += kind;
        break;
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case 'u': {
        // Only the control characters are written this way.
        if (in.end - in.at < 4 || in.at[0] != '0' || in.at[1] != '0') return false;
        const int high = hex_digit(in.at[2]), low = hex_digit(in.at[3]);
        if (high < 0 || high > 1 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        in.at += 4;
        break;
      }
      default:
        return false;
    }
    run = in.at;
  }
  return false;
}

bool read_unsigned(Cursor& in, uint64_t& out) {
  auto [end, error] = std::from_chars(in.at, in.end, out);
  if (error != std::errc() || end == in.at) return false;
  in.at = end;
  return true;
}

bool skip_value(Cursor& in) {
  size_t depth = 0;
  do {
    if (in.at == in.end) return false;
    const char c = *in.at;
    if (c == '"') {
      // The string ends at the first quote after an even run of backslashes (none counts): each
      // pair is one escaped backslash, and an odd one left over escapes the quote. The quotes are
      // found with memchr, since most of a history's bytes are in its strings.
      const char* const content = in.at + 1;
      const char* from = content;
      for (;;) {
        const auto* quote =
            static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(in.end - from)));
        if (quote == nullptr) return false;
        const char* run = quote;
        while (run != content && run[-1] == '\\') --run;
        if ((quote - run) % 2 == 0) {
          in.at = quote + 1;
          break;
        }
        from = quote + 1;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
      ++in.at;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return false;
      --depth;
      ++in.at;
    } else if (c == ',' || c == ':') {
      if (depth == 0) return false;
      ++in.at;
    } else {
      // A number or a literal, up to what ends it.
      const char* start = in.at;
      while (in.at != in.end && !std::strchr(",:]}\"[{", *in.at)) ++in.at;
      if (in.at == start) return false;
    }
  } while (depth > 0);
  return true;
}

}  // namespace store::compact
