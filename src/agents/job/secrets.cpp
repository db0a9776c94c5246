/*
 * Finds passwords, codes, keys and similar values in free text, and either reports them or swaps
 * them for a marker. Two kinds of evidence are used: words that name a secret, and pieces whose
 * shape looks like a generated or long numeric value. For names, text goes through plain_words and
 * word_tokens into secret_names, which weighs each token against its neighbours. For shapes, text
 * is split at spaces and the pieces go to token_shaped, number_digits and secret_shaped.
 * filter_secrets walks the pieces with a small state machine and rewrites them, while secret_entry
 * combines both kinds of evidence into one yes or no. Calls share only constant tables and one set
 * built on first use.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_set>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_text.hpp"
#include "models/text.hpp"
#include "records/shared_readers.hpp"

namespace agents::job {

namespace {

namespace text = models::text;
using SV = std::string_view;

// Any of these names a secret on its own, whatever stands around it. Entries are compared with
// whole lower-cased tokens, so each has to be lower case and free of spaces and punctuation; a
// plural "s" is handled by keyword_matches and needs no entry.
constexpr std::array<SV, 46> kSecretWords = {
    "password", "passwd",     "passcode",    "passphrase",  "passkey", "passwrd",
    "pword",    "pswd",       "pwd",         "pw",          "login",   "logon",
    "signin",   "credential", "creds",       "otp",         "totp",    "hotp",
    "2fa",      "mfa",        "cvv",         "cvv2",        "cvc",     "cvc2",
    "cv2",      "cvn",        "csc",         "iban",        "ssn",     "apikey",
    "passwort", "kennwort",   "contrasena",  "contrasenya", "senha",   "wachtwoord",
    "passord",  "salasana",   "haslo",       "heslo",       "jelszo",  "sifre",
    "mdp",      "losenord",   "adgangskode", "kodeord"};
// These have harmless everyday meanings too, so secret_names records them only with support from
// the context. Each has its own branch there except "key" and "code", which share the final else;
// a keyword added here without a branch would fall under that rule.
constexpr std::array<SV, 6> kKeywords = {"pass", "pin", "token", "secret", "key", "code"};
// Words are separated by exactly one space because phrase_at splits on it. Punctuation in the text
// is already gone at that point, which is why "parola d'ordine" is listed as three words: the
// apostrophe ends a token and joins_phrase lets the phrase run over it.
constexpr std::array<SV, 82> kSecretPhrases = {"sign in",
                                               "sign into",
                                               "signed in",
                                               "signing in",
                                               "log in",
                                               "log into",
                                               "logged in",
                                               "logging in",
                                               "log on",
                                               "logged on",
                                               "user name and",
                                               "username and",
                                               "one time code",
                                               "one time pin",
                                               "one time passcode",
                                               "one time key",
                                               "verification code",
                                               "security code",
                                               "security number",
                                               "security question",
                                               "security answer",
                                               "secret question",
                                               "secret answer",
                                               "memorable word",
                                               "memorable information",
                                               "maiden name",
                                               "card number",
                                               "card no",
                                               "card num",
                                               "card details",
                                               "account number",
                                               "routing number",
                                               "sort code",
                                               "access code",
                                               "auth code",
                                               "authentication code",
                                               "authorization code",
                                               "authorisation code",
                                               "confirmation code",
                                               "sms code",
                                               "backup code",
                                               "recovery code",
                                               "recovery key",
                                               "recovery phrase",
                                               "seed phrase",
                                               "seed words",
                                               "secret phrase",
                                               "pin code",
                                               "pin number",
                                               "door code",
                                               "alarm code",
                                               "gate code",
                                               "lock code",
                                               "unlock code",
                                               "garage code",
                                               "entry code",
                                               "keypad code",
                                               "api key",
                                               "api token",
                                               "api secret",
                                               "secret key",
                                               "private key",
                                               "access key",
                                               "license key",
                                               "licence key",
                                               "product key",
                                               "ssh key",
                                               "client secret",
                                               "shared secret",
                                               "app secret",
                                               "access token",
                                               "auth token",
                                               "bearer token",
                                               "refresh token",
                                               "session token",
                                               "id token",
                                               "mot de passe",
                                               "code secret",
                                               "code pin",
                                               "clave de acceso",
                                               "parola d ordine",
                                               "social security"};
// Compared with the start of a raw lower-cased piece rather than with tokens, so "api_key" can
// keep its underscore. A match counts only with "=" or ":" right after it and a value in the same
// piece, as in "pin:1234".
constexpr std::array<SV, 8> kAssignmentPrefixes = {"password", "passcode", "pin",    "code",
                                                   "token",    "secret",   "apikey", "api_key"};
// Searched in the lower-cased part of a web address after "://". A hit counts only behind "&",
// ".", "?" or "_", so "api_key=" is found through "_key=" while "monkey=" is not.
constexpr std::array<SV, 13> kUrlKeys = {
    "token=", "key=",       "secret=", "password=", "passwd=", "pwd=", "pass=",
    "sig=",   "signature=", "auth=",   "code=",     "otp=",    "pin="};
// What may follow the digits in a measure, an ordinal or a time without making it a code:
// "1500mah" leaves "mah" after its digits and is passed over by secret_shaped.
constexpr std::array<SV, 92> kUnits = {
    "st",    "nd",    "rd",    "th",     "am",   "pm",    "s",     "k",      "m",      "b",
    "bn",    "km",    "kg",    "g",      "mg",   "gb",    "mb",    "kb",     "tb",     "px",
    "pt",    "em",    "rem",   "mm",     "cm",   "ml",    "l",     "x",      "p",      "fps",
    "hz",    "khz",   "mhz",   "ghz",    "w",    "kw",    "kwh",   "v",      "mah",    "ms",
    "h",     "hr",    "hrs",   "min",    "mins", "sec",   "secs",  "d",      "y",      "yr",
    "yrs",   "mo",    "wk",    "wks",    "ft",   "in",    "lb",    "lbs",    "oz",     "mph",
    "kph",   "kmh",   "yo",    "bit",    "bits", "bps",   "kbps",  "mbps",   "gbps",   "dpi",
    "ppi",   "gsm",   "c",     "f",      "hour", "hours", "day",   "days",   "minute", "minutes",
    "week",  "weeks", "month", "months", "year", "years", "times", "people", "pax",    "star",
    "stars", "pcs"};
// Words that commonly carry a number. In secret_shaped "python311" has the leading letters
// "python" and is passed over, while "hunter22" leads with an unlisted word and counts as a code.
constexpr std::array<SV, 93> kLabelPrefixes = {
    "python", "node",   "ubuntu",  "debian",  "fedora", "base",  "sha",      "md",      "aarch",
    "arm",    "amd",    "es",      "ecma",    "utf",    "ipv",   "win",      "windows", "macos",
    "ios",    "ipados", "android", "iphone",  "ipad",   "pixel", "galaxy",   "covid",   "gpt",
    "claude", "gemini", "llama",   "mistral", "qwen",   "mpeg",  "room",     "gate",    "terminal",
    "flight", "seat",   "row",     "level",   "floor",  "page",  "chapter",  "section", "step",
    "part",   "phase",  "version", "tier",    "model",  "type",  "class",    "grade",   "size",
    "zone",   "unit",   "suite",   "block",   "lot",    "bay",   "platform", "route",   "bus",
    "line",   "exit",   "highway", "office",  "excel",  "word",  "web",      "html",    "css",
    "http",   "oauth",  "tls",     "ssl",     "usb",    "hdmi",  "wifi",     "lte",     "dvd",
    "rtx",    "gtx",    "ryzen",   "core",    "xbox",   "opus",  "sonnet",   "haiku",   "week",
    "day",    "q",      "fy"};
// The prefixes of the published token formats of common services: secret, publishable and
// restricted payment keys, personal, OAuth and fine-grained code-hosting tokens, chat bot and user
// tokens, cloud access key ids, the Base64 start of a JSON object, and web-service API keys.
constexpr std::array<SV, 12> kTokenPrefixes = {"sk-",   "sk_",  "pk_live",     "rk_",
                                               "ghp_",  "gho_", "github_pat_", "xoxb-",
                                               "xoxp-", "akia", "eyj",         "aiza"};

// An exact, case-sensitive comparison, so callers pass text that is already lower case.
template <size_t N>
bool in(const std::array<SV, N>& list, SV word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Uses Unicode properties, so letters of other scripts count, as do characters with any numeric
// type, such as "½". This decides where word_tokens cuts words and what trim_non_alnum removes.
bool is_alnum(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
// A plain range test accepts the negative char values that UTF-8 bytes may have, for which
// std::isdigit has undefined behaviour. Digits of other scripts do not count.
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool has_ascii_digit(SV s) {
  return std::any_of(s.begin(), s.end(), ascii_digit);
}
bool has_ascii_letter(SV s) {
  return std::any_of(s.begin(), s.end(), ascii_letter);
}
bool contains(SV s, SV part) {
  return s.find(part) != SV::npos;
}
bool contains_any_of(SV s, SV chars) {
  return s.find_first_of(chars) != SV::npos;
}

// Gives one entry per character, so sizes and indexes taken from the result count characters, not
// bytes. The loop ends because next_char moves i forward.
std::vector<char32_t> chars_of(SV s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(text::next_char(s, i));
  return out;
}
// Encodes the half-open range from `from` up to but not including `to`; `to` must not exceed
// cs.size(), as nothing is checked here.
std::string utf8_of(const std::vector<char32_t>& cs, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) text::append_utf8(out, cs[i]);
  return out;
}

// The text without its letters-and-digits-free characters at both ends.
std::string trim_non_alnum(SV s) {
  auto cs = chars_of(s);
  // The kept range is [a, b). For a piece made only of punctuation a reaches b, the second loop
  // does not run, and the result is an empty string, which filter_secrets treats as a connector.
  size_t a = 0;
  size_t b = cs.size();
  while (a < b && !is_alnum(cs[a])) ++a;
  while (b > a && !is_alnum(cs[b - 1])) --b;
  return utf8_of(cs, a, b);
}

// The stretch of a token's following characters that a phrase may run over.
bool joins_phrase(SV after) {
  // A full stop, comma or colon ends the phrase, so "log-in" can match "log in" but "log. In"
  // cannot. Empty text joins.
  for (size_t i = 0; i < after.size();) {
    char32_t c = text::next_char(after, i);
    if (!(text::is_white_space(c) || c == U'\'' || c == U'-' || c == U'_')) return false;
  }
  return true;
}

bool is_stop_word(SV lower) {
  return is_secret_stop_word(lower);
}
bool is_be(SV w) {
  return w == "is" || w == "be" || w == "was" || w == "are" || w == "were";
}
// In UTF-8 the bytes of a non-ASCII character are all 0x80 or higher. The cast matters because
// char may be signed, and then the comparison could never be true.
bool has_non_ascii(SV s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Accepts k itself or k with one "s" added: "pins" is one longer than "pin", starts with it and
// ends in "s". Other plural forms do not match.
bool keyword_matches(SV w, SV k) {
  return w == k || (w.size() == k.size() + 1 && w.substr(0, k.size()) == k && w.back() == 's');
}

// Keeps empty pieces: "a  b" gives "a", "" and "b", and an empty string gives one empty piece.
// filter_secrets relies on this to restore the spacing when it joins pieces with single spaces.
// The views point into s, which must outlive them.
std::vector<SV> split_spaces(SV s) {
  std::vector<SV> out;
  size_t start = 0;
  for (;;) {
    size_t sp = s.find(' ', start);
    if (sp == SV::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, sp - start));
    start = sp + 1;
  }
}

// The words a secret name can begin with: the secret words, the keywords and the first word of
// every secret phrase. An all-ASCII token outside it (with or without a final "s") names nothing,
// which spares the phrase tests for almost every word of a long conversation.
const std::unordered_set<SV>& name_starts() {
  // Built once on the first call, which the language makes thread-safe for a local static. The
  // views stay valid because they point into string literals. Deriving the set from the tables
  // means a new entry there is covered without a change here.
  static const std::unordered_set<SV> set = [] {
    std::unordered_set<SV> out(kSecretWords.begin(), kSecretWords.end());
    out.insert(kKeywords.begin(), kKeywords.end());
    for (SV phrase : kSecretPhrases) out.insert(phrase.substr(0, phrase.find(' ')));
    return out;
  }();
  return set;
}

// This may say yes too often but must not say no to a token that secret_names would record, since
// that loop skips the token on a no. Non-ASCII words pass at once because foreign words are
// matched by containment, which a set lookup cannot rule out.
bool may_name_secret(const std::string& w) {
  if (has_non_ascii(w)) return true;
  const auto& set = name_starts();
  if (set.contains(SV(w))) return true;
  return w.size() > 1 && w.back() == 's' && set.contains(SV(w).substr(0, w.size() - 1));
}

}  // namespace

namespace {

// Entries without a space are looked for inside a token, which also catches endings and scripts
// written without spaces. Entries with a space are matched token by token through phrase_at. Both
// compare with lower-cased text.
constexpr std::array<SV, 21> kForeignWords = {
    "contraseña", "lösenord",    "hasło",     "jelszó", "şifre",      "parolă",   "mật khẩu",
    "пароль",     "密码",        "密碼",      "口令",   "パスワード", "暗証番号", "비밀번호",
    "암호",       "كلمة المرور", "كلمة السر", "סיסמה",  "पासवर्ड",     "รหัสผ่าน",   "κωδικός"};
// Words that, coming right after "pass", do not look like its value. The single letters and "ll",
// "re" and "ve" are there because word_tokens cuts at apostrophes: "don't" arrives as "don" and
// "t".
constexpr std::array<SV, 138> kStopWords = {
    "a",      "an",      "the",       "my",     "your",       "our",    "his",     "her",
    "their",  "its",     "it",        "s",      "t",          "d",      "m",       "ll",
    "re",     "ve",      "is",        "was",    "are",        "be",     "been",    "to",
    "for",    "of",      "on",        "in",     "at",         "by",     "with",    "using",
    "via",    "as",      "and",       "or",     "but",        "if",     "then",    "when",
    "so",     "this",    "that",      "these",  "those",      "there",  "here",    "i",
    "me",     "we",      "you",       "they",   "he",         "she",    "use",     "used",
    "enter",  "type",    "typed",     "put",    "give",       "try",    "input",   "keep",
    "always", "never",   "please",    "just",   "also",       "only",   "first",   "before",
    "after",  "into",    "from",      "up",     "off",        "out",    "again",   "now",
    "not",    "no",      "yes",       "ok",     "okay",       "do",     "don",     "will",
    "would",  "should",  "can",       "could",  "must",       "need",   "new",     "old",
    "same",   "one",     "sign",      "signed", "log",        "logged", "site",    "website",
    "app",    "page",    "account",   "card",   "bank",       "number", "code",    "field",
    "box",    "prompt",  "screen",    "form",   "asks",       "asked",  "ask",     "start",
    "next",   "message", "below",     "above",  "every",      "each",   "time",    "comes",
    "coming", "follows", "following", "later",  "separately", "soon",   "shortly", "sent",
    "send",   "sending"};

}  // namespace

// The span views a constant array that lasts as long as the program, so callers may keep it. Some
// entries hold a space and cannot equal a single token.
std::span<const std::string_view> foreign_secret_words() {
  return kForeignWords;
}

bool is_secret_stop_word(std::string_view lower) {
  return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

// Squeezes each stretch of white space to one space, drops it at both ends, and shortens the
// result to the limit with an ellipsis, preferably at a word boundary.
std::string bounded(std::string_view text_in, size_t limit) {
  const std::string blanked = models::blank_controls(text_in);
  std::string joined;
  std::string word;
  for (size_t i = 0; i < blanked.size();) {
    // Remembers where the character starts, so its original bytes can be copied without encoding
    // it again.
    const size_t at = i;
    char32_t c = text::next_char(blanked, i);
    if (text::is_white_space(c)) {
      if (!word.empty()) {
        if (!joined.empty()) joined += ' ';
        joined += word;
        word.clear();
      }
    } else {
      word.append(blanked, at, i - at);
    }
  }
  if (!word.empty()) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (text::char_count(joined) <= limit) return joined;
  // One character is held back for the ellipsis. The test for zero keeps the unsigned subtraction
  // from wrapping round to a huge length.
  std::string piece(text::first_chars(joined, limit == 0 ? 0 : limit - 1));
  const size_t space = piece.rfind(' ');
  // Cuts back to the last space only if at least half the limit remains. In ASCII text with a
  // limit of 20, a last space at 12 cuts there, while one at 6 is ignored and the word is broken,
  // so a long final word does not cost most of the text.
  if (space != std::string::npos && space >= limit / 2) piece.resize(space);
  piece = std::string(text::trim_end(piece));
  piece += "\u2026";
  return piece;
}

// Normalises text for the name and shape checks: words end up separated by single spaces, with
// none at either end, so a tab or line break separates pieces just as a space does. The
// typographic apostrophe becomes a plain one, so that "it’s" equals the "it's" that filter_secrets
// compares with.
std::string plain_words(std::string_view s) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (text::is_white_space(c)) {
      flush();
    } else if (c == U'\u2019') {
      word += '\'';
    } else {
      text::append_utf8(word, c);
    }
  }
  flush();
  return out;
}

// Cuts text into runs of letters and digits, each with its lower-cased form, its original form and
// the text up to the next word. "PIN: 1234" gives "pin"/"PIN" followed by ": ", then "1234"
// followed by nothing. Anything before the first word is dropped.
std::vector<WordToken> word_tokens(std::string_view s) {
  std::vector<WordToken> tokens;
  std::string word;
  std::string between;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (is_alnum(c)) {
      if (!in_word) {
        // The separator is complete only when the next word begins, so it is stored in the token
        // before it at this point.
        if (!tokens.empty()) tokens.back().after = between;
        between.clear();
        in_word = true;
      }
      text::append_utf8(word, c);
    } else {
      if (in_word) {
        tokens.push_back({text::to_lower(word), word, {}});
        word.clear();
        in_word = false;
      }
      text::append_utf8(between, c);
    }
  }
  if (in_word) {
    tokens.push_back({text::to_lower(word), word, {}});
  } else if (!tokens.empty()) {
    // Text that ends in punctuation has no later word to trigger the assignment above, so the last
    // token receives its separator here.
    tokens.back().after = between;
  }
  return tokens;
}

// Tests whether the phrase stands at token `start`, and returns the number of tokens it covers.
// Only the last word may take a plural "s", and the separators between the words must satisfy
// joins_phrase; what follows the last word is not looked at. Running out of tokens is a plain
// mismatch.
std::pair<bool, size_t> phrase_at(const std::vector<WordToken>& tokens, size_t start,
                                  std::string_view phrase) {
  const auto words = split_spaces(phrase);
  for (size_t j = 0; j < words.size(); ++j) {
    if (start + j >= tokens.size()) return {false, 0};
    const WordToken& t = tokens[start + j];
    if (j + 1 < words.size()) {
      if (t.lower != words[j]) return {false, 0};
      if (!t.after.empty() && !joins_phrase(t.after)) return {false, 0};
    } else if (t.lower != words[j] && t.lower != std::string(words[j]) + "s") {
      return {false, 0};
    }
  }
  return {true, words.size()};
}

// True when token n is followed by text with ":" or "=", or when the next word is a form of "to
// be", as in "pin: 1234" and "pin is 1234". An n past the end gives false.
bool assigns_after(const std::vector<WordToken>& tokens, size_t n) {
  if (n >= tokens.size()) return false;
  if (contains_any_of(tokens[n].after, ":=")) return true;
  if (n + 1 < tokens.size()) {
    const std::string& w = tokens[n + 1].lower;
    return is_be(w);
  }
  return false;
}

// Returns half-open token ranges in order of their start. Each token is tried in turn, from the
// plain secret words through foreign words and phrases to the context-dependent keywords, and the
// first kind that matches ends the search for it. Ranges can overlap: "one time passcode" yields
// {0, 3} for the phrase and {2, 3} for "passcode", so a caller should not add up their lengths.
std::vector<TokenRange> secret_names(const std::vector<WordToken>& tokens) {
  std::vector<TokenRange> ranges;
  const size_t count = tokens.size();
  auto any_token = [&](std::initializer_list<SV> words) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const WordToken& t) {
      return std::find(words.begin(), words.end(), SV(t.lower)) != words.end();
    });
  };
  // Looked for anywhere in the text, not only near the keyword, and worked out once before the
  // loop. The second flag leaves out the forms of "use", since "use the key" says less than "type
  // the key".
  const bool uses_verb = any_token({"use", "used", "uses", "using", "type", "types", "typed",
                                    "enter", "enters", "entered", "input", "punch"});
  const bool types_verb =
      any_token({"type", "types", "typed", "enter", "enters", "entered", "input", "punch"});

  for (size_t i = 0; i < count; ++i) {
    const std::string& w = tokens[i].lower;
    if (!may_name_secret(w)) continue;
    // A secret word, or its plural.
    bool word = false;
    for (SV s : kSecretWords)
      if (keyword_matches(w, s)) word = true;
    if (word) {
      ranges.push_back({i, i + 1});
      continue;
    }
    // A word for password in another script or language.
    if (has_non_ascii(w)) {
      bool found = false;
      for (SV f : foreign_secret_words()) {
        // A token cannot contain a space, so entries with one are left to the phrase loop below.
        if (contains(f, " ")) continue;
        if (contains(w, f)) {
          ranges.push_back({i, i + 1});
          found = true;
          break;
        }
      }
      if (found) continue;
      for (SV f : foreign_secret_words()) {
        if (!contains(f, " ")) continue;
        auto [ok, n] = phrase_at(tokens, i, f);
        if (ok) {
          ranges.push_back({i, i + n});
          found = true;
          break;
        }
      }
      if (found) continue;
    }
    // A secret phrase, unless "sign" or "log" stands as a noun ("the sign in the window").
    size_t longest = 0;
    // Tries the whole table and keeps the longest match, so the order of the entries does not
    // matter.
    for (SV p : kSecretPhrases) {
      auto [ok, n] = phrase_at(tokens, i, p);
      if (ok && n > longest) longest = n;
    }
    if (longest > 0) {
      bool noun = false;
      // Only a single plain space qualifies, so "log-in" is not taken for a noun. The word before
      // must be an article or, for "log", a kind of log, and the word after "in" or "on" must open
      // a new noun phrase or look like a path or file name. "the sign in the window" meets both
      // and is dropped; in "the sign in screen asks" the word "screen" fails the second test, so
      // the phrase is recorded.
      if (i > 0 && (w == "sign" || w == "log") && tokens[i].after == " ") {
        const std::string& prev = tokens[i - 1].lower;
        static constexpr std::array<SV, 9> kArticles = {"a",    "an",   "no",   "the",  "one",
                                                        "this", "that", "each", "every"};
        static constexpr std::array<SV, 15> kLogKinds = {
            "change", "activity", "error", "audit", "work",   "daily", "running", "call",
            "chat",   "food",     "time",  "event", "system", "ship",  "travel"};
        const bool before = in(kArticles, prev) || (w == "log" && in(kLogKinds, prev));
        bool after_next = false;
        // Without a token two places on there is nothing to show a noun, so the phrase is
        // recorded.
        if (i + 2 < count) {
          static constexpr std::array<SV, 12> kDet = {
              "a", "an", "my", "the", "our", "his", "her", "its", "this", "that", "your", "their"};
          const WordToken& t2 = tokens[i + 2];
          after_next = in(kDet, t2.lower) ||
                       (!t2.after.empty() && (t2.after[0] == '.' || t2.after[0] == '/'));
        }
        noun = before && after_next;
      }
      if (!noun) ranges.push_back({i, i + longest});
      continue;
    }
    // A keyword that names a secret by what stands around it.
    std::optional<SV> key;
    for (SV k : kKeywords)
      if (keyword_matches(w, k)) key = k;
    if (!key) continue;
    // Left empty for the first token. The flags below that use the word before also test i > 0.
    const std::string prev = i > 0 ? tokens[i - 1].lower : std::string();
    // The flags gather evidence: P is a possessive before the keyword, D any determiner including
    // those, U and T a determiner together with a verb from the lists above. N is a digit in the
    // next token, and C a ":" or "=" in the text right after the keyword.
    const bool P = i > 0 && (prev == "my" || prev == "our" || prev == "his" || prev == "her" ||
                             prev == "its" || prev == "your" || prev == "their");
    const bool D = P || (i > 0 && (prev == "a" || prev == "an" || prev == "the" || prev == "this" ||
                                   prev == "that"));
    const bool U = D && uses_verb;
    const bool T = D && types_verb;
    const bool N = i + 1 < count && has_ascii_digit(tokens[i + 1].text);
    const bool C = contains_any_of(tokens[i].after, ":=");
    // Lets an assignment stand up to three words further on: in "the pass for gate is 1234" the
    // token "gate" is followed by "is", so W is set for "pass".
    bool W = false;
    for (size_t j = i; j < std::min(count, i + 4); ++j)
      if (assigns_after(tokens, j)) W = true;
    // The next word could itself be the value, because it is not a common function word.
    const bool S = i + 1 < count && !is_stop_word(tokens[i + 1].lower);
    bool record = false;
    if (*key == "pass") {
      record = P || C || N || U || (D && (W || S));
    } else if (*key == "pin") {
      // Uses the original spelling: capital "PIN" or "PINs" is enough by itself, while lower-case
      // "pin" needs support, as it may be a map pin or a badge. Only lower-case "s" is removed.
      std::string t = tokens[i].text;
      while (!t.empty() && t.back() == 's') t.pop_back();
      static constexpr std::array<SV, 15> kPinBefore = {
          "as",   "atm",   "sim",   "new",   "old",    "six",    "card",   "bank",
          "four", "debit", "phone", "digit", "credit", "iphone", "account"};
      const bool next_names =
          i + 1 < count && (tokens[i + 1].lower == "code" || tokens[i + 1].lower == "codes" ||
                            tokens[i + 1].lower == "number" || tokens[i + 1].lower == "numbers");
      record = t == "PIN" || P || (i > 0 && in(kPinBefore, prev)) || N ||
               assigns_after(tokens, i) || next_names || U || (D && W);
    } else if (*key == "token") {
      record = P || U || N || assigns_after(tokens, i) || (D && W);
    } else if (*key == "secret") {
      // A possessive is not enough here, so "my secret" alone is not recorded; it takes a direct
      // ":" or "=", a digit in the next word, or a typing verb.
      record = C || N || T;
    } else {  // key, code
      // The strictest rule. In "code is 4821" the next token is "is", so N is false and the value
      // is looked for two tokens on.
      record = N || T ||
               (assigns_after(tokens, i) && i + 2 < count && has_ascii_digit(tokens[i + 2].text));
    }
    if (record) ranges.push_back({i, i + 1});
  }
  return ranges;
}

// Recognises machine-made tokens by a known prefix, by length and character mix, or by a "data:"
// start. Punctuation around the piece is removed first, so a quoted token or one at the end of a
// sentence is still seen.
bool token_shaped(std::string_view piece) {
  auto cs = chars_of(piece);
  auto strip = [](char32_t c) {
    return c == U'!' || c == U'"' || c == U'\'' || c == U'(' || c == U')' || c == U',' ||
           c == U'.' || c == U':' || c == U';' || c == U'?' || c == U'`';
  };
  size_t a = 0;
  size_t b = cs.size();
  while (a < b && strip(cs[a])) ++a;
  while (b > a && strip(cs[b - 1])) --b;
  if (a == b) return false;
  const std::string s = utf8_of(cs, a, b);
  // Counts characters, while s.size() counts bytes.
  const size_t n = b - a;
  const std::string l = text::to_lower_ascii(s);
  bool prefixed = false;
  for (SV p : kTokenPrefixes) {
    if (l.starts_with(p)) {
      // The length rule keeps short ordinary names out: "sk-learn" starts with "sk-" but has only
      // 8 characters.
      prefixed = n >= 12;
      break;
    }
  }
  // The longest stretch without "." or "/" tells paths and host names from tokens that merely
  // contain such a character. "docs/notes/2024/summary.txt" has 27 characters with letters and
  // digits, but its longest stretch is 7, well short of the 16 needed.
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (c == U'.' || c == U'/') {
      run = 0;
    } else {
      longest = std::max(longest, ++run);
    }
  }
  const bool charset =
      std::all_of(s.begin(), s.end(), [](char c) { return text::is_ascii_alnum(c, "+-./=_"); });
  if (n >= 20 && has_ascii_digit(s) && has_ascii_letter(s) && charset) {
    const bool dotted = contains_any_of(s, "./");
    if (!dotted || prefixed || longest > 15) return true;
  } else if (prefixed) {
    return true;
  }
  // A bare "data:" does not match, since its colon was stripped above; something has to follow the
  // colon.
  return s.size() > 4 && s.starts_with("data:");
}

// Returns the number of digits in a piece written as a number with optional hyphens and a leading
// "+", and 0 for anything else. "12-34-56," gives 6, while "3.50" gives 0 because of the inner
// full stop. Callers use 0 to mean "not a number".
size_t number_digits(std::string_view piece) {
  SV s = piece;
  while (!s.empty() && contains(",.!):;?", s.substr(s.size() - 1))) s.remove_suffix(1);
  if (s.empty()) return 0;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c == '-' || ascii_digit(c); })) return 0;
  const auto parts = [&] {
    std::vector<SV> out;
    size_t start = 0;
    for (;;) {
      size_t d = s.find('-', start);
      out.push_back(s.substr(start, d == SV::npos ? SV::npos : d - start));
      if (d == SV::npos) return out;
      start = d + 1;
    }
  }();
  // A date such as 2024-05-17 splits into parts of 4, 2 and 2 digits and gives 0; otherwise its 8
  // digits would pass the limit of five that callers apply.
  if (parts.size() == 3 && parts[0].size() == 4 && parts[1].size() <= 2 && parts[2].size() <= 2)
    return 0;
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), ascii_digit));
}

// Judges a single piece without its neighbours, so the caller splits at spaces first. Trimming
// means that symbols at the ends, as in "great!!", do not count. The tests run one after another
// and the first hit decides.
bool secret_shaped(std::string_view piece) {
  const std::string s = trim_non_alnum(piece);
  if (s.empty()) return false;
  const std::string l = text::to_lower_ascii(s);
  const auto cs = chars_of(s);
  // A code: a run that mixes letters and digits the way generated codes do.
  if (cs.size() > 5 && has_ascii_letter(s) && has_ascii_digit(s) && !contains(l, "://") &&
      !contains(s, "@")) {
    // Examines each run of ASCII letters and digits by itself, so hyphens and other signs divide a
    // piece. Runs that are shorter than 4, or lack either a digit or a letter, are skipped.
    for (size_t i = 0; i < l.size();) {
      if (!text::is_ascii_alnum(l[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < l.size() && text::is_ascii_alnum(l[j])) ++j;
      const SV runv = SV(l).substr(i, j - i);
      i = j;
      if (runv.size() < 4 || !has_ascii_digit(runv) || !has_ascii_letter(runv)) continue;
      if (ascii_digit(runv[0])) {
        // For a run that starts with digits, the rest decides: "1500mah" leaves a unit and is
        // ordinary, "48fk2x" leaves "fk2x" and is a code.
        size_t k = 0;
        while (k < runv.size() && ascii_digit(runv[k])) ++k;
        if (in(kUnits, runv.substr(k))) continue;
        return true;
      }
      // Splits the run into leading letters, a middle and trailing letters. "ab1c2d" has the
      // middle "1c2", which is not all digits, so it is a code. "abc12de" ends in two letters and
      // is one too. "room12b" has one trailing letter and a listed label, so it is not; neither is
      // a run with fewer than three leading letters, such as "ab1234".
      size_t lead = 0;
      while (lead < runv.size() && ascii_letter(runv[lead])) ++lead;
      size_t trail = runv.size();
      while (trail > lead && ascii_letter(runv[trail - 1])) --trail;
      const SV middle = runv.substr(lead, trail - lead);
      if (!std::all_of(middle.begin(), middle.end(), ascii_digit)) return true;
      if (runv.size() - trail >= 2) return true;
      if (lead < 3 || in(kLabelPrefixes, runv.substr(0, lead))) continue;
      return true;
    }
  }
  // Symbols inside a word.
  if (cs.size() > 3) {
    // Walks over groups of characters that are neither letters nor digits. Signs outside the list
    // below, such as hyphens, apostrophes and slashes, are common inside ordinary words and do not
    // count.
    for (size_t i = 0; i < cs.size();) {
      if (is_alnum(cs[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < cs.size() && !is_alnum(cs[j])) ++j;
      const bool single = j == i + 1;
      // Leaves out money: in "US$500" the sign stands at index 2, only capitals precede it, and
      // only digits, commas or full stops follow.
      if (single && cs[i] == U'$' && i <= 3) {
        bool caps = true;
        for (size_t k = 0; k < i; ++k)
          if (!(cs[k] >= U'A' && cs[k] <= U'Z')) caps = false;
        bool amount = true;
        for (size_t k = j; k < cs.size(); ++k)
          if (!((cs[k] >= U'0' && cs[k] <= U'9') || cs[k] == U',' || cs[k] == U'.')) amount = false;
        if (caps && amount) {
          i = j;
          continue;
        }
      }
      // A single "@" with a full stop somewhere after it reads as an e-mail address, not as a
      // symbol in a password.
      if (single && cs[i] == U'@' &&
          std::find(cs.begin() + static_cast<long>(j), cs.end(), U'.') != cs.end()) {
        i = j;
        continue;
      }
      for (size_t k = i; k < j; ++k) {
        const char32_t c = cs[k];
        if (c == U'!' || c == U'#' || c == U'$' || c == U'%' || c == U'^' || c == U'*' ||
            c == U'|' || c == U'~' || c == U'@')
          return true;
      }
      i = j;
    }
  }
  // A long generated code.
  if (cs.size() >= 32 &&
      std::all_of(s.begin(), s.end(), [](char c) { return text::is_ascii_alnum(c, "_-"); })) {
    // Without a digit, a capital after the first character is required, so a long chain of
    // hyphenated lower-case words, even with a capital at the start, is not reported here.
    if (has_ascii_digit(s)) return true;
    if (std::any_of(s.begin() + 1, s.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      return true;
  }
  // A web address that carries a password or a key.
  if (const size_t scheme = l.find("://"); scheme != std::string::npos) {
    const SV rest = SV(l).substr(scheme + 3);
    // The authority ends at the first "/", "?" or "#", so an "@" later in the path or query is not
    // taken for login data. A ":" before the "@" means that a password follows the user name.
    const SV authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.find('@'); at != SV::npos) {
      if (contains(authority.substr(0, at), ":")) return true;
    }
    for (SV key : kUrlKeys) {
      // The search starts at 1 so that rest[pos - 1] exists. It goes on after a rejected hit
      // because the same key may occur again behind a proper separator.
      for (size_t pos = rest.find(key, 1); pos != SV::npos; pos = rest.find(key, pos + 1)) {
        const char before = rest[pos - 1];
        if (before == '&' || before == '.' || before == '?' || before == '_') return true;
      }
    }
  }
  return token_shaped(s) || number_digits(s) > 5;
}

namespace {

// Whether the pieces from `i` on are the marker that stands for a secret left out, punctuation
// after it allowed: a text that was filtered before passes the filter again unchanged, and the
// marker is never taken for the secret value of a name before it.
bool marker_at(const std::vector<SV>& pieces, size_t i) {
  // The marker contains spaces and so spans three pieces. The words here have to stay in step with
  // kSecretLeftOut, or text that was already filtered would no longer be recognised.
  if (i + 2 >= pieces.size() || pieces[i] != "[secret" || pieces[i + 1] != "left") return false;
  const SV last = pieces[i + 2];
  return last.starts_with("out]") &&
         std::none_of(last.begin() + 4, last.end(), [](char c) { return text::is_ascii_alnum(c); });
}

}  // namespace

// Replaces suspected values with a marker and counts the replacements. A name puts the loop in
// Weak mode, where the next piece needs a digit to be removed; a colon or a connector such as "is"
// makes it Strong, where any word may be. So "password reset" stays as it is, while in "password
// is hunter" the last word goes. With Kind::Digits a digit is needed even in Strong mode, so "code
// is red" stays.
FilteredText filter_secrets(std::string_view s) {
  enum class Mode { Idle, Weak, Strong };
  enum class Kind { Any, Digits };
  const auto pieces = split_spaces(s);
  Mode mode = Mode::Idle;
  Kind kind = Kind::Any;
  FilteredText out;
  std::vector<std::string> kept;
  for (size_t i = 0; i < pieces.size();) {
    if (marker_at(pieces, i)) {
      for (size_t k = i; k < i + 3; ++k) kept.emplace_back(pieces[k]);
      mode = Mode::Idle;
      i += 3;
      continue;
    }
    const SV p = pieces[i];
    const std::string lw = text::to_lower_ascii(p);
    const std::string cw = trim_non_alnum(lw);
    // Adds up the digits of neighbouring number pieces, since long numbers are often written in
    // groups: "1234 5678" gives 8 and is replaced as a whole, although neither group passes the
    // limit alone.
    size_t run = 0;
    size_t sum = 0;
    while (i + run < pieces.size()) {
      const size_t d = number_digits(pieces[i + run]);
      if (d == 0) break;
      sum += d;
      ++run;
    }
    bool assigned = false;
    for (SV prefix : kAssignmentPrefixes) {
      // Asks for at least one character after the sign. "password:" with nothing behind it is
      // handled further down, where it arms the loop for the next piece.
      if (lw.size() > prefix.size() + 1 && lw.starts_with(prefix) &&
          (lw[prefix.size()] == '=' || lw[prefix.size()] == ':'))
        assigned = true;
    }
    // A piece without letters or digits, such as "-" or "=", also links a name to its value.
    const bool connector = cw.empty() || cw == "is" || cw == "was" || cw == "its" || cw == "it's";
    // A determiner between the name and the value ("password is the ...") passes the secret on.
    const bool determiner = cw == "a" || cw == "my" || cw == "the" || cw == "our";
    const bool armed = mode != Mode::Idle && !connector && !determiner &&
                       (has_ascii_digit(p) || (kind == Kind::Any && mode == Mode::Strong));
    if (sum > 5 || token_shaped(p) || assigned || armed) {
      kept.emplace_back(kSecretLeftOut);
      ++out.count;
      mode = Mode::Idle;
      // Steps over the whole number group, so "code 48 21" becomes one marker and no part of the
      // value is left behind. Anything else takes one piece.
      i += run > 0 ? run : 1;
      continue;
    }
    kept.emplace_back(p);
    ++i;
    // Read from the raw piece, because trimming has already taken the colon off cw.
    const bool colon = !lw.empty() && lw.back() == ':';
    if (cw == "pin" || cw == "otp" || cw == "code") {
      mode = colon ? Mode::Strong : Mode::Weak;
      kind = Kind::Digits;
    } else if (cw == "passwd" || cw == "password" || cw == "passcode" || cw == "passphrase") {
      mode = colon ? Mode::Strong : Mode::Weak;
      kind = Kind::Any;
    } else if (connector) {
      // A connector means something only after a name; in Idle mode "is" leaves the state alone.
      if (mode != Mode::Idle) mode = Mode::Strong;
    } else if (determiner) {
    } else {
      // Any other word breaks the link, so a name does not affect values further along the
      // sentence.
      mode = Mode::Idle;
    }
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out.text += ' ';
    out.text += kept[k];
  }
  return out;
}

// Tells whether text names or contains a secret. Names are checked first, then short codes after a
// typing verb, then the shape of each piece. The text is normalised once and the later checks work
// on that copy.
bool secret_entry(std::string_view s) {
  if (text::is_blank(s)) return false;
  const std::string p = plain_words(s);
  const auto tokens = word_tokens(p);
  if (!secret_names(tokens).empty()) return true;
  // Three to eight ASCII digits: short codes that the shape tests, which want more than five
  // digits, would partly miss.
  auto is_code = [](const WordToken& t) {
    return t.text.size() >= 3 && t.text.size() <= 8 &&
           std::all_of(t.text.begin(), t.text.end(), ascii_digit);
  };
  auto filler = [](const WordToken& t) {
    return t.lower == "in" || t.lower == "my" || t.lower == "the" || t.lower == "code" ||
           t.lower == "number";
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& w = tokens[i].lower;
    if (!(w == "key" || w == "type" || w == "enter" || w == "input" || w == "punch")) continue;
    // Looks at most three tokens past the verb, and only filler words may stand between. "punch in
    // 4821" finds the code at the second token; "enter your 4821" stops at "your".
    for (size_t j = i + 1; j < tokens.size() && j <= i + 3; ++j) {
      if (is_code(tokens[j])) return true;
      if (!filler(tokens[j]) || j == i + 3) break;
    }
  }
  for (SV piece : split_spaces(p))
    if (secret_shaped(piece)) return true;
  // Catches what the single-piece test cannot see: in "123 456" each piece has 3 digits, but the
  // group adds up to 6.
  return filter_secrets(p).count > 0;
}

// The count is optional: left_out may be null, and is otherwise overwritten, not added to.
std::string replace_secrets(std::string_view s, size_t* left_out) {
  FilteredText f = filter_secrets(s);
  if (left_out) *left_out = f.count;
  // A member of a local object is not moved by a plain return, so std::move spares a copy of the
  // text.
  return std::move(f.text);
}

}  // namespace agents::job
