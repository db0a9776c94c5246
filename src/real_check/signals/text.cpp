#include "real_check/signals/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "models/text.hpp"
#include "weburl/weburl.hpp"

namespace real_check::signals {

namespace text = models::text;

namespace {

std::u32string chars_of(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) out.push_back(text::next_char(s, i));
  return out;
}

std::string utf8_of(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::append_utf8(out, c);
  return out;
}

bool separator(char32_t c) {
  // The White_Space characters of ASCII are all at or below the blank.
  if (c < 0x80) return c <= 0x20 || c == 0x7f;
  return c <= 0x20 || (c >= 0x7f && c <= 0x9f) || text::is_unicode_white_space(c);
}

// The character that ends just before byte `at` (a boundary of valid UTF-8).
char32_t char_before(std::string_view s, size_t at) {
  size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t i = start;
  return text::next_char(s, i);
}

constexpr std::array kAlarm = {
    "virus detected",       "viruses detected",      "threats detected", "malware detected",
    "spyware detected",     "trojan detected",       "trojan spyware",   "infection detected",
    "virus found",          "viruses found",         "security alert",   "access has been blocked",
    "has been blocked",     "has been locked",       "pornographic",     "illegal activity",
    "data will be deleted", "files will be deleted",
};
constexpr std::array kDevice = {"your computer", "your device", "your mac",
                                "your pc",       "your iphone", "your system",
                                "this computer", "this device", "your browser"};
constexpr std::array kState = {
    "is infected",         "are infected",        "been infected",       "infected with",
    "is hacked",           "been hacked",         "is blocked",          "been blocked",
    "is locked",           "been locked",         "is compromised",      "been compromised",
    "unauthorized access", "unauthorised access", "suspicious activity", "security breach",
};

bool ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool phone_separator(char32_t c) {
  return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == 0xA0;
}
bool blocks_phone_start(char32_t c) {
  if (is_alnum(c)) return true;
  for (char32_t b : std::u32string_view(U"#$,-./:_\u00A3\u20AC"))
    if (c == b) return true;
  return false;
}

bool two_letters(std::string_view label) {
  return label.size() == 2 && ascii_letter(static_cast<unsigned char>(label[0])) &&
         ascii_letter(static_cast<unsigned char>(label[1]));
}

std::vector<std::string_view> split(std::string_view s, char at) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t next = s.find(at, start);
    parts.push_back(s.substr(start, next == std::string_view::npos ? s.npos : next - start));
    if (next == std::string_view::npos) return parts;
    start = next + 1;
  }
}

// The path of a special-scheme URL as it serialises: query and fragment gone, backslashes made
// slashes, bytes a path may not hold percent-encoded, "/" for none.
std::string path_of(std::string_view after) {
  std::string_view raw = after.substr(0, after.find_first_of("?#"));
  std::string path;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      path.push_back('/');
    } else if (c >= 0x80 || c < 0x21 || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
               c == '}') {
      path.push_back('%');
      path.push_back(kHex[c >> 4]);
      path.push_back(kHex[c & 15]);
    } else {
      path.push_back(ch);
    }
  }
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// Whether the authority of `rest` names a user or a password.
bool names_user(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
  std::string_view authority = rest.substr(i);
  authority = authority.substr(0, authority.find_first_of("/\\?#"));
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view info = authority.substr(0, at);
  size_t colon = info.find(':');
  std::string_view user = info.substr(0, colon);
  std::string_view password = colon == info.npos ? std::string_view{} : info.substr(colon + 1);
  return !user.empty() || !password.empty();
}

}  // namespace

bool is_alnum(char32_t c) {
  // Of ASCII, the letters are the Alphabetic characters and the digits the Numeric ones.
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string normalize(std::string_view raw) {
  std::string out;
  append_normalized(out, raw);
  return out;
}

void append_normalized(std::string& out, std::string_view raw) {
  const size_t base = out.size();
  {
    // Plain ASCII is lower-cased on the way (full lower-casing leaves its other bytes alone), at
    // most one byte out per byte in: a blank written replaces a separator read. No byte takes a
    // branch, as the blanks between words come too often and too unevenly to be guessed: a blank
    // and the byte are written where they would go, and the end moves past those that are kept.
    // Whether the text was plain is known at its end; when it was not, the full rules write it
    // again.
    out.resize(base + raw.size());
    char* o = out.data() + base;
    bool started = false, pending = false;
    unsigned char seen = 0;
    for (char ch : raw) {
      const auto b = static_cast<unsigned char>(ch);
      seen |= b;
      const bool sep = b <= 0x20 || b == 0x7f;
      *o = ' ';
      o += pending && !sep;
      *o = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : ch;
      o += !sep;
      started = started || !sep;
      pending = sep && started;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    if (seen < 0x80) return;
    out.resize(base);
  }
  const std::string lowered = text::to_lower(raw);
  const std::string_view lower = lowered;
  bool pending = false;
  size_t i = 0;
  out.reserve(base + lower.size());
  while (i < lower.size()) {
    // ASCII is read and written as the byte it is.
    const auto b = static_cast<unsigned char>(lower[i]);
    char32_t c = b < 0x80 ? lower[i++] : text::next_char(lower, i);
    if (separator(c)) {
      pending = out.size() != base;
      continue;
    }
    if (c == 0x2018 || c == 0x2019) c = '\'';
    if (pending) out.push_back(' ');
    pending = false;
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      text::append_utf8(out, c);
  }
}

namespace {

// The phrase's bytes from `from` on are those of the `left` bytes at `at`. A window that starts a
// phrase mostly starts several (the "call …" ones, say), and a miss mostly shows a byte or two
// after it: a loop here costs less than a call to compare.
bool rest_matches(const unsigned char* at, size_t left, std::string_view phrase, size_t from) {
  if (left < phrase.size()) return false;
  for (size_t k = from; k < phrase.size(); ++k)
    if (at[k] != static_cast<unsigned char>(phrase[k])) return false;
  return true;
}

// No letter or digit right before or right after the `size` bytes at `at`.
bool stands_alone(std::string_view s, size_t at, size_t size) {
  const bool before_ok = at == 0 || !is_alnum(char_before(s, at));
  const size_t end = at + size;
  if (end >= s.size()) return before_ok;
  size_t j = end;
  return before_ok && !is_alnum(text::next_char(s, j));
}

// Where a search goes on after an occurrence at `at` that does not stand alone.
size_t resume_after(std::string_view s, size_t at, size_t size) {
  size_t from = at + size;
  while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
  return from;
}

}  // namespace

bool has_phrase(std::string_view s, std::string_view phrase) {
  if (phrase.empty()) return false;
  size_t from = 0;
  while (from <= s.size()) {
    size_t at = s.find(phrase, from);
    if (at == std::string_view::npos) return false;
    if (stands_alone(s, at, phrase.size())) return true;
    from = resume_after(s, at, phrase.size());
  }
  return false;
}

PhraseSet::PhraseSet(const std::vector<std::string_view>& phrases) {
  for (std::string_view p : phrases)
    if (!p.empty() && id_.emplace(p, phrases_.size()).second) phrases_.push_back(p);
  if (phrases_.empty()) return;
  key_ = 3;
  for (std::string_view p : phrases_) key_ = std::min(key_, p.size());
  auto key_of = [&](std::string_view p) {
    uint32_t key = 0;
    for (size_t k = 0; k < key_; ++k) key |= uint32_t{static_cast<unsigned char>(p[k])} << (8 * k);
    return key;
  };
  // The starts sorted by bucket, each bucket's first place counted out in `bucket_`.
  bucket_.assign((size_t{1} << kBucketBits) + 1, 0);
  for (std::string_view p : phrases_) ++bucket_[bucket_of(key_of(p)) + 1];
  for (size_t b = 1; b < bucket_.size(); ++b) bucket_[b] += bucket_[b - 1];
  starts_.resize(phrases_.size());
  std::vector<uint32_t> next(bucket_.begin(), bucket_.end() - 1);
  for (size_t k = 0; k < phrases_.size(); ++k) {
    const uint32_t key = key_of(phrases_[k]);
    starts_[next[bucket_of(key)]++] = Start{key, static_cast<uint32_t>(k)};
  }
}

PhraseSet::Found PhraseSet::in(std::string_view text) const {
  Found found;
  found.set_ = this;
  found.text_ = text;
  found.found_.assign(phrases_.size(), false);
  if (phrases_.empty() || text.size() < key_) return found;
  // Per phrase, where `has_phrase` would search next: occurrences before it are passed over. The
  // places are read in order, so each phrase meets its occurrences in the order `find` does.
  std::vector<size_t> from(phrases_.size(), 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t top = 8 * (key_ - 1);
  // Each step shifts the window down a byte and puts the next byte on top; before the first
  // step it holds the first bytes but one, a byte up.
  uint32_t key = 0;
  for (size_t k = 0; k + 1 < key_; ++k) key |= uint32_t{bytes[k]} << (8 * (k + 1));
  for (size_t at = 0; at + key_ <= text.size(); ++at) {
    key = (key >> 8) | (uint32_t{bytes[at + key_ - 1]} << top);
    const uint32_t bucket = bucket_of(key);
    for (uint32_t e = bucket_[bucket]; e < bucket_[bucket + 1]; ++e) {
      if (starts_[e].key != key) continue;
      const size_t id = starts_[e].id;
      const std::string_view phrase = phrases_[id];
      if (found.found_[id] || at < from[id] ||
          !rest_matches(bytes + at, text.size() - at, phrase, key_))
        continue;
      if (stands_alone(text, at, phrase.size()))
        found.found_[id] = true;
      else
        from[id] = resume_after(text, at, phrase.size());
    }
  }
  return found;
}

bool PhraseSet::Found::has(std::string_view phrase) const {
  auto it = set_->id_.find(phrase);
  return it == set_->id_.end() ? has_phrase(text_, phrase) : static_cast<bool>(found_[it->second]);
}

std::optional<size_t> PhraseSet::id(std::string_view phrase) const {
  auto it = id_.find(phrase);
  if (it == id_.end()) return std::nullopt;
  return it->second;
}

std::string clip(std::string_view s, size_t n) {
  if (text::char_count(s) <= n) return std::string(s);
  std::string out(text::first_chars(s, n));
  out += "\u2026";
  return out;
}

std::optional<std::string_view> alarm_phrase(std::string_view s) {
  static const PhraseSet all = [] {
    std::vector<std::string_view> p(kAlarm.begin(), kAlarm.end());
    p.insert(p.end(), kDevice.begin(), kDevice.end());
    p.insert(p.end(), kState.begin(), kState.end());
    return PhraseSet(p);
  }();
  // Every text of a page is tried, so the phrases' places in the set are looked up once.
  auto ids_of = [&](const auto& list) {
    std::vector<size_t> ids;
    for (std::string_view p : list) ids.push_back(*all.id(p));
    return ids;
  };
  static const std::vector<size_t> alarm = ids_of(kAlarm), device = ids_of(kDevice),
                                   state = ids_of(kState);
  const PhraseSet::Found found = all.in(s);
  for (size_t k = 0; k < alarm.size(); ++k)
    if (found.has(alarm[k])) return kAlarm[k];
  if (std::none_of(device.begin(), device.end(), [&](size_t k) { return found.has(k); }))
    return std::nullopt;
  for (size_t k = 0; k < state.size(); ++k)
    if (found.has(state[k])) return kState[k];
  return std::nullopt;
}

namespace {

// The characters of a text that is all ASCII: its bytes, read without decoding.
struct AsciiChars {
  std::string_view s;
  size_t size() const { return s.size(); }
  char32_t operator[](size_t i) const { return static_cast<unsigned char>(s[i]); }
};

// A found number as text, its no-break spaces made plain.
std::string number_text(const std::u32string& t, size_t from, size_t to) {
  std::u32string number(t.substr(from, to - from));
  for (char32_t& ch : number)
    if (ch == 0xA0) ch = ' ';
  return utf8_of(number);
}
std::string number_text(const AsciiChars& t, size_t from, size_t to) {
  return std::string(t.s.substr(from, to - from));
}

template <class Chars>
std::vector<std::string> phones_in(const Chars& t) {
  std::vector<std::string> found;
  size_t i = 0;
  while (i < t.size()) {
    const char32_t c = t[i];
    const bool can_start =
        (c == '(' || c == '+' || ascii_digit(c)) && (i == 0 || !blocks_phone_start(t[i - 1]));
    if (!can_start) {
      ++i;
      continue;
    }
    size_t digits = ascii_digit(c) ? 1 : 0;
    size_t after_digit_separators = 0;
    size_t last_digit_end = ascii_digit(c) ? i + 1 : i;
    size_t j = i + 1;
    for (; j < t.size(); ++j) {
      const char32_t d = t[j];
      if (ascii_digit(d)) {
        ++digits;
        last_digit_end = j + 1;
      } else if (phone_separator(d)) {
        if (ascii_digit(t[j - 1])) {
          if (after_digit_separators + 1 > 6) break;
          ++after_digit_separators;
        }
      } else {
        break;
      }
    }
    const size_t scanned_end = j;
    if (digits >= 10 && digits <= 15 && last_digit_end > i) {
      const size_t length = last_digit_end - i;
      bool after_ok = true;
      if (last_digit_end < t.size()) {
        const char32_t a = t[last_digit_end];
        if (is_alnum(a) || a == '%' || a == '/' || a == ':') after_ok = false;
        if (a == '.' && last_digit_end + 1 < t.size() && ascii_digit(t[last_digit_end + 1]))
          after_ok = false;
      }
      bool shaped = t[i] == '+';
      if (!shaped) {
        size_t seps = 0, run = 0, longest = 0;
        for (size_t k = 0; k < length; ++k) {
          if (ascii_digit(t[i + k])) {
            longest = std::max(longest, ++run);
          } else {
            run = 0;
            if (phone_separator(t[i + k]) && k > 0 && ascii_digit(t[i + k - 1])) ++seps;
          }
        }
        shaped = seps >= 2 && longest <= 4;
      }
      if (after_ok && shaped) {
        found.emplace_back(text::trim(number_text(t, i, last_digit_end)));
      }
    }
    i = std::max(i + 1, scanned_end);
  }
  return found;
}

}  // namespace

std::vector<std::string> phone_numbers(std::string_view raw) {
  // A number holds at least 10 ASCII digits, and most texts have fewer.
  if (std::count_if(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; }) < 10)
    return {};
  if (std::all_of(raw.begin(), raw.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return phones_in(AsciiChars{raw});
  return phones_in(chars_of(raw));
}

bool on_domain(std::string_view host, std::string_view domain) {
  if (!domain.ends_with(".*")) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
  }
  std::string_view name = domain.substr(0, domain.size() - 2);
  auto labels = split(host, '.');
  for (size_t k = 0; k < labels.size(); ++k) {
    if (labels[k] != name) continue;
    const size_t after = labels.size() - k - 1;
    if (after == 1) {
      std::string_view l = labels[k + 1];
      return two_letters(l) || l == "com" || l == "net" || l == "org";
    }
    if (after == 2) {
      static constexpr std::array kSecond = {"co", "com", "net", "org", "gov",
                                             "ac", "edu", "ne",  "or"};
      bool second = false;
      for (std::string_view s : kSecond) second = second || labels[k + 1] == s;
      return second && two_letters(labels[k + 2]);
    }
    return false;
  }
  return false;
}

std::optional<Address> address(std::string_view raw) {
  std::string_view trimmed = text::trim(raw);
  if (trimmed.empty() || trimmed.size() > 4096 || !text::is_valid_utf8(trimmed))
    return std::nullopt;
  size_t i = 0;
  while (i < trimmed.size())
    if (text::is_white_space(text::next_char(trimmed, i))) return std::nullopt;
  const bool typed_scheme = trimmed.find("://") != std::string_view::npos;
  std::string full = typed_scheme ? std::string(trimmed) : "https://" + std::string(trimmed);
  std::string cleaned = weburl::clean_input(full);
  auto split_at = weburl::split_scheme(cleaned);
  if (!split_at || (split_at->scheme != "http" && split_at->scheme != "https")) return std::nullopt;
  auto authority = weburl::parse_authority(split_at->scheme, split_at->rest);
  if (!authority) return std::nullopt;
  std::string host = text::to_lower_ascii(authority->host);
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || (host.find('.') == std::string::npos && host.front() != '['))
    return std::nullopt;
  Address a;
  a.display = clip(split_at->scheme + "://" + host + path_of(authority->after), 160);
  a.host = std::move(host);
  if (typed_scheme) a.scheme = split_at->scheme;
  a.userinfo = names_user(split_at->rest);
  return a;
}

}  // namespace real_check::signals
