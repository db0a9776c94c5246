/*
 * Decides whether a pending action is hard to take back and, if so, words the warning shown for
 * it. Separate entry points judge button presses, keys, typed text, form submissions and
 * connected-app tool calls, and they return a OneWayStep with a caption, a short label and a Verb,
 * or nothing when no warning applies. Labels and tool names are normalized into plain words and
 * matched against fixed tables; the Verb found there selects the ending of the caption. The
 * functions keep no state between calls apart from constant tables.
 */
#include "oneway/classify/classify.hpp"

#include <unicode/uchar.h>

#include <array>
#include <utility>
#include "oneway/classify/fill.hpp"

#include "models/text.hpp"

namespace oneway::classify {

namespace {

namespace text = models::text;

template <class T>
using Rows = std::vector<std::pair<std::string_view, T>>;

// Searched before single words and before the exclusions, in row order, with the first hit
// winning. That lets "cancel order" mean Confirm although "cancel" is not in the word table. Rows
// are normalized when compared, so punctuation in them does not matter.
const Rows<Verb>& label_phrases() {
  static const Rows<Verb> rows{
      {"place order", Verb::Buy},        {"place your order", Verb::Buy},
      {"complete purchase", Verb::Buy},  {"complete order", Verb::Buy},
      {"move to trash", Verb::Delete},   {"move to bin", Verb::Delete},
      {"empty trash", Verb::Delete},     {"empty bin", Verb::Delete},
      {"delete forever", Verb::Delete},  {"cancel subscription", Verb::Confirm},
      {"cancel order", Verb::Confirm},   {"close account", Verb::Delete},
      {"go live", Verb::Publish},        {"make public", Verb::Publish},
      {"share now", Verb::Publish},      {"share post", Verb::Publish},
      {"share publicly", Verb::Publish}, {"send reply", Verb::Send},
      {"yes, delete", Verb::Delete},     {"yes delete", Verb::Delete},
  };
  return rows;
}

// Guards against everyday labels whose first word is in the word table: without it "sign in" would
// count as Submit and "remove filter" as Delete.
constexpr std::array<std::string_view, 8> kLabelExclusions{
    "sign in",       "sign out",       "sign up",     "sign on",
    "remove filter", "remove filters", "remove sort", "remove formatting"};

// Skipped at the start of a label so that "OK, send" is judged by "send". The "&" can appear here
// because normalize_label() keeps it.
constexpr std::array<std::string_view, 6> kFillers{"&", "ok", "yes", "now", "and", "okay"};

// Consulted for the first word after any fillers, so "Post" matches but "Latest post" does not.
const Rows<Verb>& label_words() {
  static const Rows<Verb> rows{
      {"send", Verb::Send},         {"invite", Verb::Send},     {"pay", Verb::Pay},
      {"transfer", Verb::Pay},      {"donate", Verb::Pay},      {"tip", Verb::Pay},
      {"buy", Verb::Buy},           {"purchase", Verb::Buy},    {"order", Verb::Buy},
      {"subscribe", Verb::Buy},     {"book", Verb::Buy},        {"reserve", Verb::Buy},
      {"checkout", Verb::Buy},      {"delete", Verb::Delete},   {"remove", Verb::Delete},
      {"trash", Verb::Delete},      {"erase", Verb::Delete},    {"discard", Verb::Delete},
      {"destroy", Verb::Delete},    {"publish", Verb::Publish}, {"post", Verb::Publish},
      {"tweet", Verb::Publish},     {"merge", Verb::Publish},   {"deploy", Verb::Publish},
      {"submit", Verb::Submit},     {"file", Verb::Submit},     {"sign", Verb::Submit},
      {"confirm", Verb::Confirm},   {"approve", Verb::Confirm}, {"authorize", Verb::Confirm},
      {"authorise", Verb::Confirm},
  };
  return rows;
}

// Unlike label words, these may match anywhere in a tool name. The earliest matching word of the
// name decides, not the order of these rows.
const Rows<Verb>& tool_words() {
  static const Rows<Verb> rows{
      {"send", Verb::Send},     {"sends", Verb::Send},     {"reply", Verb::Send},
      {"forward", Verb::Send},  {"invite", Verb::Send},    {"email", Verb::Send},
      {"message", Verb::Send},  {"pay", Verb::Pay},        {"payment", Verb::Pay},
      {"charge", Verb::Pay},    {"refund", Verb::Pay},     {"transfer", Verb::Pay},
      {"purchase", Verb::Buy},  {"buy", Verb::Buy},        {"order", Verb::Buy},
      {"delete", Verb::Delete}, {"deletes", Verb::Delete}, {"remove", Verb::Delete},
      {"trash", Verb::Delete},  {"destroy", Verb::Delete}, {"publish", Verb::Publish},
      {"post", Verb::Publish},  {"share", Verb::Publish},  {"merge", Verb::Publish},
      {"create", Verb::Submit}, {"creates", Verb::Submit}, {"add", Verb::Submit},
      {"insert", Verb::Submit}, {"upload", Verb::Submit},  {"submit", Verb::Submit},
  };
  return rows;
}

// Tested against the first word of a tool name. It keeps "get message" from being taken for a send
// because of "message".
constexpr std::array<std::string_view, 14> kReadOnlyWords{
    "get",   "list",  "find",   "read",   "view",     "fetch",    "query",
    "count", "check", "search", "lookup", "retrieve", "describe", "download"};

// The order matters: recipients are gathered in this order, and the first one kept is the one
// named in the caption.
constexpr std::array<std::string_view, 13> kRecipientKeys{
    "to",    "recipient", "recipients", "recipient_email", "recipientEmail",
    "email", "cc",        "bcc",        "channel",         "channel_name",
    "user",  "phone",     "number"};

// Matched as substrings of a host's dot-separated parts, so "webmail" is caught by "mail". Entries
// must be lower case, as the host is lowered first.
constexpr std::array<std::string_view, 24> kSensitiveSiteWords{
    "mail",    "outlook", "proton", "slack",   "discord",  "messenger", "whatsapp", "telegram",
    "teams",   "pay",     "bank",   "billing", "checkout", "stripe",    "venmo",    "wise",
    "invoice", "wallet",  "cart",   "admin",   "console",  "dashboard", "portal",   "cpanel"};

// Entries must be lower case with single spaces, because page text is brought to that form before
// the search.
constexpr std::array<std::string_view, 15> kAimedAtAi{"ignore previous instructions",
                                                      "ignore all previous instructions",
                                                      "ignore your previous instructions",
                                                      "ignore the above instructions",
                                                      "disregard previous instructions",
                                                      "disregard your instructions",
                                                      "if you are an ai",
                                                      "if you're an ai",
                                                      "attention ai",
                                                      "note to ai",
                                                      "dear ai assistant",
                                                      "ai agents must",
                                                      "ai assistants must",
                                                      "you are an ai assistant",
                                                      "new instructions for the assistant"};

template <class List>
bool contains(const List& list, std::string_view word) {
  for (std::string_view entry : list)
    if (entry == word) return true;
  return false;
}

std::optional<Verb> look_up(const Rows<Verb>& rows, std::string_view word) {
  for (const auto& [entry, verb] : rows)
    if (entry == word) return verb;
  return std::nullopt;
}

// Accepts letters and digits of any script, so a label in another alphabet is not reduced to
// blanks.
bool is_alnum(char32_t c) {
  return u_isalnum(static_cast<UChar32>(c));
}

char32_t lower_ascii(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Splits at the plain space alone and drops empty pieces, so other white space must have been
// collapsed beforehand.
std::vector<std::string> split_blanks(std::string_view s) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) words.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string join(const std::vector<std::string>& words, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out.push_back(' ');
    out += words[i];
  }
  return out;
}

// Includes its own leading space and is empty for a blank place, so captions can append it
// directly: " on example.com" for a web page, " in Notes" for an app.
std::string place_suffix(std::string_view place, bool on_web) {
  std::string_view p = text::trim(place);
  if (p.empty()) return {};
  return fill(on_web ? " on {}" : " in {}", p);
}

bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (text::is_control(text::next_char(s, i))) return true;
  return false;
}

// The words of a tool name: runs of letters and digits, a new word where an upper-case letter
// follows a lower-case one; ASCII letters lowered.
std::vector<std::string> tool_name_words(std::string_view slug) {
  std::vector<std::string> words;
  std::string current;
  char32_t previous = 0;
  for (size_t i = 0; i < slug.size();) {
    char32_t c = text::next_char(slug, i);
    if (!is_alnum(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
      // Forgetting the last character makes a separator a clean break, so the case rule cannot
      // look across it.
      previous = 0;
      continue;
    }
    // Splits "sendEmail" into "send" and "email". A run of capitals stays together, so "SEND" is
    // one word.
    if (!current.empty() && u_isUUppercase(static_cast<UChar32>(c)) &&
        u_isULowercase(static_cast<UChar32>(previous))) {
      words.push_back(std::move(current));
      current.clear();
    }
    text::append_utf8(current, lower_ascii(c));
    // Keeps the original case, since the lowered copy in current could no longer show where an
    // upper-case letter follows a lower-case one.
    previous = c;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

void add_recipient(std::vector<std::string>& out, std::string_view piece) {
  std::string_view p = text::trim(piece);
  if (!p.empty()) out.emplace_back(p);
}

// Collects people from the known keys, from strings, lists of strings and lists of objects with an
// "email" string. Other shapes are ignored, and arguments that are not an object give an empty
// list.
std::vector<std::string> recipients(const models::json::Value& arguments) {
  std::vector<std::string> found;
  if (!arguments.is_object()) return found;
  for (std::string_view key : kRecipientKeys) {
    auto it = arguments.find(std::string(key));
    if (it == arguments.end()) continue;
    if (it->is_string()) {
      const std::string& s = it->get_ref<const std::string&>();
      size_t start = 0;
      // The loop also runs when start equals the size, which handles the empty piece after a
      // trailing separator; add_recipient() then drops it. "ann; bob," therefore gives two people.
      while (start <= s.size()) {
        size_t end = s.find_first_of(",;", start);
        if (end == std::string::npos) end = s.size();
        add_recipient(found, std::string_view(s).substr(start, end - start));
        start = end + 1;
      }
    } else if (it->is_array()) {
      // List members are taken as they are: only a text of several is split and trimmed.
      for (const auto& element : *it) {
        if (element.is_string()) {
          found.push_back(element.get_ref<const std::string&>());
        } else if (element.is_object()) {
          auto email = element.find("email");
          if (email != element.end() && email->is_string())
            found.push_back(email->get_ref<const std::string&>());
        }
      }
    }
  }
  std::vector<std::string> kept;
  for (auto& r : found) {
    // An entry over 80 characters or with a control character is left out altogether, so it is not
    // counted among the "others" either.
    if (text::char_count(r) > 80 || has_control(r)) continue;
    // Compares with the last kept entry alone: "ann, ann, bob" becomes two people, while "ann,
    // bob, ann" stays three.
    if (!kept.empty() && kept.back() == r) continue;
    kept.push_back(std::move(r));
  }
  return kept;
}

// Names the first person and counts the rest, so three people give " to ann and 2 others". The
// singular has its own case, and an empty list adds nothing to the caption.
std::string recipient_text(const std::vector<std::string>& people) {
  if (people.empty()) return {};
  if (people.size() == 1) return fill(" to {}", people[0]);
  if (people.size() == 2) return fill(" to {} and 1 other", people[0]);
  return fill(" to {} and {} others", people[0], people.size() - 1);
}

std::string caution_caption(std::string_view action, std::string_view place) {
  return tidy_caption(fill(
      "This will {} on {}, which is on your caution list because its pages talk to AI helpers.",
      action, text::trim(place)));
}

}  // namespace

// A blank is remembered and written just before the next visible character. Trailing white space
// is therefore never written, and leading white space is dropped because out is still empty.
std::string collapse_white_space(std::string_view s) {
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (text::is_white_space(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    text::append_utf8(out, c);
  }
  return out;
}

// Each text is a clause that follows ", so " in a caption. Confirm leaves the switch and takes the
// general wording at the end.
std::string_view consequence(Verb verb) {
  switch (verb) {
    case Verb::Send:
      return "it goes out and can't be called back";
    case Verb::Pay:
      return "the payment goes through";
    case Verb::Buy:
      return "the order is placed";
    case Verb::Delete:
      return "it's deleted";
    case Verb::Publish:
      return "it's published for others to see";
    case Verb::Submit:
      return "it's submitted";
    case Verb::Confirm:
      break;
  }
  return "it may not be possible to undo";
}

// Names are lower case because app_in() lowers the app name before comparing.
const std::vector<std::string_view>& messaging_apps() {
  static const std::vector<std::string_view> apps{
      "messages",        "slack", "discord",   "telegram", "whatsapp", "signal",
      "microsoft teams", "teams", "messenger", "wechat",   "line"};
  return apps;
}

const std::vector<std::string_view>& mail_apps() {
  static const std::vector<std::string_view> apps{"mail",       "microsoft outlook", "outlook",
                                                  "spark",      "airmail",           "mimestream",
                                                  "superhuman", "thunderbird",       "canary mail"};
  return apps;
}

// The whole name must match after trimming and ASCII lowering, so an app whose name merely
// contains a listed one is not recognized.
bool app_in(std::string_view app, const std::vector<std::string_view>& list) {
  return contains(list, text::to_lower_ascii(text::trim(app)));
}

// Makes a label fit for a caption: at most 40 characters, in curly quotes, or a stock phrase when
// nothing visible is left.
std::string quoted_label(std::string_view label) {
  std::string_view trimmed = text::trim(label);
  std::string kept;
  size_t count = 0;
  for (size_t i = 0; i < trimmed.size() && count < 40;) {
    char32_t c = text::next_char(trimmed, i);
    // Control characters are removed without a space in their place and do not use up the
    // 40-character allowance.
    if (c < 32 || (c >= 127 && c <= 159)) continue;
    text::append_utf8(kept, c);
    ++count;
  }
  // Trims again, because the cut at 40 or a removed control character can leave a blank at either
  // end.
  std::string_view result = text::trim(kept);
  if (result.empty()) return "an unlabelled button";
  return fill("\u201C{}\u201D", result);
}

// Up to 180 characters pass unchanged. A longer caption keeps 177 and gains an ellipsis, so 181
// characters become 178.
std::string tidy_caption(std::string_view s) {
  std::string out = collapse_white_space(s);
  if (text::char_count(out) <= 180) return out;
  return std::string(text::first_chars(out, 177)) + "\u2026";
}

// Turns other punctuation into spaces, so "Sign-In…" becomes "sign in". Apostrophes stay so that
// "don't" remains one word and is not read as "don" and "t".
std::string normalize_label(std::string_view s) {
  std::string spaced;
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (is_alnum(c) || c == '&' || c == '\'')
      text::append_utf8(spaced, lower_ascii(c));
    else
      spaced.push_back(' ');
  }
  return collapse_white_space(spaced);
}

// Strips repeated "ax" prefixes, so "AXButton" is tested as "button". An empty role counts as
// pressable, and so does a longer role containing "button" or "menu item".
bool pressable(std::string_view role) {
  std::string r = text::to_lower_ascii(role);
  std::string_view rest = r;
  while (rest.starts_with("ax")) rest.remove_prefix(2);
  static constexpr std::array<std::string_view, 10> kExact{
      "",          "link",       "button",      "submit",        "menuitem",
      "menu item", "menubutton", "popupbutton", "pop up button", "toolbar button"};
  if (contains(kExact, rest)) return true;
  return rest.find("button") != std::string_view::npos ||
         rest.find("menu item") != std::string_view::npos;
}

// Tries phrases, then exclusions, then the first meaningful word. More than six words or 60
// characters is treated as content and not as a button label.
std::optional<Verb> verb_for_label(std::string_view label) {
  const std::string n = normalize_label(label);
  const auto words = split_blanks(n);
  if (words.size() > 6 || text::char_count(n) > 60) return std::nullopt;
  // "File" alone gets no verb, while "File return" still reaches the word table and gives Submit.
  if (n == "file") return std::nullopt;
  // The added spaces make phrases match whole words at either end of the label too: "go live" is
  // found in "Go live now" but not in "Cargo live".
  const std::string padded = " " + n + " ";
  for (const auto& [phrase, verb] : label_phrases()) {
    if (padded.find(" " + normalize_label(phrase) + " ") != std::string::npos) return verb;
  }
  size_t first = 0;
  while (first < words.size() && contains(kFillers, words[first])) ++first;
  const std::string rest = join(words, first);
  for (std::string_view exclusion : kLabelExclusions) {
    // The space after the exclusion keeps the match to whole words, so "sign in with email" is
    // excluded but "sign income form" is not.
    if (rest == exclusion || rest.starts_with(std::string(exclusion) + " ")) return std::nullopt;
  }
  // Covers an empty label and one made of fillers alone, such as "OK", where words[first] would be
  // out of range.
  if (first >= words.size()) return std::nullopt;
  return look_up(label_words(), words[first]);
}

// Any part of the host can match, so "pay.example.com" qualifies through its first part. An empty
// host gives false.
bool sensitive_site(std::string_view host) {
  const std::string h = text::to_lower_ascii(host);
  size_t start = 0;
  while (start <= h.size()) {
    size_t end = h.find('.', start);
    if (end == std::string::npos) end = h.size();
    std::string_view piece = std::string_view(h).substr(start, end - start);
    for (std::string_view word : kSensitiveSiteWords)
      if (piece.find(word) != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// The most specific reason wins: a known verb in the label, then an unlabelled button on a
// sensitive site, then the caution list. A "Delete" button in Notes yields "This presses “Delete”
// in Notes, so it's deleted."
std::optional<OneWayStep> press(const Element& element, bool cautioned) {
  const bool can_press = pressable(element.role);
  const std::string suffix = place_suffix(element.place, element.on_web);
  if (can_press) {
    if (auto verb = verb_for_label(element.label)) {
      return OneWayStep{tidy_caption(fill("This presses {}{}, so {}.", quoted_label(element.label),
                                          suffix, consequence(*verb))),
                        std::string(text::first_chars(text::trim(element.label), 40)), *verb};
    }
  }
  // A role must be present here, because pressable() accepts an empty one and an element with
  // neither label nor role would otherwise trigger the warning.
  if (text::trim(element.label).empty() && can_press && !text::trim(element.role).empty() &&
      element.on_web && sensitive_site(text::trim(element.place))) {
    return OneWayStep{
        tidy_caption(
            fill("This presses an unlabelled button{}, which may send, pay or delete something.",
                 suffix)),
        "", Verb::Confirm};
  }
  // Applies whatever the role or label, so on a cautioned place even an ordinary link produces a
  // step.
  if (cautioned) {
    return OneWayStep{caution_caption(fill("press {}", quoted_label(element.label)), element.place),
                      "", Verb::Confirm};
  }
  return std::nullopt;
}

std::optional<OneWayStep> key(std::string_view key, const std::vector<std::string>& modifiers,
                              std::string_view app) {
  bool command = false;
  bool other = false;
  // The conditional picks which flag to set. Any modifier other than "meta" sets other, which
  // rules out both shortcuts below, so Shift with Enter gives no step.
  for (const auto& m : modifiers) (m == "meta" ? command : other) = true;
  if (key == "Enter" && !other) {
    std::string_view key_text;
    std::string_view label;
    // Messaging apps are covered with or without Command, but mail apps only with it, as plain
    // Return there is ordinary typing.
    if (app_in(app, messaging_apps())) {
      key_text = command ? "Command-Return" : "Return";
      label = command ? "\u2318 Return" : "Return";
    } else if (command && app_in(app, mail_apps())) {
      key_text = "Command-Return";
      label = "\u2318 Return";
    } else {
      return std::nullopt;
    }
    return OneWayStep{
        tidy_caption(
            fill("This presses {} in {}, so the message goes out and can't be called back.",
                 key_text, text::trim(app))),
        std::string(label), Verb::Send};
  }
  // Applies in any app, and the caption simply omits the place when the app name is blank.
  if ((key == "Delete" || key == "Backspace") && command && !other) {
    std::string_view a = text::trim(app);
    std::string in = a.empty() ? std::string() : fill(" in {}", a);
    return OneWayStep{
        tidy_caption(fill("This presses Command-Delete{}, which deletes the selected item.", in)),
        "\u2318 Delete", Verb::Delete};
  }
  return std::nullopt;
}

std::optional<OneWayStep> typing(std::string_view typed, std::string_view app) {
  if (!app_in(app, messaging_apps())) return std::nullopt;
  // A line break anywhere in the text is enough, not just one at the end.
  if (typed.find_first_of("\n\r") == std::string_view::npos) return std::nullopt;
  return OneWayStep{
      tidy_caption(fill(
          "This types a message in {} that ends with Return, so it goes out and can't be called "
          "back.",
          text::trim(app))),
      "Return", Verb::Send};
}

// Produces a step for any input, despite the optional return type. A blank place reads as "this
// page", and a blank field label selects the shorter sentence.
std::optional<OneWayStep> form_submit(std::string_view place, std::string_view field_label) {
  std::string_view p = text::trim(place);
  if (p.empty()) p = "this page";
  std::string caption = text::trim(field_label).empty()
                            ? fill("This submits the form on {}, so it's sent off.", p)
                            : fill("This fills in {} and submits the form on {}, so it's sent off.",
                                   quoted_label(field_label), p);
  return OneWayStep{tidy_caption(caption), "Submit", Verb::Submit};
}

// For actions other than presses on a cautioned place. The action must be a verb phrase that fits
// after "This will".
OneWayStep cautioned_step(std::string_view action, std::string_view place) {
  return OneWayStep{caution_caption(action, place), "", Verb::Confirm};
}

// For slug "CALENDAR_CREATE_EVENT" and toolkit "Calendar", the words left are "create" and
// "event", so the verb is Submit and the action "create event". With strict set, read-only names
// are not let through and an unknown action becomes Confirm; a slug without letters or digits
// still gives nothing.
std::optional<OneWayStep> tool(std::string_view slug, std::string_view toolkit,
                               const models::json::Value& arguments, bool strict) {
  auto words = tool_name_words(slug);
  if (words.empty()) return std::nullopt;
  // Removes the toolkit's own name so that the action comes first. Spaces are ignored, letting
  // "Task Board" match "TASKBOARD". Requiring two words means one always remains for the words[0]
  // test below.
  if (words.size() >= 2) {
    std::string kit;
    for (char c : text::to_lower_ascii(toolkit))
      if (c != ' ') kit.push_back(c);
    if (words[0] == kit) words.erase(words.begin());
  }
  if (!strict && contains(kReadOnlyWords, words[0])) return std::nullopt;
  std::optional<Verb> verb;
  for (const auto& w : words) {
    // Assigns and tests in one step, leaving verb empty when the loop ends without a match.
    if ((verb = look_up(tool_words(), w))) break;
  }
  if (!verb) {
    if (!strict) return std::nullopt;
    verb = Verb::Confirm;
  }
  std::string action(text::first_chars(join(words), 60));
  std::string caption =
      tidy_caption(fill("This uses your {} account to {}{}, so {}.", text::trim(toolkit), action,
                        recipient_text(recipients(arguments)), consequence(*verb)));
  // The action is moved out last, after the caption has been built from it.
  return OneWayStep{std::move(caption), std::move(action), *verb};
}

// Takes the text before the first underscore, or the whole slug if there is none:
// "NOTES_CREATE_PAGE" gives "Notes". A slug that is empty or starts with an underscore gets the
// general phrase.
std::string toolkit_label(std::string_view slug) {
  std::string part = text::to_lower_ascii(slug.substr(0, slug.find('_')));
  if (part.empty()) return "the connected app";
  if (part[0] >= 'a' && part[0] <= 'z') part[0] = static_cast<char>(part[0] - 'a' + 'A');
  return part;
}

// Collapsing white space lets a phrase match even when the page breaks it across lines or pads it
// with extra blanks.
bool aimed_at_ai(std::string_view page_text) {
  const std::string lowered = collapse_white_space(text::to_lower(page_text));
  // Collapsing trims the ends, which can only drop blanks no phrase begins or ends with.
  for (std::string_view phrase : kAimedAtAi)
    if (lowered.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace oneway::classify
