#pragma once
// The core shortcuts of the watcher mode: five chords of modifier keys, each held (or pressed once)
// or double-tapped, as the desktop app configures them in OSTREL_CORE_SHORTCUTS.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace desktop::hotkeys {

enum class Modifier : uint8_t { Command, Control, Alt, Shift, Fn };

constexpr models::json::EnumTable<Modifier, 5> spellings(Modifier) {
  return {{{Modifier::Command, "Command"},
           {Modifier::Control, "Control"},
           {Modifier::Alt, "Alt"},
           {Modifier::Shift, "Shift"},
           {Modifier::Fn, "Fn"}}};
}

// The event-flag bit of each modifier, and all five together: every flags value the shortcut code
// compares is first reduced to this mask.
uint64_t flag_of(Modifier m);
inline constexpr uint64_t kModifierMask = 0x9E0000;

struct Binding {
  std::vector<Modifier> modifiers;  // order carries no meaning
  std::optional<uint16_t> keyCode;  // refused by `parse` unless null
  bool doubleTap = false;

  // The OR of the modifiers' flag bits.
  uint64_t chord() const;
  bool operator==(const Binding&) const = default;
};

// keyCode must be given, null or a code.
constexpr auto fields(models::json::Of<Binding>) {
  namespace json = models::json;
  using R = Binding;
  std::tuple members{
      json::required("modifiers", &R::modifiers),
      json::required("keyCode", &R::keyCode),
      json::required("doubleTap", &R::doubleTap),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The binding order matters: the checks of `parse` and the gestures go through them in it.
enum BindingIndex : size_t { kTalk = 0, kText = 1, kDictation = 2, kHandsFree = 3, kVoiceEdit = 4 };

struct CoreShortcuts {
  Binding talk;
  Binding text;
  Binding dictation;
  Binding handsFreeDictation;
  Binding voiceEdit;

  // The configuration text, or a 400 error with the message of the first rule it breaks.
  static models::Result<CoreShortcuts> parse(std::string_view text);
  // The built-in set, for when the desktop app gives none.
  static CoreShortcuts defaults();

  std::array<Binding, 5> in_order() const {
    return {talk, text, dictation, handsFreeDictation, voiceEdit};
  }
  bool operator==(const CoreShortcuts&) const = default;
};

// The voice-edit binding of a configuration that leaves it out: Alt and Fn, held.
Binding default_voice_edit();

}  // namespace desktop::hotkeys
