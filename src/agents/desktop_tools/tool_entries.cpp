// The desktop tools as the turn's tool table holds them: their declarations for the model and
// their runs over the turn's desktop slot.

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "agents/desktop_tools/desktop_tools.hpp"
#include "tool/schema.hpp"
#include "tool/turn.hpp"

namespace agents::desktop_tools {

namespace {

using models::AppError;
using models::json::Sorted;
using namespace tool::schema;

Sorted take_screen_snapshot() {
  return strict_function(
      kSnapshotTool,
      "Capture a display: null or 1 is the main display; the result lists any others by number. "
      "Coordinates for input tools are pixels in the most recent screenshot, on that display. "
      "Capture before controlling and after each action to verify the result.",
      closed_object({{"display", Sorted{{"type", Sorted::array({"integer", "null"})}}}}));
}

// The six actions in the order the model sees them.
std::vector<Sorted> actions() {
  std::vector<Sorted> tools;
  tools.push_back(strict_function(
      "desktop_click", "Click a pixel location on the most recent primary-display screenshot.",
      closed_object({{"x", typed("number")},
                     {"y", typed("number")},
                     {"button", string_enum({"left", "right"})}})));
  tools.push_back(strict_function("desktop_type",
                                  "Type literal text into the currently focused field. Maximum "
                                  "2000 characters. Do not type commands into a shell or execute "
                                  "code.",
                                  closed_object({{"text", typed("string")}})));
  Sorted modifiers{
      {"type", "array"}, {"maxItems", 4}, {"items", string_enum({"meta", "ctrl", "alt", "shift"})}};
  tools.push_back(strict_function(
      "desktop_key",
      "Press an allowed key with optional modifiers. Use meta for the macOS Command key.",
      closed_object(
          {{"key",
            string_enum({"Enter",     "Tab",       "Escape",     "Backspace", "Delete", "ArrowUp",
                         "ArrowDown", "ArrowLeft", "ArrowRight", "Home",      "End",    "PageUp",
                         "PageDown",  "Space",     "A",          "C",         "V",      "X",
                         "Z",         "F",         "L"})},
           {"modifiers", std::move(modifiers)}})));
  tools.push_back(
      strict_function("desktop_scroll",
                      "Scroll at the most recently clicked screen location. Pixel "
                      "deltas; positive dy scrolls down, positive dx scrolls right. "
                      "Maximum magnitude 1200.",
                      closed_object({{"dx", typed("integer")}, {"dy", typed("integer")}})));
  tools.push_back(strict_function(
      "desktop_press",
      "Press the button, checkbox, menu item or other control at a pixel location on the most "
      "recent screenshot through Accessibility, without moving the user's pointer or bringing "
      "that app forward. Prefer it for simple presses; fall back to desktop_click when it says "
      "the control cannot be pressed this way.",
      closed_object({{"x", typed("number")}, {"y", typed("number")}})));
  tools.push_back(strict_function(
      "desktop_set_text",
      "Replace the whole text of the editable field at a pixel location on the most recent "
      "screenshot through Accessibility, without moving the pointer, focusing the field or "
      "switching apps. Maximum 2000 characters. Never for password fields. Fall back to "
      "desktop_click then desktop_type when it says the field does not accept this.",
      closed_object({{"x", typed("number")}, {"y", typed("number")}, {"text", typed("string")}})));
  return tools;
}

bool agent_mode(const tool::Turn& turn) {
  return turn.request.mode == models::TaskMode::Agent;
}

models::Result<tool::Outcome> run(tool::Turn& turn, std::string_view name, const tool::Call& call) {
  if (!agent_mode(turn)) return std::unexpected(AppError::forbidden(kNoDesktopTools));
  DesktopSlot* slot = turn.slots.find<DesktopSlot>();
  if (!slot) return std::unexpected(AppError::unavailable(kDesktopStopped));
  const DesktopCall on{turn.services, slot->record, turn.request,      slot->state,
                       slot->guards,  turn.input,   slot->mark_driving};
  auto done = TRY(run_desktop_tool(on, name, call.id, call.arguments));
  if (auto* question = std::get_if<models::PendingQuestion>(&done)) {
    return tool::Outcome{std::move(*question)};
  }
  if (auto* answer = std::get_if<DesktopAnswer>(&done)) {
    return tool::Outcome{tool::Ended{std::move(answer->text)}};
  }
  return tool::Outcome{tool::Handled{std::get<DesktopContinue>(done).captured}};
}

tool::Tool desktop_tool(Sorted entry, bool needs_control) {
  std::string name = entry["name"].get<std::string>();
  tool::Tool t;
  t.name = name;
  t.entry = [entry = std::move(entry), needs_control](const tool::Turn& turn) {
    const auto& request = turn.request;
    const bool offered =
        agent_mode(turn) && request.allow_screen && (!needs_control || request.allow_control);
    return offered ? std::optional(entry) : std::nullopt;
  };
  t.run = [name = std::move(name)](tool::Turn& turn, const tool::Call& call) {
    return run(turn, name, call);
  };
  return t;
}

}  // namespace

tool::Tools tools() {
  tool::Tools out;
  out.tools.push_back(desktop_tool(take_screen_snapshot(), false));
  for (Sorted& action : actions()) out.tools.push_back(desktop_tool(std::move(action), true));
  // A name no tool takes is the desktop's to refuse, as an action it does not know.
  out.others = [](tool::Turn& turn, std::string_view name, const tool::Call& call) {
    return run(turn, name, call);
  };
  return out;
}

}  // namespace agents::desktop_tools
