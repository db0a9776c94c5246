/*
 * Turns the shortcut configuration text into five checked modifier chords, or into a 400 error for
 * the first rule broken. `parse` bounds the size, reads the JSON and then runs `check` on each
 * binding in the fixed order. Bindings are compared as chords, the OR of one flag bit per
 * modifier, so the order of modifiers does not matter and subset tests are plain bit operations.
 */
#include "desktop/watchers/shortcuts.hpp"

#include <bit>

#include "models/codec.hpp"

namespace desktop::hotkeys {

namespace {

namespace json = models::json;

constexpr size_t kMaxConfigurationBytes = 4096;
constexpr size_t kMaxModifiers = 5;

constexpr std::string_view kTooLarge = "Native shortcut configuration is too large.";
constexpr std::string_view kInvalid = "Native shortcut configuration is invalid.";
constexpr std::string_view kBadModifiers = "Native shortcut modifiers are invalid.";
constexpr std::string_view kNoModifier = "Choose at least one shortcut modifier.";
constexpr std::string_view kModifiersOnly = "Core shortcuts use modifier keys only.";
constexpr std::string_view kMustHold = "Talk, dictate and voice edit shortcuts must use hold.";
constexpr std::string_view kSameGesture = "Each action needs a different shortcut gesture.";
constexpr std::string_view kPartOfAnother =
    "A hold or single-press shortcut cannot use part of another shortcut. Choose different "
    "modifiers, or use a double tap where available.";

// The configuration as the desktop app writes it: a left-out (or null) voice edit takes the
// built-in binding.
struct ShortcutsDocument {
  Binding talk;
  Binding text;
  Binding dictation;
  Binding handsFreeDictation;
  std::optional<Binding> voiceEdit;
};

constexpr auto fields(json::Of<ShortcutsDocument>) {
  using R = ShortcutsDocument;
  std::tuple members{
      json::required("talk", &R::talk),
      json::required("text", &R::text),
      json::required("dictation", &R::dictation),
      json::required("handsFreeDictation", &R::handsFreeDictation),
      json::optional("voiceEdit", &R::voiceEdit),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

json::Read<CoreShortcuts> read_shortcuts(const json::Value& v) {
  auto d = JTRY(json::read<ShortcutsDocument>(v));
  // Filled by position, so this order has to follow the member order of `CoreShortcuts`; swapping
  // two would still compile and exchange their actions.
  return CoreShortcuts{std::move(d.talk), std::move(d.text), std::move(d.dictation),
                       std::move(d.handsFreeDictation),
                       d.voiceEdit ? std::move(*d.voiceEdit) : default_voice_edit()};
}

std::optional<std::string_view> check(const std::array<Binding, 5>& bindings, size_t i) {
  const Binding& b = bindings[i];
  if (b.modifiers.size() > kMaxModifiers) return kBadModifiers;
  if (b.modifiers.empty()) return b.keyCode ? kModifiersOnly : kNoModifier;
  // A repeated modifier adds no bit: Control twice is 0x40000, one bit for two entries, so it is
  // refused.
  if (static_cast<size_t>(std::popcount(b.chord())) != b.modifiers.size()) return kBadModifiers;
  if (b.keyCode) return kModifiersOnly;
  if ((i == kTalk || i == kDictation || i == kVoiceEdit) && b.doubleTap) return kMustHold;
  const uint64_t chord = b.chord();
  // Earlier bindings are enough here, as each pair is met when its later member is checked. The
  // same chord may serve twice if one use is a hold and the other a double tap.
  for (size_t j = 0; j < i; ++j)
    if (bindings[j].chord() == chord && bindings[j].doubleTap == b.doubleTap) return kSameGesture;
  // A hold inside a bigger chord would fire whenever the bigger one is pressed.
  if (!b.doubleTap)
    for (const Binding& other : bindings) {
      // Looks at later bindings too, since only the smaller chord's turn finds this. A held
      // Control (0x40000) lies inside Control+Alt (0xC0000) and is refused; as a double tap it
      // would pass.
      uint64_t c = other.chord();
      if (c != chord && (c & chord) == chord) return kPartOfAnother;
    }
  return std::nullopt;
}

Binding hold(std::vector<Modifier> modifiers, bool double_tap = false) {
  return Binding{std::move(modifiers), std::nullopt, double_tap};
}

}  // namespace

// Each modifier needs a single bit of its own, or the popcount test in `check` would miscount.
uint64_t flag_of(Modifier m) {
  switch (m) {
    case Modifier::Command:
      return 0x100000;
    case Modifier::Control:
      return 0x40000;
    case Modifier::Alt:
      return 0x80000;
    case Modifier::Shift:
      return 0x20000;
    case Modifier::Fn:
      return 0x800000;
  }
  return 0;
}

uint64_t Binding::chord() const {
  uint64_t c = 0;
  for (Modifier m : modifiers) c |= flag_of(m);
  return c;
}

Binding default_voice_edit() {
  return hold({Modifier::Alt, Modifier::Fn});
}

// Keeps the rules of `check`: the lone Control is a double tap, and the two Control+Fn bindings
// differ in gesture.
CoreShortcuts CoreShortcuts::defaults() {
  return CoreShortcuts{
      hold({Modifier::Control, Modifier::Alt}),
      hold({Modifier::Control}, true),
      hold({Modifier::Control, Modifier::Fn}),
      hold({Modifier::Control, Modifier::Fn}, true),
      default_voice_edit(),
  };
}

models::Result<CoreShortcuts> CoreShortcuts::parse(std::string_view text) {
  using models::AppError;
  // Checked before parsing, so oversized text costs no parse; exactly 4096 bytes still passes.
  if (text.size() > kMaxConfigurationBytes)
    return std::unexpected(AppError::bad_request(kTooLarge));
  auto value = json::parse(text);
  if (!value) return std::unexpected(AppError::bad_request(kInvalid));
  auto shortcuts = read_shortcuts(*value);
  if (!shortcuts) return std::unexpected(AppError::bad_request(kInvalid));
  auto bindings = shortcuts->in_order();
  for (size_t i = 0; i < bindings.size(); ++i)
    if (auto refusal = check(bindings, i)) return std::unexpected(AppError::bad_request(*refusal));
  return *shortcuts;
}

}  // namespace desktop::hotkeys
