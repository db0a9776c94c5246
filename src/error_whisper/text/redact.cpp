/*
 * Replaces the private parts of a text with marks such as [email], [token] or [link] and keeps the
 * remaining words and the white space. The text is cut to kInputLimit characters and then goes
 * through three passes: card numbers, IBANs and codes over the whole text, then home folders, then
 * single words. In the word pass the first rule that fits decides, and a flag carried from word to
 * word lets a key hide the value that follows it. Later passes see the marks of earlier ones, so
 * the rules take care not to break them.
 */
#include "error_whisper/text/redact.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "error_whisper/text/private_numbers.hpp"
#include "models/text.hpp"

namespace error_whisper::text {

namespace mt = models::text;

namespace {

// Searched as substrings of lower-cased text: "verif" covers "verify" and "verification", while
// the space or colon after "pin" keeps "pine" out. The array size must equal the number of words,
// because a spare slot would be an empty string, which is found in every text.
constexpr std::array<std::string_view, 14> kCodeContext = {
    "verif", "one-time",      "passcode", "otp", "pin ",          "pin:",         "2fa",
    "mfa",   "authenticator", "cvv",      "cvc", "security code", "sign-in code", "login code"};

// is_secret_key compares these with a key reduced to lower-case letters and digits, so a word here
// needs that form: "apikey", not "api_key". A spare empty slot would make every key secret.
constexpr std::array<std::string_view, 15> kSecretKeyWords = {
    "password", "passwd", "pwd",       "secret",     "token",  "apikey",     "accesskey",   "auth",
    "session",  "cookie", "signature", "credential", "bearer", "privatekey", "clientsecret"};

constexpr std::array<std::string_view, 3> kHomePrefixes = {"/Users/", "/home/", "\\Users\\"};

// Compared with the lower-cased last label of a name. Endings that are not listed, as in
// "setup.exe", keep file names readable.
constexpr std::array<std::string_view, 54> kTopLabels = {
    "com",  "net",   "org",  "io",       "dev",  "ai",       "co",     "us",      "uk",
    "de",   "fr",    "info", "biz",      "me",   "tv",       "cloud",  "edu",     "gov",
    "mil",  "int",   "eu",   "ca",       "au",   "in",       "jp",     "cn",      "ru",
    "br",   "nl",    "se",   "no",       "es",   "it",       "ch",     "at",      "be",
    "dk",   "fi",    "ie",   "nz",       "xyz",  "site",     "online", "tech",    "page",
    "link", "local", "lan",  "internal", "corp", "intranet", "test",   "example", "localhost"};

// The credential formats known by their documented prefixes, with the least length of each.
struct Prefix {
  std::string_view prefix;
  // Counts the whole run, prefix included: "sk-" with 19 needs at least 16 more characters.
  size_t least;
};
constexpr std::array<Prefix, 20> kCredentialPrefixes = {{
    {"sk-", 19},         {"sk_live_", 20}, {"sk_test_", 20}, {"pk_live_", 20}, {"rk_live_", 20},
    {"ghp_", 24},        {"gho_", 24},     {"ghu_", 24},     {"ghs_", 24},     {"ghr_", 24},
    {"github_pat_", 31}, {"glpat-", 22},   {"xoxb-", 21},    {"xoxp-", 21},    {"xoxa-", 21},
    {"xoxr-", 21},       {"xapp-", 21},    {"AKIA", 16},     {"ASIA", 16},     {"AIza", 24},
}};

// Opening marks are peeled only from the front of a word and closing marks only from its end; the
// plain quotes are in both sets.
constexpr std::string_view kLeading = "\"'(<[{";
constexpr std::array<char32_t, 3> kLeadingWide = {U'\u00AB', U'\u2018', U'\u201C'};
constexpr std::string_view kTrailing = "!\"'),.:;>?]}";
constexpr std::array<char32_t, 3> kTrailingWide = {U'\u00BB', U'\u2019', U'\u201D'};

template <size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// True for an empty view, so callers that need content check for that first.
bool all_of(std::string_view s, bool (*f)(char)) {
  return std::all_of(s.begin(), s.end(), f);
}
// Dots, colons and slashes are left out, so they split a word into separate runs.
bool token_char(char c) {
  return mt::is_ascii_alnum(c, "+-=_");
}
bool scheme_char(char c) {
  return mt::is_ascii_alnum(c, "+-.");
}
bool label_char(char c) {
  return mt::is_ascii_alnum(c, "-");
}
bool base64url_char(char c) {
  return mt::is_ascii_alnum(c, "-_");
}

// The characters of a text with the byte offset where each begins (and the length at the end).
struct Decoded {
  std::vector<char32_t> chars;
  std::vector<size_t> offsets;
};
Decoded decode(std::string_view s) {
  Decoded d;
  size_t i = 0;
  while (i < s.size()) {
    d.offsets.push_back(i);
    d.chars.push_back(mt::next_char(s, i));
  }
  // With this extra offset, a secret that ends at the end of the text still has an index.
  d.offsets.push_back(s.size());
  return d;
}

// The first character of `s` and its length in bytes, or none for an empty text.
std::pair<char32_t, size_t> first_char(std::string_view s) {
  size_t i = 0;
  char32_t c = mt::next_char(s, i);
  return {c, i};
}
// The last character of `s` and its length in bytes.
std::pair<char32_t, size_t> last_char(std::string_view s) {
  // Needs a non-empty text, or the subtraction wraps. The loop then steps back over UTF-8
  // continuation bytes to where the character begins.
  size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t i = start;
  char32_t c = mt::next_char(s, i);
  // If decoding does not stop exactly at the end, the last byte is not the end of a whole
  // character and is taken alone, with length 1.
  if (i != s.size()) return {static_cast<unsigned char>(s.back()), 1};
  return {c, s.size() - start};
}

bool is_leading(char32_t c) {
  // Only ASCII may be cast to char: U+0128 would shrink to 0x28 and pass for an opening bracket.
  if (c < 0x80) return kLeading.find(static_cast<char>(c)) != std::string_view::npos;
  return std::find(kLeadingWide.begin(), kLeadingWide.end(), c) != kLeadingWide.end();
}
bool is_trailing(char32_t c) {
  if (c < 0x80) return kTrailing.find(static_cast<char>(c)) != std::string_view::npos;
  return std::find(kTrailingWide.begin(), kTrailingWide.end(), c) != kTrailingWide.end();
}

std::string_view cut_chars(std::string_view s, size_t n) {
  return mt::first_chars(s, n);
}

// ---- the secrets pass

std::string hide_secrets(std::string_view input, Lines lines) {
  std::vector<Secret> secrets = find_secrets(input, lines);
  if (secrets.empty()) return std::string(input);
  // Lower-casing can change how many bytes a character takes, so byte offsets of the input do not
  // fit the lowered text. The context is therefore cut by character index.
  const Decoded lower = decode(mt::to_lower(input));
  const Decoded chars = decode(input);
  auto char_index = [&](size_t byte) {
    return static_cast<size_t>(std::lower_bound(chars.offsets.begin(), chars.offsets.end(), byte) -
                               chars.offsets.begin());
  };
  std::string out;
  // The end of the last secret handled. The ranges must be sorted and must not overlap, or the
  // length of the next piece would wrap.
  size_t copied = 0;
  for (const Secret& secret : secrets) {
    out.append(input.substr(copied, secret.start - copied));
    copied = secret.end;
    if (secret.kind == SecretKind::card) {
      out += "[card number hidden]";
      continue;
    }
    if (secret.kind == SecretKind::iban) {
      out += "[IBAN hidden]";
      continue;
    }
    size_t s = char_index(secret.start), e = char_index(secret.end);
    // The window runs from 48 characters before the code to 24 after it: a code at characters 60
    // to 66 is judged by 12 to 90. Near the start it begins at 0 instead of wrapping, and both
    // ends are held within the lowered text.
    size_t from = std::min(s > 48 ? s - 48 : 0, lower.chars.size());
    size_t to = std::min(e + 24, lower.chars.size());
    std::string context;
    for (size_t i = from; i < to; ++i) mt::append_utf8(context, lower.chars[i]);
    bool coded = std::any_of(kCodeContext.begin(), kCodeContext.end(), [&](std::string_view w) {
      return context.find(w) != std::string::npos;
    });
    // Cards and IBANs are hidden outright, but a code needs a context word nearby; otherwise its
    // bytes go back unchanged.
    if (coded)
      out += "[code hidden]";
    else
      out.append(input.substr(secret.start, secret.end - secret.start));
  }
  out.append(input.substr(copied));
  return out;
}

// ---- the home folder pass

bool ends_user_name(char32_t c) {
  return mt::is_white_space(c) || c == U'/' || c == U'\\' || c == U'"' || c == U'\'' || c == U')' ||
         c == U'\u201D' || c == U'\u2019';
}

std::string hide_home_folders(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t found = std::string_view::npos;
    std::string_view prefix;
    // Picks the earliest prefix from here on. npos is the largest size_t, so a prefix that is not
    // found never wins.
    for (std::string_view p : kHomePrefixes) {
      size_t f = text.find(p, at);
      if (f < found) {
        found = f;
        prefix = p;
      }
    }
    if (found == std::string_view::npos) break;
    size_t start = found;
    // Takes the drive along, so "C:\Users\ann\x" becomes "~\x". The lower bound keeps it from
    // reaching back into text that was already copied.
    if (prefix == "\\Users\\" && found >= at + 2 && text[found - 1] == ':' &&
        ascii_letter(text[found - 2]))
      start = found - 2;
    size_t name_start = found + prefix.size();
    size_t name_end = name_start;
    while (name_end < text.size()) {
      size_t next = name_end;
      char32_t c = mt::next_char(text, next);
      if (ends_user_name(c)) break;
      name_end = next;
    }
    std::string_view name = text.substr(name_start, name_end - name_start);
    out.append(text.substr(at, start - at));
    // Without a name, or with the shared folder, the path names no user and stays as it is.
    if (name.empty() || name == "Shared")
      out.append(text.substr(start, name_end - start));
    else
      out += "~";
    // Goes on at the character that ended the name, which is how "/home/ann/log" becomes "~/log".
    at = name_end;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// ---- the word pass

std::optional<std::string> link(const Parts& p) {
  size_t mark = p.core.find("://");
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  size_t scheme = mark;
  while (scheme > 0 && scheme_char(p.core[scheme - 1])) --scheme;
  if (scheme == mark) return std::nullopt;
  return std::string(p.lead) + std::string(p.core.substr(0, scheme)) + "[link]" +
         std::string(p.trail);
}

bool email(std::string_view core) {
  size_t at = core.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  if (core.find('.', at + 1) == std::string_view::npos) return false;
  return at + 1 < core.size() && core[at + 1] != '.';
}

// The key and value rule for one separator: none when it does not apply.
std::optional<std::string> keyed_secret(std::string_view word, const Parts& p, char separator) {
  // Splits at the first separator and keeps the key readable: "token=abc" becomes
  // "token=[hidden]".
  size_t mark = p.core.find(separator);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view key = p.core.substr(0, mark);
  std::string_view value = p.core.substr(mark + 1);
  if (value.empty() || !is_secret_key(key)) return std::nullopt;
  // A value that starts with a bracket may be the first half of an earlier mark, as "auth=[code"
  // is of "auth=[code hidden]", so the word is kept whole.
  if (value.front() == '[') return std::string(word);
  return std::string(p.lead) + std::string(key) + separator + "[hidden]" + std::string(p.trail);
}

// Looks for the shape of a JSON Web Token: three non-empty base64url parts joined by dots. It
// tests the core as a whole, because token_runs splits at dots and would judge each part alone.
bool web_token(std::string_view core) {
  if (core.size() < 30 || !core.starts_with("eyJ")) return false;
  size_t parts = 0;
  size_t start = 0;
  while (true) {
    size_t dot = core.find('.', start);
    std::string_view part = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || !all_of(part, base64url_char)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

bool network_address(std::string_view core) {
  std::string_view host = core;
  if (size_t colon = core.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = core.substr(colon + 1);
    if (!port.empty() && port.size() <= 5 && all_of(port, ascii_digit))
      host = core.substr(0, colon);
  }
  size_t parts = 0;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 || !all_of(part, ascii_digit)) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Judges each run of token characters by itself and copies the characters between them, so a path
// keeps its slashes when one of its parts becomes [token].
std::string token_runs(std::string_view core) {
  std::string out;
  size_t i = 0;
  while (i < core.size()) {
    if (!token_char(core[i])) {
      out += core[i++];
      continue;
    }
    size_t end = i;
    while (end < core.size() && token_char(core[end])) ++end;
    out += redact_token_run(core.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string rule_result(std::string_view word, const Parts& p, bool hide_next) {
  // Drops the word with its punctuation, as those marks may belong to the secret. A word that
  // opens with a bracket goes on to the rules instead, so "[code" from an earlier mark survives.
  if (hide_next && !word.starts_with('[')) return "[hidden]";
  if (p.core.empty()) return std::string(word);
  auto wrap = [&](std::string_view middle) {
    return std::string(p.lead) + std::string(middle) + std::string(p.trail);
  };
  if (auto linked = link(p)) return *linked;
  if (email(p.core)) return wrap("[email]");
  if (auto keyed = keyed_secret(word, p, '=')) return *keyed;
  if (auto keyed = keyed_secret(word, p, ':')) return *keyed;
  if (web_token(p.core)) return wrap("[token]");
  if (network_address(p.core)) return wrap("[address]");
  if (host_name(p.core)) return wrap("[host]");
  return wrap(token_runs(p.core));
}

std::string redact_word(std::string_view word, bool& hide_next) {
  const Parts p = split_punctuation(word);
  std::string result = rule_result(word, p, hide_next);
  std::string_view key = p.core;
  while (key.ends_with('=')) key.remove_suffix(1);
  // Worked out from the word as read, not from its replacement. In "Authorization: Bearer abc" the
  // first word is a key with a colon and hides "Bearer", which still sets the flag and hides "abc"
  // too. An equals sign is not trailing punctuation, so it is looked for at the end of the core.
  hide_next = mt::to_lower_ascii(word) == "bearer" ||
              ((p.trail.ends_with(':') || p.core.ends_with('=')) && is_secret_key(key));
  return result;
}

}  // namespace

Parts split_punctuation(std::string_view word) {
  size_t lead = 0;
  while (lead < word.size()) {
    auto [c, n] = first_char(word.substr(lead));
    if (!is_leading(c)) break;
    lead += n;
  }
  std::string_view rest = word.substr(lead);
  size_t end = rest.size();
  while (end > 0) {
    auto [c, n] = last_char(rest.substr(0, end));
    if (!is_trailing(c)) break;
    end -= n;
  }
  return {word.substr(0, lead), rest.substr(0, end), rest.substr(end)};
}

// Ignores case and separators, so "API_KEY" is tested as "apikey". The listed words may sit
// anywhere in the key, but "key" must be all of it, or "monkey" would count. A key without ASCII
// letters or digits is not secret.
bool is_secret_key(std::string_view key) {
  std::string kept;
  for (char c : key)
    if (mt::is_ascii_alnum(c)) kept += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (kept.empty()) return false;
  if (kept == "key") return true;
  return std::any_of(kSecretKeyWords.begin(), kSecretKeyWords.end(),
                     [&](std::string_view w) { return kept.find(w) != std::string::npos; });
}

std::string redact_token_run(std::string_view run) {
  if (run.size() < 3) return std::string(run);
  for (const Prefix& p : kCredentialPrefixes)
    if (run.starts_with(p.prefix) && run.size() >= p.least) return "[token]";
  bool digit = false, upper = false, lower = false, letter = false;
  std::set<char> distinct;
  for (char c : run) {
    digit |= ascii_digit(c);
    upper |= c >= 'A' && c <= 'Z';
    lower |= c >= 'a' && c <= 'z';
    distinct.insert(c);
  }
  letter = upper || lower;
  bool mixed = (upper && lower) || (run.size() >= 32 && letter);
  // Without a known prefix, a run needs 24 characters, a digit, 10 distinct characters and either
  // both cases or, from 32 characters on, a letter of one case. A 40-character lower-case hex hash
  // with enough variety is hidden; 30 lower-case letters and digits are not, nor is a long number.
  if (run.size() >= 24 && digit && mixed && distinct.size() >= 10) return "[token]";
  return std::string(run);
}

bool host_name(std::string_view word) {
  if (size_t colon = word.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = word.substr(colon + 1);
    if (!port.empty() && all_of(port, ascii_digit)) word = word.substr(0, colon);
  }
  // Only the part before the first slash is judged, so "example.com/a.txt" is tested as
  // "example.com".
  word = word.substr(0, word.find('/'));
  std::vector<std::string_view> labels;
  size_t start = 0;
  while (true) {
    size_t dot = word.find('.', start);
    labels.push_back(word.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A host needs a dot, so a single word such as "localhost" does not pass.
  if (labels.size() < 2) return false;
  for (std::string_view label : labels) {
    if (label.empty() || label.size() > 63 || !all_of(label, label_char)) return false;
    if (label.front() == '-' || label.back() == '-') return false;
  }
  // A leading "www" is enough by itself; other names need a listed last label, which is why
  // "report.pdf" stays.
  if (mt::to_lower_ascii(labels.front()) == "www") return true;
  std::string last = mt::to_lower_ascii(labels.back());
  return all_of(last, ascii_letter) && in(kTopLabels, last);
}

namespace {

std::string redact_text(std::string_view text, Lines lines) {
  // Text past the limit is dropped, so it is absent from the result too.
  const std::string_view input = cut_chars(text, kInputLimit);
  // The secrets pass needs the whole text, as a number written in groups would be split by the
  // word pass and a code is judged by the words around it.
  const std::string hidden = hide_home_folders(hide_secrets(input, lines));
  std::string out;
  out.reserve(hidden.size());
  // White space does not reset the flag, so a key at the end of one line hides the first word of
  // the next, in redact_lines too.
  bool hide_next = false;
  size_t i = 0;
  while (i < hidden.size()) {
    size_t next = i;
    char32_t c = mt::next_char(hidden, next);
    if (mt::is_white_space(c)) {
      out.append(hidden, i, next - i);
      i = next;
      continue;
    }
    size_t end = next;
    while (end < hidden.size()) {
      size_t after = end;
      if (mt::is_white_space(mt::next_char(hidden, after))) break;
      end = after;
    }
    out += redact_word(std::string_view(hidden).substr(i, end - i), hide_next);
    i = end;
  }
  return out;
}

}  // namespace

std::string redact(std::string_view text) {
  return redact_text(text, Lines::joined);
}

// Differs from redact only in the search for numbers and codes; the home folder and word passes
// are the same.
std::string redact_lines(std::string_view text) {
  return redact_text(text, Lines::apart);
}

}  // namespace error_whisper::text
