/*
 * Draws random bytes and turns them into ids and text, checks UUID text, and converts Base64 both
 * ways. Randomness comes from one function whose empty result means failure, and each caller
 * answers that in its own way: an empty string, a fixed UUID or an error. Both UUID makers share
 * one formatter, which needs exactly 16 bytes. The Base64 decoder accepts only the canonical text
 * of some bytes, so accepted text encodes back to itself.
 */
#include "models/ids.hpp"

#include <sys/random.h>

#include <cerrno>

namespace models {

// The kernel's random source, which is seeded before any process runs. Asked directly, so the
// process does not load a crypto library at start for a few random bytes.
std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  size_t filled = 0;
  while (filled < n) {
    // The kernel may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // goes on from `filled`. The caller gets all `n` bytes or an empty string, not a part.
    ssize_t got = ::getrandom(out.data() + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 128 up positive; a negative value would index before the
  // table.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string random_alphanumeric(size_t n) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    // Rejected bytes can leave a round short, so another is drawn; the inner size check drops any
    // surplus. Byte 247 gives 247 % 62 = 61, the last character.
    std::string raw = random_bytes(n);
    if (raw.empty()) return {};
    for (unsigned char b : raw) {
      // 248 = 4 * 62: reject the tail so every character is equally likely.
      if (b < 248 && out.size() < n) out += kChars[b % 62];
    }
  }
  return out;
}

namespace {
std::string uuid_of(std::string b) {
  // The top four bits of byte 6 become 4, the version, and the top two bits of byte 8 become
  // binary 10, the variant. So 0xFF in byte 8 turns into 0xBF.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  std::string hex = to_hex(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}
}  // namespace

std::string new_uuid() {
  std::string b = random_bytes(16);
  // The formatter writes to bytes 6 and 8, so a failed, empty draw must be filled to 16 bytes
  // first.
  if (b.size() != 16) b.assign(16, '\0');
  return uuid_of(std::move(b));
}

Result<std::string> try_new_uuid() {
  std::string b = random_bytes(16);
  if (b.size() != 16)
    return std::unexpected(AppError::unavailable("Could not draw random bytes for a new id."));
  return uuid_of(std::move(b));
}

namespace {
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hyphenated(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

bool simple(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!is_hex(c)) return false;
  return true;
}
}  // namespace

bool parses_as_uuid(std::string_view s) {
  // The length alone picks the form to check: 38 is 36 plus two braces, 45 is a prefix of 9 plus
  // 36. Version and variant bits are not looked at.
  if (s.size() == 36) return hyphenated(s);
  if (s.size() == 32) return simple(s);
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') return hyphenated(s.substr(1, 36));
  if (s.size() == 45) {
    // The URN prefix is accepted in any letter case, like the hex digits.
    std::string_view prefix = "urn:uuid:";
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return hyphenated(s.substr(9));
  }
  return false;
}

namespace base64 {

std::string encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2]));
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes may remain. "M" (0x4D) alone makes v = 0x4D0000, so the indexes are 19 and 16
  // and the text is "TQ==".
  const size_t left = bytes.size() - at;
  if (left > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
    if (left == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {
int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

size_t decoded_length(std::string_view text) {
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  return text.size() / 4 * 3 - pad;
}

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  // The two places are tested separately, so "TQ=Q" counts one pad and is refused at k = 2, since
  // one pad may stand only at k = 3.
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the very end, only in the last one or two places.
        if (!last || k < 4 - static_cast<int>(pad)) return std::nullopt;
        v[k] = 0;
      } else {
        v[k] = value_of(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    uint32_t n =
        (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // With two pads the second character carries only two data bits, so its low four must be zero:
    // "TQ==" (16) decodes to "M", while "TR==" (17) is refused.
    if (last && pad == 2) {
      if (v[1] & 0x0F) return std::nullopt;  // stray bits
      out += static_cast<char>(n >> 16);
    } else if (last && pad == 1) {
      if (v[2] & 0x03) return std::nullopt;
      out += static_cast<char>(n >> 16);
      out += static_cast<char>((n >> 8) & 0xFF);
    } else {
      out += static_cast<char>(n >> 16);
      out += static_cast<char>((n >> 8) & 0xFF);
      out += static_cast<char>(n & 0xFF);
    }
  }
  return out;
}

}  // namespace base64
}  // namespace models
