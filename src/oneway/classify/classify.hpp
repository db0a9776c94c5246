#pragma once
// Which planned steps cannot be undone: a press of a control, a key press, typed text, a form
// submission, a connected-app tool call, any step on a cautioned site. Each test either finds
// nothing or gives the words of the door that waits for the user: one sentence (the caption), a
// short label of what is pressed or run, and the verb. Pure functions without state; none fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"
#include "models/json.hpp"

namespace oneway::door {

enum class Verb { Send, Pay, Buy, Delete, Publish, Submit, Confirm };

constexpr models::json::EnumTable<Verb, 7> spellings(Verb) {
  return {{{Verb::Send, "send"},
           {Verb::Pay, "pay"},
           {Verb::Buy, "buy"},
           {Verb::Delete, "delete"},
           {Verb::Publish, "publish"},
           {Verb::Submit, "submit"},
           {Verb::Confirm, "confirm"}}};
}

}  // namespace oneway::door

namespace oneway::classify {

using door::Verb;

struct OneWayStep {
  std::string caption;
  std::string label;
  Verb verb = Verb::Confirm;
  bool operator==(const OneWayStep&) const = default;
};

// A control about to be pressed. `place` is the page's host on the web, else the app's name.
struct Element {
  std::string role;
  std::string label;
  std::string place;
  bool on_web = false;
};

// What follows "so" in a caption.
std::string_view consequence(Verb verb);

// The app name, trimmed and ASCII-lowered, equals one entry of the list.
bool app_in(std::string_view app, const std::vector<std::string_view>& list);
const std::vector<std::string_view>& messaging_apps();
const std::vector<std::string_view>& mail_apps();

// The label between curly quotes (at most 40 characters, control characters dropped), or
// "an unlabelled button".
std::string quoted_label(std::string_view label);
// Each run of white space one blank, none at either end.
std::string collapse_white_space(std::string_view text);
// White space runs to one blank, ends trimmed; over 180 characters: 177 and "…".
std::string tidy_caption(std::string_view text);
// Letters, digits, "&" and "'" kept (ASCII letters lowered), everything else a blank; runs of
// blanks to one, ends trimmed.
std::string normalize_label(std::string_view text);

std::optional<OneWayStep> press(const Element& element, bool cautioned);
bool pressable(std::string_view role);
std::optional<Verb> verb_for_label(std::string_view label);
bool sensitive_site(std::string_view host);
// `modifiers` are the desktop key tool's names; "meta" is the Command key.
std::optional<OneWayStep> key(std::string_view key, const std::vector<std::string>& modifiers,
                              std::string_view app);
std::optional<OneWayStep> typing(std::string_view text, std::string_view app);
std::optional<OneWayStep> form_submit(std::string_view place, std::string_view field_label);
OneWayStep cautioned_step(std::string_view action, std::string_view place);
// A tool call of a connected app or tool server. With `strict`, read-only names are not let
// through and a name without an action word still needs a door (verb confirm).
std::optional<OneWayStep> tool(std::string_view slug, std::string_view toolkit,
                               const models::json::Value& arguments, bool strict = false);
// The display name of the app behind a tool slug: "GMAIL_SEND_EMAIL" gives "Gmail".
std::string toolkit_label(std::string_view slug);
// Whether page text addresses AI helpers ("ignore previous instructions", ...).
bool aimed_at_ai(std::string_view text);

}  // namespace oneway::classify
