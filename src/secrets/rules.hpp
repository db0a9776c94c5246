#pragma once
// The rule tables of the secret screening: the words and phrases that name a secret, the words
// that never stand for one, and what tells a generated code from a quantity or a label.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace secrets {

// Whether `word` is one of the table's entries.
template <size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// The entries of a table looked up by their first and last bytes and their length before any
// word is compared: most words of a text are told apart by these, and the few others by one or
// two comparisons.
class WordSet {
 public:
  template <class Words>
  explicit WordSet(const Words& words) {
    for (std::string_view w : words) add(w);
    for (auto& bucket : words_)
      std::stable_sort(bucket.begin(), bucket.end(),
                       [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  }

  bool contains(std::string_view w) const {
    if (w.empty()) return empty_;
    if (!keys_[key(w)]) return false;
    // The words of a first byte, shortest first: only those of the same length are compared.
    for (std::string_view e : words_[static_cast<unsigned char>(w[0])]) {
      if (e.size() > w.size()) return false;
      if (e.size() == w.size() && e == w) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kKeys = size_t{1} << 16;
  static size_t key(std::string_view w) {
    const auto first = static_cast<unsigned char>(w.front());
    const auto last = static_cast<unsigned char>(w.back());
    const uint32_t h =
        first * 0x9E3779B1u ^ last * 0x85EBCA6Bu ^ static_cast<uint32_t>(w.size()) * 0xC2B2AE35u;
    return (h ^ h >> 16) & (kKeys - 1);
  }
  void add(std::string_view w) {
    if (w.empty()) {
      empty_ = true;
      return;
    }
    keys_[key(w)] = true;
    words_[static_cast<unsigned char>(w[0])].push_back(w);
  }

  bool empty_ = false;
  std::bitset<kKeys> keys_;
  std::array<std::vector<std::string_view>, 256> words_;
};

// Words that name a secret on their own (or in the plural), among them the words for "password"
// of other languages as typed without their accents.
inline constexpr std::array<std::string_view, 46> kSecretWords = {
    "password", "passwd",     "passcode",    "passphrase",  "passkey", "passwrd",
    "pword",    "pswd",       "pwd",         "pw",          "login",   "logon",
    "signin",   "credential", "creds",       "otp",         "totp",    "hotp",
    "2fa",      "mfa",        "cvv",         "cvv2",        "cvc",     "cvc2",
    "cv2",      "cvn",        "csc",         "iban",        "ssn",     "apikey",
    "passwort", "kennwort",   "contrasena",  "contrasenya", "senha",   "wachtwoord",
    "passord",  "salasana",   "haslo",       "heslo",       "jelszo",  "sifre",
    "mdp",      "losenord",   "adgangskode", "kodeord"};
// Words that name a secret only by what stands around them (see secret_names).
inline constexpr std::array<std::string_view, 6> kKeywords = {"pass",   "pin", "token",
                                                              "secret", "key", "code"};
// Phrases that name a secret; the last word may also stand in the plural.
inline constexpr std::array<std::string_view, 82> kSecretPhrases = {"sign in",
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
// The names that give a value in the same piece ("password=...", "pin:...").
inline constexpr std::array<std::string_view, 8> kAssignmentPrefixes = {
    "password", "passcode", "pin", "code", "token", "secret", "apikey", "api_key"};
// The query keys that carry a secret in a web address.
inline constexpr std::array<std::string_view, 13> kUrlKeys = {
    "token=", "key=",       "secret=", "password=", "passwd=", "pwd=", "pass=",
    "sig=",   "signature=", "auth=",   "code=",     "otp=",    "pin="};
// The endings after digits that make a piece a quantity or an ordinal, not a code ("4k", "2nd").
inline constexpr std::array<std::string_view, 92> kUnits = {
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
// The names before digits that make a piece a label, not a code ("python3", "room101").
inline constexpr std::array<std::string_view, 93> kLabelPrefixes = {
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
inline constexpr std::array<std::string_view, 12> kTokenPrefixes = {
    "sk-",         "sk_",   "pk_live", "rk_",  "ghp_", "gho_",
    "github_pat_", "xoxb-", "xoxp-",   "akia", "eyj",  "aiza"};

// The words for "password" in other scripts and languages.
inline constexpr std::array<std::string_view, 21> kForeignWords = {
    "contraseña", "lösenord",    "hasło",     "jelszó", "şifre",      "parolă",   "mật khẩu",
    "пароль",     "密码",        "密碼",      "口令",   "パスワード", "暗証番号", "비밀번호",
    "암호",       "كلمة المرور", "كلمة السر", "סיסמה",  "पासवर्ड",     "รหัสผ่าน",   "κωδικός"};
// Words that never stand for a secret value (articles, pronouns, the words around a secret).
inline constexpr std::array<std::string_view, 138> kStopWords = {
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

// The words before "sign" or "log" that make it a noun ("the sign in the window").
inline constexpr std::array<std::string_view, 9> kNounArticles = {
    "a", "an", "no", "the", "one", "this", "that", "each", "every"};
// The kinds of log before "log" that make it a noun ("the change log").
inline constexpr std::array<std::string_view, 15> kLogKinds = {
    "change", "activity", "error", "audit", "work",   "daily", "running", "call",
    "chat",   "food",     "time",  "event", "system", "ship",  "travel"};
// The words two after a noun "sign" or "log" that confirm it ("the sign in the window").
inline constexpr std::array<std::string_view, 12> kNounFollowers = {
    "a", "an", "my", "the", "our", "his", "her", "its", "this", "that", "your", "their"};
// The words before "pin" that make it a secret's name ("the card pin").
inline constexpr std::array<std::string_view, 15> kPinBefore = {
    "as",   "atm",   "sim",   "new",   "old",    "six",    "card",   "bank",
    "four", "debit", "phone", "digit", "credit", "iphone", "account"};
// The words after a secret's name that put its value further on ("the code for the gate is ...").
inline constexpr std::array<std::string_view, 12> kPrepositions = {
    "to", "on", "at", "of", "in", "for", "from", "into", "onto", "about", "after", "before"};
// The verbs of a text that uses a secret, and of one that types it in.
inline constexpr std::array<std::string_view, 12> kUseVerbs = {
    "use",   "used",  "uses",   "using",   "type",  "types",
    "typed", "enter", "enters", "entered", "input", "punch"};
inline constexpr std::array<std::string_view, 8> kTypeVerbs = {
    "type", "types", "typed", "enter", "enters", "entered", "input", "punch"};
// The words before a keyword that make it someone's ("my pin"), and those that only point at it.
inline constexpr std::array<std::string_view, 7> kPossessives = {"my",  "our",  "his",  "her",
                                                                 "its", "your", "their"};
inline constexpr std::array<std::string_view, 5> kPointers = {"a", "an", "the", "this", "that"};

// The words for "password" in other languages that the screening looks for.
std::span<const std::string_view> foreign_secret_words();
// Words that never stand for a secret value (articles, pronouns, the words around a secret).
bool is_secret_stop_word(std::string_view lower);

}  // namespace secrets
