/*
 * Builds the JSON function definitions an agent turn offers the model. Small helpers make the leaf
 * schemas, closed_object joins them into a parameter object, and tool wraps that with a name and
 * description. agent_tools picks from the finished definitions by two flags and fixes their order:
 * question, snapshot, then desktop tools. The code keeps no state between calls, so a change to a
 * tool is made in its one builder.
 */
#include "provider/tool_schemas.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace provider {

using models::json::Sorted;

namespace {

// For values with no limit in the schema itself. Where a limit applies, as with the 2000
// characters of desktop_type, it is stated in the tool's description.
Sorted typed(std::string_view type) {
  return Sorted{{"type", type}};
}

// maxLength counts characters in JSON Schema, not bytes, so a limit of 80 can mean more than 80
// bytes of UTF-8.
Sorted string_with_max(int max_length) {
  return Sorted{{"type", "string"}, {"maxLength", max_length}};
}

// string_enum({"left", "right"}) gives {"type": "string", "enum": ["left", "right"]}, with the
// values in the order written.
Sorted string_enum(std::initializer_list<std::string_view> values) {
  Sorted list = Sorted::array();
  for (std::string_view v : values) list.push_back(v);
  return Sorted{{"type", "string"}, {"enum", std::move(list)}};
}

// A closed object schema: every property required, in the order given, nothing else allowed
// (strict tools have no optional parameters).
Sorted closed_object(std::initializer_list<std::pair<std::string_view, Sorted>> properties) {
  Sorted props = Sorted::object();
  Sorted required = Sorted::array();
  // Elements of an initializer list are const, so each schema is copied here, not moved. Names
  // must be distinct: a repeated one would replace the earlier schema yet appear twice in the
  // required list.
  for (const auto& [name, schema] : properties) {
    props[std::string(name)] = schema;
    required.push_back(name);
  }
  return Sorted{{"type", "object"},
                {"properties", std::move(props)},
                {"required", std::move(required)},
                {"additionalProperties", false}};
}

// The strict flag relies on parameters having the shape closed_object gives, with each property
// required and extras refused. Build the parameters of a new tool through it.
Sorted tool(std::string_view name, std::string_view description, Sorted parameters) {
  return Sorted{{"type", "function"},
                {"name", name},
                {"description", description},
                {"strict", true},
                {"parameters", std::move(parameters)}};
}

Sorted ask_question() {
  // There is a maxItems but no minItems, so an empty array passes. Because the field itself is
  // required, a freeform question sends [] and does not leave options out.
  Sorted options = Sorted{
      {"type", "array"},
      {"maxItems", 4},
      {"items", closed_object({{"id", string_with_max(80)}, {"label", string_with_max(300)}})}};
  return tool("ask_question",
              "Pause the task for a missing user decision. Ask one concise question with up to "
              "four useful options; empty options allows a freeform answer. Never ask for "
              "already-granted permissions or needless confirmation. This must be the only call "
              "in this step, after verifying any previous action.",
              closed_object({{"prompt", string_with_max(2000)}, {"options", std::move(options)}}));
}

// display must be present like every closed_object property, so its type admits null as the way to
// express no choice.
Sorted take_screen_snapshot() {
  return tool("take_screen_snapshot",
              "Capture a display: null or 1 is the main display; the result lists any others by "
              "number. Coordinates for input tools are pixels in the most recent screenshot, on "
              "that display. Capture before controlling and after each action to verify the "
              "result.",
              closed_object({{"display", Sorted{{"type", Sorted::array({"integer", "null"})}}}}));
}

std::vector<Sorted> desktop_tools() {
  std::vector<Sorted> tools;
  // Coordinates are "number", not "integer", so a fractional pixel position fits the schema.
  tools.push_back(tool("desktop_click",
                       "Click a pixel location on the most recent primary-display screenshot.",
                       closed_object({{"x", typed("number")},
                                      {"y", typed("number")},
                                      {"button", string_enum({"left", "right"})}})));
  tools.push_back(tool("desktop_type",
                       "Type literal text into the currently focused field. Maximum 2000 "
                       "characters. Do not type commands into a shell or execute code.",
                       closed_object({{"text", typed("string")}})));
  // Being required, modifiers is sent as [] for a plain key press. The limit of 4 equals the
  // number of modifier names.
  Sorted modifiers{
      {"type", "array"}, {"maxItems", 4}, {"items", string_enum({"meta", "ctrl", "alt", "shift"})}};
  tools.push_back(tool(
      "desktop_key",
      "Press an allowed key with optional modifiers. Use meta for the macOS Command key.",
      closed_object(
          {{"key",
            string_enum({"Enter",     "Tab",       "Escape",     "Backspace", "Delete", "ArrowUp",
                         "ArrowDown", "ArrowLeft", "ArrowRight", "Home",      "End",    "PageUp",
                         "PageDown",  "Space",     "A",          "C",         "V",      "X",
                         "Z",         "F",         "L"})},
           {"modifiers", std::move(modifiers)}})));
  // No position is passed: scrolling happens where the last click landed, so a click has to come
  // first. Both deltas are required, so scrolling down by 300 is dx 0, dy 300.
  tools.push_back(tool("desktop_scroll",
                       "Scroll at the most recently clicked screen location. Pixel deltas; "
                       "positive dy scrolls down, positive dx scrolls right. Maximum magnitude "
                       "1200.",
                       closed_object({{"dx", typed("integer")}, {"dy", typed("integer")}})));
  // Takes the same x and y as desktop_click but no button. The two descriptions form a pair: this
  // tool is tried first and its refusal sends the model to desktop_click.
  tools.push_back(tool(
      "desktop_press",
      "Press the button, checkbox, menu item or other control at a pixel location on the most "
      "recent screenshot through Accessibility, without moving the user's pointer or bringing "
      "that app forward. Prefer it for simple presses; fall back to desktop_click when it says "
      "the control cannot be pressed this way.",
      closed_object({{"x", typed("number")}, {"y", typed("number")}})));
  // Replaces the field's contents, whereas desktop_type enters text at the current focus. That is
  // why the fallback needs a click first, to give the field focus.
  tools.push_back(tool(
      "desktop_set_text",
      "Replace the whole text of the editable field at a pixel location on the most recent "
      "screenshot through Accessibility, without moving the pointer, focusing the field or "
      "switching apps. Maximum 2000 characters. Never for password fields. Fall back to "
      "desktop_click then desktop_type when it says the field does not accept this.",
      closed_object({{"x", typed("number")}, {"y", typed("number")}, {"text", typed("string")}})));
  return tools;
}

}  // namespace

// Control counts only together with screen: (false, true) gives 1 tool, (true, false) gives 2 and
// (true, true) gives 8.
std::vector<Sorted> agent_tools(bool screen, bool control) {
  std::vector<Sorted> tools;
  tools.push_back(ask_question());
  if (!screen) return tools;
  tools.push_back(take_screen_snapshot());
  if (!control) return tools;
  // The loop keeps the returned vector alive until it ends, so its elements can be moved out
  // instead of copied.
  for (Sorted& t : desktop_tools()) tools.push_back(std::move(t));
  return tools;
}

}  // namespace provider
