#include "desktop/watchers/shortcuts.hpp"

#include <bit>

#include "models/json.hpp"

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

json::Read<Modifier> read_modifier(const json::Value& v, const std::string& path) {
  std::string name = JTRY(json::as_string(v, path));
  if (name == "Command") return Modifier::Command;
  if (name == "Control") return Modifier::Control;
  if (name == "Alt") return Modifier::Alt;
  if (name == "Shift") return Modifier::Shift;
  if (name == "Fn") return Modifier::Fn;
  return std::unexpected(json::shape_error(path, "unknown modifier"));
}

json::Read<Binding> read_binding(const json::Value& v, const std::string& path) {
  auto o = JTRY(json::Object::open(v, path, json::Unknown::refuse));
  Binding b;
  b.modifiers = JTRY(o.list("modifiers", true, read_modifier));
  // Present, and null or a 16-bit key code.
  const json::Value* key = o.get("keyCode");
  if (!key) return std::unexpected(o.missing("keyCode"));
  if (!key->is_null()) b.keyCode = JTRY(json::as_u16(*key, o.path_of("keyCode")));
  b.doubleTap = JTRY(o.boolean("doubleTap"));
  JTRY(o.finish());
  return b;
}

json::Read<CoreShortcuts> read_shortcuts(const json::Value& v) {
  auto o = JTRY(json::Object::open(v, "", json::Unknown::refuse));
  CoreShortcuts s;
  s.talk = JTRY(o.req("talk", read_binding));
  s.text = JTRY(o.req("text", read_binding));
  s.dictation = JTRY(o.req("dictation", read_binding));
  s.handsFreeDictation = JTRY(o.req("handsFreeDictation", read_binding));
  auto voice_edit = JTRY(o.opt("voiceEdit", read_binding));
  s.voiceEdit = voice_edit ? *voice_edit : default_voice_edit();
  JTRY(o.finish());
  return s;
}

std::optional<std::string_view> check(const std::array<Binding, 5>& bindings, size_t i) {
  const Binding& b = bindings[i];
  if (b.modifiers.size() > kMaxModifiers) return kBadModifiers;
  if (b.modifiers.empty()) return b.keyCode ? kModifiersOnly : kNoModifier;
  if (static_cast<size_t>(std::popcount(b.chord())) != b.modifiers.size()) return kBadModifiers;
  if (b.keyCode) return kModifiersOnly;
  if ((i == kTalk || i == kDictation || i == kVoiceEdit) && b.doubleTap) return kMustHold;
  const uint64_t chord = b.chord();
  for (size_t j = 0; j < i; ++j)
    if (bindings[j].chord() == chord && bindings[j].doubleTap == b.doubleTap) return kSameGesture;
  // A hold inside a bigger chord would fire whenever the bigger one is pressed.
  if (!b.doubleTap)
    for (const Binding& other : bindings) {
      uint64_t c = other.chord();
      if (c != chord && (c & chord) == chord) return kPartOfAnother;
    }
  return std::nullopt;
}

Binding hold(std::vector<Modifier> modifiers, bool double_tap = false) {
  return Binding{std::move(modifiers), std::nullopt, double_tap};
}

}  // namespace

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
