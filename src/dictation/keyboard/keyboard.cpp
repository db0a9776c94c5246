/*
 * Turns the stored fn key setting into a reply in three steps: fn_usage reads the preference,
 * globe_action maps the number to an action, and advice picks the message and flag for that
 * action. The steps share no state, so each can be called alone. A setting that is missing or not
 * a number is no error: it travels as none and ends in the advice for the default action.
 */
#include "dictation/keyboard/keyboard.hpp"

#include <variant>

#include "platform/platform.hpp"

namespace dictation::keyboard {

namespace {

// Starts with a space because with_how_to_stop joins it straight onto a finished sentence.
constexpr std::string_view kHowToStop =
    " To stop it, open System Settings, Keyboard, and set \u201cPress Globe key to\u201d to "
    "\u201cDo Nothing\u201d, or pick shortcuts without fn in Tarvik\u2019s Shortcuts settings.";

std::string with_how_to_stop(std::string_view text) {
  return std::string(text) + std::string(kHowToStop);
}

}  // namespace

std::optional<int64_t> fn_usage() {
  auto os = ::platform::current();
  auto value = os->preferences().copy_app_value(kFnUsageKey, kFnUsageDomain);
  if (!value) return std::nullopt;
  if (const auto* whole = std::get_if<int64_t>(&*value)) return *whole;
  // A stored number with a fraction does not convert without loss; anything else is no number.
  if (const auto* real = std::get_if<double>(&*value)) {
    const auto whole = static_cast<int64_t>(*real);
    if (*real >= -9.2e18 && *real <= 9.2e18 && static_cast<double>(whole) == *real) return whole;
  }
  // A stored value of another type ends here too, so globe_action treats it like a setting that
  // was never made.
  return std::nullopt;
}

GlobeAction globe_action(std::optional<int64_t> fn_usage) {
  if (!fn_usage) return GlobeAction::default_;
  // The unsigned cast sends a negative number to the default branch: -1 becomes the largest 64-bit
  // value and matches no case.
  switch (static_cast<uint64_t>(*fn_usage)) {
    case 0:
      return GlobeAction::nothing;
    case 1:
      return GlobeAction::inputSource;
    case 2:
      return GlobeAction::emoji;
    case 3:
      return GlobeAction::dictation;
    default:
      return GlobeAction::default_;
  }
}

Advice advice(GlobeAction action) {
  switch (action) {
    case GlobeAction::nothing:
      return {
          "Your Globe (fn) key does nothing on its own, so fn shortcuts work without side "
          "effects.",
          true, action};
    case GlobeAction::inputSource:
      return {with_how_to_stop("Your Globe (fn) key switches the keyboard language. A quick tap "
                               "of fn can change your input source while you dictate."),
              false, action};
    case GlobeAction::emoji:
      return {with_how_to_stop("Your Globe (fn) key opens Emoji & Symbols. A quick tap of fn can "
                               "open the picker while you dictate."),
              false, action};
    case GlobeAction::dictation:
      return {with_how_to_stop("Your Globe (fn) key starts Apple Dictation. Pressing fn twice can "
                               "start Apple\u2019s dictation along with Tarvik\u2019s."),
              false, action};
    // Leaves the switch for the shared return below, which also answers a value outside the named
    // actions and reports it as default_.
    case GlobeAction::default_:
      break;
  }
  return {with_how_to_stop("Your Mac uses its default Globe (fn) key action, which can open the "
                           "emoji picker or switch languages when fn is tapped alone."),
          false, GlobeAction::default_};
}

models::json::Sorted view(const Advice& advice) {
  return models::json::write<models::json::Sorted>(advice);
}

}  // namespace dictation::keyboard
