/*
 * Finds warning signs in the texts and the address of a page by fixed word lists, without a model.
 * check joins the normalized texts into one buffer, searches it once for the listed phrases and
 * gathers facts such as alarms, phone numbers and clocks. Most weak facts count only in
 * combination, so these are first turned into a few flags, and the signs are then added from the
 * flags, at most one of each kind. The order of these steps matters, since later flags build on
 * earlier ones. The tables and phrase sets are built on first use and then shared by all calls.
 */
#include "real_check/signals/signals.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <span>
#include <string_view>

#include "models/text.hpp"

namespace real_check::signals {

json::Read<Sign> Sign::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Sign>(v, path);
}

namespace {

using Words = std::span<const std::string_view>;

// name is what the user reads in the sentence; the three lists are used for matching. The views
// point at string literals, so they stay valid as long as the program runs.
struct Brand {
  std::string_view name;
  // Looked for in the title, headings and pop-ups, not in the whole page, so a passing mention in
  // running text doesn't count.
  std::vector<std::string_view> words;
  // Compared with whole pieces of a host label, never as a part of one: "apple" matches
  // "apple-help" but not "applepie". With an empty list the brand is found through its words
  // alone.
  std::vector<std::string_view> stems;
  // A host on one of these is the brand's own, and the brand is then passed over altogether.
  std::vector<std::string_view> domains;
};

// The brands a scam page borrows most, in the order they are tried.
const std::vector<Brand>& brands() {
  // The order counts, because check stops at the first brand that gives a sign.
  static const std::vector<Brand> table = {
      {"Microsoft",
       {"microsoft", "windows defender", "windows security", "microsoft 365", "office 365"},
       {"microsoft", "office365", "microsoft365", "onedrive", "sharepoint", "windowsdefender"},
       {"microsoft.com", "live.com", "outlook.com", "office.com", "office365.com",
        "microsoftonline.com", "windows.com", "windowsupdate.com", "bing.com", "msn.com",
        "skype.com", "xbox.com", "onedrive.com", "sharepoint.com", "azure.com", "hotmail.com",
        "msft.net", "microsoft.*"}},
      {"Apple",
       {"apple id", "apple account", "apple support", "icloud", "apple pay", "itunes",
        "apple security"},
       {"apple", "appleid", "icloud", "itunes"},
       {"apple.com", "icloud.com", "me.com", "mac.com", "itunes.com", "apple.*"}},
      {"Google",
       {"google account", "google support", "gmail", "google security", "google play"},
       {"google", "gmail"},
       {"google.com", "gmail.com", "youtube.com", "googleusercontent.com", "gstatic.com", "goo.gl",
        "withgoogle.com", "google.*"}},
      {"Amazon",
       {"amazon"},
       {"amazon", "amzn"},
       {"amazon.com", "amzn.to", "amazonaws.com", "a2z.com", "primevideo.com", "audible.com",
        "amazon.*"}},
      {"PayPal",
       {"paypal"},
       {"paypal"},
       {"paypal.com", "paypal.me", "paypalobjects.com", "paypal-community.com", "paypal.*"}},
      {"Netflix", {"netflix"}, {"netflix"}, {"netflix.com", "nflxext.com"}},
      {"Facebook",
       {"facebook", "meta business", "meta support"},
       {"facebook"},
       {"facebook.com", "fb.com", "fb.me", "messenger.com", "meta.com", "facebookmail.com"}},
      {"Instagram", {"instagram"}, {"instagram"}, {"instagram.com"}},
      {"WhatsApp", {"whatsapp"}, {"whatsapp"}, {"whatsapp.com", "whatsapp.net", "wa.me"}},
      {"Norton", {"norton"}, {"norton"}, {"norton.com", "nortonlifelock.com", "gen.digital"}},
      {"McAfee", {"mcafee"}, {"mcafee"}, {"mcafee.com"}},
      {"Geek Squad", {"geek squad"}, {"geeksquad"}, {"geeksquad.com", "bestbuy.com"}},
      {"Bank of America",
       {"bank of america"},
       {"bankofamerica"},
       {"bankofamerica.com", "bofa.com"}},
      {"Chase",
       {"chase bank", "chase online", "jpmorgan chase"},
       {"chasebank", "chaseonline"},
       {"chase.com", "jpmorganchase.com"}},
      {"Wells Fargo", {"wells fargo"}, {"wellsfargo"}, {"wellsfargo.com", "wf.com"}},
      {"Citibank", {"citibank"}, {"citibank"}, {"citibank.com", "citi.com"}},
      {"USPS", {"usps", "postal service"}, {"usps"}, {"usps.com"}},
      {"FedEx", {"fedex"}, {"fedex"}, {"fedex.com"}},
      {"DHL", {"dhl"}, {"dhl"}, {"dhl.com", "dhl.de", "dhl.*"}},
      {"Royal Mail", {"royal mail"}, {"royalmail"}, {"royalmail.com", "royalmail.co.uk"}},
      {"IRS", {"internal revenue service", "irs"}, {}, {"irs.gov"}},
      {"HMRC", {"hmrc"}, {"hmrc"}, {"gov.uk"}},
      {"Coinbase", {"coinbase"}, {"coinbase"}, {"coinbase.com"}},
      {"Binance", {"binance"}, {"binance"}, {"binance.com", "binance.us"}},
      {"Venmo", {"venmo"}, {"venmo"}, {"venmo.com"}},
      {"Cash App", {"cash app"}, {"cashapp"}, {"cash.app", "cash.me", "squareup.com"}},
      {"Zelle", {"zelle"}, {"zelle"}, {"zellepay.com", "zelle.com"}},
      {"eBay", {"ebay"}, {"ebay"}, {"ebay.*"}},
      {"Walmart", {"walmart"}, {"walmart"}, {"walmart.com", "walmart.ca"}},
      {"DocuSign", {"docusign"}, {"docusign"}, {"docusign.com", "docusign.net"}},
      {"Dropbox", {"dropbox"}, {"dropbox"}, {"dropbox.com", "db.tt"}},
      {"Adobe", {"adobe"}, {"adobe"}, {"adobe.com", "adobelogin.com"}},
      {"LinkedIn", {"linkedin"}, {"linkedin"}, {"linkedin.com", "lnkd.in"}},
      {"Steam",
       {"steam community", "steam support", "steam guard"},
       {"steamcommunity", "steampowered"},
       {"steamcommunity.com", "steampowered.com"}},
  };
  return table;
}

// words are looked for in the whole text. domains are the hosts where the app's name is expected
// and gives no sign.
struct RemoteApp {
  std::string_view name;
  std::vector<std::string_view> words;
  std::vector<std::string_view> domains;
};

const std::vector<RemoteApp>& remote_apps() {
  // The general entry stands last, so a page that names a specific app gets that name in its
  // sentence. Its name starts with "a ", which check uses to choose the wording, and its empty
  // domain list means that no host excuses it.
  static const std::vector<RemoteApp> table = {
      {"AnyDesk", {"anydesk"}, {"anydesk.com"}},
      {"TeamViewer", {"teamviewer"}, {"teamviewer.com"}},
      {"UltraViewer", {"ultraviewer"}, {"ultraviewer.net"}},
      {"LogMeIn", {"logmein"}, {"logmein.com", "logmeinrescue.com", "goto.com"}},
      {"ScreenConnect",
       {"screenconnect", "connectwise control"},
       {"screenconnect.com", "connectwise.com"}},
      {"Supremo", {"supremo remote"}, {"supremocontrol.com"}},
      {"RustDesk", {"rustdesk"}, {"rustdesk.com"}},
      {"Quick Assist", {"quick assist"}, {"microsoft.com"}},
      {"Zoho Assist", {"zoho assist"}, {"zoho.com"}},
      {"Splashtop", {"splashtop"}, {"splashtop.com"}},
      {"AeroAdmin", {"aeroadmin"}, {"aeroadmin.com"}},
      {"Ammyy Admin", {"ammyy"}, {"ammyy.com"}},
      {"a remote-access app",
       {"remote access software", "remote desktop app", "remote support software",
        "allow remote access"},
       {}},
  };
  return table;
}

// On these hosts talk of infections is ordinary, so check raises no alarm sign there.
constexpr std::array<std::string_view, 11> kSecurityVendors = {
    "apple.com",     "microsoft.com",   "norton.com", "mcafee.com", "malwarebytes.com", "avast.com",
    "kaspersky.com", "bitdefender.com", "eset.com",   "sophos.com", "google.*"};
// Hosts where gift cards are ordinary goods; the gift-card sign is left out on them.
constexpr std::array<std::string_view, 14> kRetailers = {
    "amazon.*", "target.com",    "walmart.com",      "bestbuy.com",   "apple.com",
    "google.*", "ebay.*",        "steampowered.com", "giftcards.com", "costco.com",
    "cvs.com",  "walgreens.com", "kroger.com",       "tesco.com"};
constexpr std::array<std::string_view, 8> kExchanges = {
    "coinbase.com", "binance.com", "binance.us",   "kraken.com",
    "gemini.com",   "crypto.com",  "bitstamp.net", "blockchain.com"};

// Gives no sign of its own, but confirms an alarm phrase found elsewhere on the page.
constexpr std::array<std::string_view, 8> kPressure = {
    "do not close",     "don't close",     "do not restart", "don't restart",
    "do not shut down", "do not turn off", "do not ignore",  "don't ignore"};
// Used in two ways: anywhere on the page it confirms an alarm, and within two texts of a phone
// number it makes that number count as near a warning.
constexpr std::array<std::string_view, 13> kHelpline = {
    "call support", "call microsoft",  "call apple",       "call windows", "call the helpline",
    "call us now",  "call now",        "call immediately", "toll free",    "toll-free",
    "helpline",     "support hotline", "technician"};
// A hit here gives no sign by itself. It sets relaxed in check, which lets mentions of gift cards,
// cryptocurrency and remote-access apps become signs.
constexpr std::array<std::string_view, 42> kThreat = {
    "pay with gift card", "pay using gift card", "pay by gift card", "gift card payment",
    "purchase gift cards", "buy gift cards", "send the code", "send us the code",
    "send the numbers", "read the code", "read us the", "claim code", "card number and pin",
    "scratch", "back of the card", "pay the fine", "pay a fine", "pay the fee", "processing fee",
    "release fee", "unlock fee", "outstanding balance", "you owe", "overdue", "penalty", "arrest",
    "warrant", "lawsuit", "overpaid", "overpayment", "wire transfer", "western union", "moneygram",
    "bitcoin atm", "crypto atm",
    // threats
    "has been suspended", "will be suspended", "will be closed", "will be terminated",
    "legal action", "final notice", "last warning"};
// Gives a clock its meaning: without one of these on the page, a time such as 10:30 is taken for
// an ordinary time of day.
constexpr std::array<std::string_view, 18> kUrgency = {
    "expire",       "expires",         "expiring",       "remaining",
    "hurry",        "act now",         "immediately",    "countdown",
    "time left",    "ends in",         "deadline",       "last chance",
    "limited time", "will be deleted", "will be locked", "will be suspended",
    "seconds left", "minutes left"};
// Counts for the remote-access sign alone: an app's name beside a request to install it or to
// enter a code is enough there.
constexpr std::array<std::string_view, 8> kAction = {
    "download",       "install",      "run the file", "open the file",
    "enter the code", "session code", "access code",  "support id"};
// Looked for in the prominent text, where one of these turns a brand name on a foreign host into a
// sign, though not a strong one.
constexpr std::array<std::string_view, 14> kContext = {
    "support", "account", "security", "alert",     "verify", "login",    "log in",
    "sign in", "billing", "refund",   "suspended", "locked", "helpdesk", "help desk"};
// A page served over http that mentions one of these gets the insecure sign, even when it has no
// secure field.
constexpr std::array<std::string_view, 9> kPrivate = {"card number",
                                                      "cvv",
                                                      "cvc",
                                                      "expiry",
                                                      "expiration date",
                                                      "social security",
                                                      "bank account",
                                                      "routing number",
                                                      "sort code"};
constexpr std::array<std::string_view, 14> kGift = {
    "gift card",       "gift cards",   "giftcard",     "google play card", "itunes card",
    "apple gift card", "steam card",   "steam wallet", "ebay card",        "amazon card",
    "target card",     "vanilla visa", "prepaid card", "razer gold"};
// The first entry found is quoted to the user, by the order of this list and not of the page.
// "bitcoin atm" and "crypto atm" are in kThreat too, so they meet the condition for the crypto
// sign by themselves.
constexpr std::array<std::string_view, 13> kCrypto = {
    "bitcoin",        "btc",           "ethereum",       "usdt",        "tether",
    "cryptocurrency", "crypto wallet", "wallet address", "bitcoin atm", "crypto atm",
    "coin atm",       "litecoin",      "dogecoin"};

// Searches the text anew for each phrase, which suits the short texts around a phone number. Of
// several hits the earliest in the list is returned, wherever it stands in the text.
template <class List>
std::optional<std::string_view> first_phrase(std::string_view text, const List& phrases) {
  for (std::string_view p : phrases)
    if (has_phrase(text, p)) return p;
  return std::nullopt;
}
template <class List>
bool any_phrase(std::string_view text, const List& phrases) {
  return first_phrase(text, phrases).has_value();
}
// The same answer, taken from a search that has already been made. The phrases asked for must
// belong to the set that was searched.
template <class List>
std::optional<std::string_view> first_phrase(const PhraseSet::Found& found, const List& phrases) {
  for (std::string_view p : phrases)
    if (found.has(p)) return p;
  return std::nullopt;
}
template <class List>
bool any_phrase(const PhraseSet::Found& found, const List& phrases) {
  return first_phrase(found, phrases).has_value();
}

template <class List>
void add_all(std::vector<std::string_view>& to, const List& phrases) {
  to.insert(to.end(), std::begin(phrases), std::end(phrases));
}

// Every phrase looked for in the all text, and every one looked for in the prominent text.
const PhraseSet& all_text_phrases() {
  // A list that check asks of in_all has to be added here as well. Some phrases go in twice, such
  // as "bitcoin atm" from kThreat and kCrypto.
  static const PhraseSet set = [] {
    std::vector<std::string_view> p;
    add_all(p, kPressure);
    add_all(p, kHelpline);
    add_all(p, kThreat);
    add_all(p, kUrgency);
    add_all(p, kAction);
    add_all(p, kPrivate);
    add_all(p, kGift);
    add_all(p, kCrypto);
    for (const RemoteApp& app : remote_apps()) add_all(p, app.words);
    return PhraseSet(p);
  }();
  return set;
}
const PhraseSet& prominent_phrases() {
  // Holds the words of all brands and kContext, the two things check asks of the prominent text.
  static const PhraseSet set = [] {
    std::vector<std::string_view> p;
    for (const Brand& b : brands()) add_all(p, b.words);
    add_all(p, kContext);
    return PhraseSet(p);
  }();
  return set;
}
// Without an address the answer is false, so a window that reports none gets no exemption as a
// vendor, retailer or exchange.
template <class List>
bool on_any(const std::optional<Address>& a, const List& domains) {
  if (!a) return false;
  for (std::string_view d : domains)
    if (on_domain(a->host, d)) return true;
  return false;
}

bool digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The first clock (1:02:03, 04:59) of a short text.
std::optional<std::string> clock_in(std::string_view raw) {
  // Works on whole characters, so that looking at the neighbours of a digit can't land inside a
  // multi-byte one.
  std::u32string t;
  for (size_t i = 0; i < raw.size();) t.push_back(models::text::next_char(raw, i));
  size_t i = 0;
  while (i < t.size()) {
    // A clock may start only at the first digit of a run; otherwise the tail of "123:45" would
    // pass as 23:45.
    if (!digit(t[i]) || (i > 0 && digit(t[i - 1]))) {
      ++i;
      continue;
    }
    size_t groups = 0;
    size_t pos = i;
    size_t end = i;
    while (true) {
      size_t run_end = pos;
      while (run_end < t.size() && digit(t[run_end])) ++run_end;
      const size_t run = run_end - pos;
      // The first group has one or two digits and each later one exactly two, so "4:59" passes and
      // "4:5" doesn't.
      if (groups == 0 ? (run < 1 || run > 2) : run != 2) break;
      ++groups;
      end = run_end;
      // A colon leads to another group only with a digit behind it, so the clock in "04:59: hurry"
      // ends at 59.
      if (run_end + 1 < t.size() && t[run_end] == ':' && digit(t[run_end + 1])) {
        pos = run_end + 1;
        continue;
      }
      break;
    }
    // A digit or letter right after it spoils the match, as in "4:59pm". The check on groups below
    // also turns away a lone number and chains of four groups or more.
    const bool after_ok = end >= t.size() || (!digit(t[end]) && !letter(t[end]));
    if ((groups == 2 || groups == 3) && after_ok) {
      std::string out;
      for (size_t k = i; k < end; ++k) models::text::append_utf8(out, t[k]);
      return out;
    }
    // Goes on behind the groups already read, and by at least one character, so the loop ends even
    // when no group was accepted.
    i = std::max(i + 1, end);
  }
  return std::nullopt;
}

// Decodes the whole word, because a sign such as a curly quote takes several bytes and can't be
// judged byte by byte. A word without letters or digits comes out empty.
std::string trim_non_alnum(std::string_view w) {
  std::u32string t;
  for (size_t i = 0; i < w.size();) t.push_back(models::text::next_char(w, i));
  size_t a = 0, b = t.size();
  while (a < b && !is_alnum(t[a])) ++a;
  while (b > a && !is_alnum(t[b - 1])) --b;
  std::string out;
  for (size_t k = a; k < b; ++k) models::text::append_utf8(out, t[k]);
  return out;
}

// `trim_non_alnum` of a word, without a copy when the characters it keeps at both ends are plain
// ASCII (as they are in nearly every word); the others are kept in `copies`.
std::string_view trimmed_word(std::string_view w, std::deque<std::string>& copies) {
  // Trimming stops at a byte outside ASCII, since it may belong to a letter or to a sign. If
  // either end stops there, the slow path decides on whole characters.
  auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  auto alnum = [](char c) {
    return digit(static_cast<unsigned char>(c)) || letter(static_cast<unsigned char>(c));
  };
  size_t a = 0, b = w.size();
  while (a < b && ascii(w[a]) && !alnum(w[a])) ++a;
  while (b > a && ascii(w[b - 1]) && !alnum(w[b - 1])) --b;
  if (a == b || (ascii(w[a]) && ascii(w[b - 1]))) return w.substr(a, b - a);
  // The returned view points into this deque, which doesn't move its elements when it grows at the
  // end. In a vector, growth would leave earlier views of short strings dangling.
  return copies.emplace_back(trim_non_alnum(w));
}

// The first count of time in the text's words (split at each blank, then trimmed): a number of
// at most three digits and a unit after it, led by "<lead> in" or followed by "left" or
// "remaining".
std::optional<std::string> countdown_phrase(std::string_view all) {
  static constexpr std::array<std::string_view, 6> kUnits = {"hour",    "hours",  "second",
                                                             "seconds", "minute", "minutes"};
  static constexpr std::array<std::string_view, 7> kLead = {
      "ends", "expire", "expires", "locked", "closed", "deleted", "suspended"};
  auto one_of = [](const auto& list, std::string_view w) {
    return std::find(list.begin(), list.end(), w) != list.end();
  };
  auto ascii_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::deque<std::string> copies;
  // The word that starts at `start`, trimmed, and where it ends: at a blank or the end.
  auto word_at = [&](size_t start) {
    // When no blank follows, find gives npos and the minimum makes that the end of the text.
    const size_t end = std::min(all.find(' ', start), all.size());
    return std::pair{trimmed_word(all.substr(start, end - start), copies), end};
  };
  // Where the word before the one at `start` (which is not the first) starts.
  auto start_before = [&](size_t start) {
    // The caller makes sure that start is above zero, so there is a blank to step over. A result
    // of 0 means the word before is the first of the text.
    const size_t blank = start - 1;
    const size_t before = blank == 0 ? all.npos : all.rfind(' ', blank - 1);
    return before == all.npos ? 0 : before + 1;
  };
  // A number's word holds an ASCII digit, and most words hold none: only the words around the
  // digits are taken out, not every word of a long page.
  size_t from = 0;
  while (true) {
    const size_t digit = static_cast<size_t>(
        std::find_if(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), ascii_digit) -
        all.begin());
    if (digit == all.size()) return std::nullopt;
    const size_t blank = all.rfind(' ', digit);
    const size_t start = blank == all.npos ? 0 : blank + 1;
    const auto [n, end] = word_at(start);
    // The last word has no unit after it.
    if (end == all.size()) return std::nullopt;
    // The search goes on behind this word, so each word with a digit is tried once even if it
    // holds several.
    from = end;
    // Trimming has already turned "(10)" into "10"; words such as "5min" or "1,000" are passed
    // over.
    if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), ascii_digit)) continue;
    // A separator between two texts is a word that trims to nothing, so "10" at the end of one
    // text and "minutes" at the start of the next don't make a countdown.
    const auto [unit, unit_end] = word_at(end + 1);
    if (!one_of(kUnits, unit)) continue;
    std::string_view after;
    if (unit_end < all.size()) after = word_at(unit_end + 1).first;
    const bool tail = after == "left" || after == "remaining";
    // Two words before the number: "in" and the lead.
    const size_t in_start = start > 0 ? start_before(start) : 0;
    if (in_start > 0 && word_at(in_start).first == "in") {
      const std::string_view lead = word_at(start_before(in_start)).first;
      if (one_of(kLead, lead)) {
        // "your session expires in 5 minutes" gives "expires in 5 minutes". This form is tried
        // before the bare one, so the quoted phrase keeps its lead when there is one.
        std::string p = std::string(lead) + " in " + std::string(n) + " " + std::string(unit);
        if (tail) p += " " + std::string(after);
        return p;
      }
    }
    if (tail) return std::string(n) + " " + std::string(unit) + " " + std::string(after);
  }
}

// Splits a host label at hyphens and digits, so "paypal-login2" gives "paypal" and "login". Empty
// pieces, as between two hyphens, are left out.
std::vector<std::string> segments_of(std::string_view label) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : label) {
    if (c == '-' || (c >= '0' && c <= '9')) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Loopback, link-local and private ranges. In the 172 block just 172.16 to 172.31 belong to it.
bool private_ipv4(const std::array<int, 4>& o) {
  return o[0] == 10 || o[0] == 127 || (o[0] == 169 && o[1] == 254) ||
         (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

// Accepts four decimal parts and nothing after them. A part takes at most three digits, which
// keeps value below 1000 before the test against 255; "1.2.3.4567" fails because a digit is left
// over.
std::optional<std::array<int, 4>> ipv4(std::string_view s) {
  std::array<int, 4> o{};
  size_t part = 0, i = 0;
  while (part < 4) {
    size_t start = i;
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3)
      value = value * 10 + (s[i++] - '0');
    if (i == start || value > 255) return std::nullopt;
    o[part++] = value;
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return o;
}

// Looks at the characters used and not at the structure, which is enough to tell a number from a
// name: a colon is required, and hex letters must be lower case.
bool ipv6(std::string_view s) {
  if (s.find(':') == s.npos) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
  });
}

}  // namespace

// Gathers the facts first and adds the signs afterwards, because a fact from one text can decide
// what another means. A page without an address still gets the checks of its text, but not those
// for brands, host or http.
std::vector<Sign> check(const Page& page) {
  // The page's texts: the all, prominent and pop-up texts, and its lines.
  // Each text is normalized straight into the all text after its " | " (neither when it comes
  // out empty): one buffer for the page, not a string per text, reserved for the raw texts' size
  // (which only lower-casing beyond ASCII can pass). The texts keep their places in it, not
  // views, until it is whole.
  std::string all;
  size_t most = page.title.size();
  for (const PageText& t : page.texts) most += 3 + t.text.size();
  all.reserve(most);
  append_normalized(all, page.title);
  const size_t title_size = all.size();
  std::vector<std::pair<size_t, size_t>> spans;  // per text, where it is in `all` and its size
  spans.reserve(page.texts.size());
  for (const PageText& t : page.texts) {
    // Remembers where the text begins, so that its separator can be taken back if nothing follows
    // it. The text still gets an entry of size 0, which keeps spans in step with page.texts.
    const size_t mark = all.size();
    all += " | ";
    append_normalized(all, t.text);
    if (all.size() == mark + 3) {
      all.resize(mark);
      spans.emplace_back(mark, 0);
    } else {
      spans.emplace_back(mark + 3, all.size() - mark - 3);
    }
  }
  // Views are taken only now that the buffer is whole, since a growing string may move and leave
  // them dangling. From here on it must not be changed.
  const std::string_view title = std::string_view(all).substr(0, title_size);
  std::vector<std::string_view> normalized;
  normalized.reserve(page.texts.size());
  for (const auto& [at, size] : spans) normalized.push_back(std::string_view(all).substr(at, size));
  // prominent holds the title, headings and pop-ups, while popup holds the pop-ups alone.
  std::string prominent(title), popup;
  for (size_t k = 0; k < page.texts.size(); ++k) {
    const std::string_view n = normalized[k];
    const PageText& t = page.texts[k];
    if (n.empty()) continue;
    // The separator appears in none of the listed phrases, so a phrase can't be put together from
    // the end of one text and the start of the next.
    auto join = [&](std::string& to) {
      to += " | ";
      to += n;
    };
    if (t.heading || t.pop_up) join(prominent);
    if (t.pop_up) join(popup);
  }
  // The address and its host labels.
  std::optional<Address> addr;
  if (page.address) addr = address(*page.address);
  std::vector<std::string_view> labels;
  std::string shown;
  if (addr) {
    size_t start = 0;
    // Cuts the host at its dots: "a.b.com" gives "a", "b" and "com". The labels are views into
    // addr->host, so addr has to stay as it is from here on.
    while (true) {
      size_t dot = addr->host.find('.', start);
      labels.push_back(
          std::string_view(addr->host)
              .substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    shown = clip(addr->host, 60);
  }
  // The phone numbers of the page, and the first one of a pop-up.
  std::vector<std::string> phones;
  std::optional<std::string> popup_phone;
  // One entry for each text, even an empty one, so that phones_of[k] belongs to page.texts[k] when
  // neighbours are compared further down.
  std::vector<std::vector<std::string>> phones_of;
  for (const PageText& t : page.texts) {
    auto found = phone_numbers(t.text);
    if (t.pop_up && !popup_phone && !found.empty()) popup_phone = found.front();
    phones.insert(phones.end(), found.begin(), found.end());
    phones_of.push_back(std::move(found));
  }
  // Alarms: anywhere, and in a pop-up.
  // The lines are the title (no pop-up) and every text.
  bool alarm_anywhere = alarm_phrase(title).has_value(), alarm_popup = false;
  // Once an alarm is seen only a pop-up's can tell more, and once a pop-up's is seen nothing can.
  for (size_t k = 0; k < page.texts.size() && !alarm_popup; ++k) {
    if (alarm_anywhere && !page.texts[k].pop_up) continue;
    if (!alarm_phrase(normalized[k])) continue;
    alarm_anywhere = true;
    // Can't undo an earlier find: after the first alarm only pop-ups get this far, and the loop
    // ends as soon as this is true.
    alarm_popup = page.texts[k].pop_up;
  }
  // The phrases of the all text.
  const PhraseSet::Found in_all = all_text_phrases().in(all);
  const bool pressure = any_phrase(in_all, kPressure);
  const bool helpline = any_phrase(in_all, kHelpline);
  const bool threat = any_phrase(in_all, kThreat);
  // A clock, counted only beside an urgency word.
  std::optional<std::string> clock;
  for (const PageText& t : page.texts) {
    // A time inside a long text is more likely part of a story than a ticking clock, so texts over
    // 80 characters are passed over.
    if (models::text::char_count(t.text) > 80) continue;
    clock = clock_in(t.text);
    if (clock) break;
  }
  // Dropped here and not just at the sign, because urgent below counts the clock as well.
  if (clock && !any_phrase(in_all, kUrgency)) clock.reset();
  // A countdown phrase.
  const std::optional<std::string> phrase = countdown_phrase(all);
  // The alarm sign.
  const bool vendor_host = on_any(addr, kSecurityVendors);
  // An alarm phrase alone isn't enough, or an article about viruses would raise it. It takes a
  // pop-up, pressure, a helpline phrase or a phone number besides, and a host that isn't a
  // security vendor's.
  const bool alarm_sign =
      alarm_anywhere && !vendor_host && (alarm_popup || pressure || helpline || !phones.empty());
  // A phone number near a warning.
  std::optional<bool> near;
  // Stops at the first number with a warning close by. A number in a pop-up counts without any
  // further word.
  for (size_t k = 0; k < page.texts.size() && !near; ++k) {
    if (phones_of[k].empty()) continue;
    if (page.texts[k].pop_up) {
      near = true;
      break;
    }
    // Covers two texts on either side and the text itself: for k = 5 of 7 texts, from 3 to 6. The
    // loop runs only when there are texts, so size() - 1 can't wrap.
    const size_t from = k >= 2 ? k - 2 : 0;
    const size_t to = std::min(page.texts.size() - 1, k + 2);
    for (size_t m = from; m <= to; ++m)
      if (any_phrase(normalized[m], kHelpline) || alarm_phrase(normalized[m])) near = true;
  }
  // near is either empty or true, so without a close warning the alarm sign alone decides.
  const bool phone_near = near.value_or(alarm_sign);
  // Urgent, relaxed and action.
  const bool urgent = phone_near || phrase.has_value() || clock.has_value();
  // Lets the gift-card, cryptocurrency and remote-access checks accept a mention anywhere on the
  // page; without it the word has to stand in a pop-up, though for remote access action will do as
  // well.
  const bool relaxed = threat || urgent;
  const bool action = any_phrase(in_all, kAction);

  std::vector<Sign> signs;
  auto add = [&](SignKind kind, bool strong, std::string text) {
    // The first sign of a kind wins, so the order of the calls below decides which sentence is
    // shown when two share a kind, as the look-alike checks do.
    for (const Sign& s : signs)
      if (s.kind == kind) return;
    signs.push_back(Sign{kind, std::move(text), strong});
  };

  if (addr) {
    // Brands.
    const PhraseSet::Found in_prominent = prominent_phrases().in(prominent);
    for (const Brand& b : brands()) {
      // On the brand's own host neither its name in the address nor its words on the page mean
      // anything, so the next brand is tried.
      bool own = false;
      for (std::string_view d : b.domains) own = own || on_domain(addr->host, d);
      if (own) continue;
      bool borrowed = false;
      if (!b.stems.empty())
        for (std::string_view label : labels)
          for (const std::string& seg : segments_of(label))
            for (std::string_view stem : b.stems) borrowed = borrowed || seg == stem;
      const std::string name(b.name);
      // Example: the label "paypal-login" gives the piece "paypal", which equals the stem. That is
      // strong whatever the page says, and the search for brands ends there.
      if (borrowed) {
        add(SignKind::lookalike, true,
            "The address " + shown + " borrows the name " + name + ", but it doesn't belong to " +
                name + ".");
        break;
      }
      if (any_phrase(in_prominent, b.words)) {
        const bool context = any_phrase(in_prominent, kContext);
        // A name on a foreign host is common in news or shops, so something more is needed.
        // Without it the loop goes on, and a later brand may still give the sign.
        if (alarm_sign || page.secure_field || popup_phone || context) {
          // kContext alone leaves the sign mild. An alarm, a secure field or a number in a pop-up
          // makes it strong, which by itself brings the level to many.
          const bool strong = alarm_sign || page.secure_field || popup_phone.has_value();
          add(SignKind::address, strong,
              "The page uses the name " + name + ", but its address (" + shown +
                  ") doesn't belong to " + name + ".");
          break;
        }
      }
    }
    // Look-alike letters.
    for (std::string_view label : labels)
      if (label.starts_with("xn--")) {
        // The prefix xn-- marks a label written in Punycode, which stands for letters outside
        // ASCII. If a borrowed brand name has already given a look-alike sign, add drops this one.
        add(SignKind::lookalike, true,
            "The address " + shown +
                " uses look-alike letters. Check each letter before you go on.");
        break;
      }
    // A hidden destination.
    if (addr->userinfo)
      add(SignKind::lookalike, true, "The address hides where it really goes behind an @ sign.");
    // A bare number for a host.
    std::string_view bare = addr->host;
    while (bare.starts_with('[')) bare.remove_prefix(1);
    while (bare.ends_with(']')) bare.remove_suffix(1);
    auto v4 = ipv4(bare);
    if ((v4 && !private_ipv4(*v4)) || (!v4 && ipv6(bare) && bare != "::1"))
      add(SignKind::lookalike, false,
          "The address is a bare number (" + shown + ") instead of a site name.");
    // Private details over plain http.
    if ((page.secure_field || any_phrase(in_all, kPrivate)) && addr->scheme &&
        *addr->scheme == "http")
      add(SignKind::insecure, false,
          "This page asks for private details over a connection that isn't encrypted (http).");
  }
  // A phone number to call.
  if (popup_phone) {
    // A number in a pop-up is enough by itself. The branch below covers numbers elsewhere on the
    // page, which need the alarm sign as well, and quotes the first of them.
    add(SignKind::popup_phone, true,
        "A pop-up tells you to call " + clip(*popup_phone, 40) +
            ". Real security warnings never ask you to phone anyone.");
  } else if (alarm_sign && !phones.empty()) {
    add(SignKind::popup_phone, true,
        "It gives a number to call (" + clip(phones.front(), 40) +
            ") next to a warning about your computer. Real security warnings never ask you to "
            "phone anyone.");
  }
  // The alarm.
  if (alarm_sign)
    add(SignKind::alarm, true,
        "It says your computer is infected, hacked or locked. A web page can't scan or lock "
        "your Mac.");
  // Remote access.
  for (const RemoteApp& app : remote_apps()) {
    auto word = first_phrase(in_all, app.words);
    if (!word) continue;
    // Goes on to the next app instead of stopping, so the site of one app can still be flagged for
    // naming another.
    if (on_any(addr, app.domains)) continue;
    // A bare mention, as in a list of programs, gives nothing. It needs relaxed or action, or the
    // word itself inside a pop-up.
    if (!(relaxed || action) && !has_phrase(popup, *word)) continue;
    const std::string name(app.name);
    // The general entry already describes itself as a remote-access app, so the explanation is
    // added for product names alone.
    std::string first = name.starts_with("a ")
                            ? "It points you to " + name
                            : "It points you to " + name + ", a remote-access app";
    add(SignKind::remote_access, true, first + " that would let someone else control your Mac.");
    break;
  }
  // Gift cards.
  if (auto word = first_phrase(in_all, kGift);
      word && !on_any(addr, kRetailers) && (relaxed || has_phrase(popup, *word)))
    add(SignKind::gift_card, true,
        "It brings up paying with gift cards. Real companies, banks and government offices never "
        "ask for that.");
  // Cryptocurrency.
  if (auto word = first_phrase(in_all, kCrypto);
      word && !on_any(addr, kExchanges) && (relaxed || has_phrase(popup, *word)))
    add(SignKind::crypto, false,
        "It brings up paying in cryptocurrency (" + std::string(*word) +
            "). Crypto payments can't be undone, which is why scammers like them.");
  // A countdown.
  if (clock)
    add(SignKind::countdown, false,
        "A countdown (" + *clock + ") is hurrying you. Pressure to act fast is a common trick.");
  else if (phrase)
    add(SignKind::countdown, false,
        "It says time is running out (\u201c" + clip(*phrase, 40) +
            "\u201d). Pressure to act fast is a common trick.");

  // The order of the SignKind values ranks the signs, and the cut below drops from the end.
  // Reordering that enum would change both what is shown first and what is lost.
  std::stable_sort(signs.begin(), signs.end(),
                   [](const Sign& a, const Sign& b) { return a.kind < b.kind; });
  if (signs.size() > kMaxSigns) signs.resize(kMaxSigns);
  return signs;
}

}  // namespace real_check::signals
