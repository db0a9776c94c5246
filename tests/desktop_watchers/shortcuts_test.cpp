// The core-shortcut configuration: what it reads, the built-in set, and every refusal.

#include <gtest/gtest.h>

#include <string>

#include "desktop/watchers/shortcuts.hpp"

namespace {

using desktop::hotkeys::Binding;
using desktop::hotkeys::CoreShortcuts;
using desktop::hotkeys::Modifier;

// The messages are spelled out here, so a change of wording in the parser fails the tests that
// compare against them.
constexpr const char* kTooLarge = "Native shortcut configuration is too large.";
constexpr const char* kInvalid = "Native shortcut configuration is invalid.";
constexpr const char* kBadModifiers = "Native shortcut modifiers are invalid.";
constexpr const char* kNoModifier = "Choose at least one shortcut modifier.";
constexpr const char* kModifiersOnly = "Core shortcuts use modifier keys only.";
constexpr const char* kMustHold = "Talk, dictate and voice edit shortcuts must use hold.";
constexpr const char* kSameGesture = "Each action needs a different shortcut gesture.";
constexpr const char* kPartOfAnother =
    "A hold or single-press shortcut cannot use part of another shortcut. Choose different "
    "modifiers, or use a double tap where available.";

// `modifiers` and `key_code` are pasted in as raw JSON. The caller therefore supplies the quotes
// and commas of the list, and can pass a code such as "-1" or "65536" that a typed parameter might
// not allow.
std::string binding(const std::string& modifiers, bool double_tap = false,
                    const std::string& key_code = "null") {
  return R"({"modifiers": [)" + modifiers + R"(], "keyCode": )" + key_code + R"(, "doubleTap": )" +
         (double_tap ? "true" : "false") + "}";
}

// The initial values spell out the built-in set, and a test changes just the member it is about.
// Dictation and hands-free share Control and Fn; they are still different gestures, because one is
// held and the other is a double tap. The members are raw JSON, so "null" or a broken "{" can
// stand in for a binding.
struct Config {
  std::string talk = binding(R"("Control", "Alt")");
  std::string text = binding(R"("Control")", true);
  std::string dictation = binding(R"("Control", "Fn")");
  std::string hands_free = binding(R"("Control", "Fn")", true);
  std::string voice_edit = binding(R"("Alt", "Fn")");
  bool with_voice_edit = true;
  // It is placed right before the closing brace, so a value that is not empty has to begin with
  // its own comma.
  std::string extra;

  std::string json() const {
    std::string s = R"({"talk": )" + talk + R"(, "text": )" + text + R"(, "dictation": )" +
                    dictation + R"(, "handsFreeDictation": )" + hands_free;
    if (with_voice_edit) s += R"(, "voiceEdit": )" + voice_edit;
    return s + extra + "}";
  }
};

TEST(CoreShortcuts, TheDefaultSetWrittenOutPassesAndReadsBackTheSame) {
  auto parsed = CoreShortcuts::parse(Config{}.json());
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, CoreShortcuts::defaults());
  // The chord is a mask with one bit for each modifier. Both values contain 0x80000 for Alt, the
  // modifier the two bindings share; Control adds 0x40000 to talk, and Fn adds 0x800000 to voice
  // edit.
  EXPECT_EQ(CoreShortcuts::defaults().talk.chord(), 0xC0000u);
  EXPECT_EQ(CoreShortcuts::defaults().voiceEdit.chord(), 0x880000u);
}

TEST(CoreShortcuts, AMissingVoiceEditIsAltAndFnHeld) {
  Config c;
  // The member is left out of the JSON altogether here. Writing it as null gives an accepted
  // configuration too, which AcceptedVariations covers.
  c.with_voice_edit = false;
  auto parsed = CoreShortcuts::parse(c.json());
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->voiceEdit, (Binding{{Modifier::Alt, Modifier::Fn}, std::nullopt, false}));
  EXPECT_EQ(parsed->voiceEdit, desktop::hotkeys::default_voice_edit());
}

TEST(CoreShortcuts, SizeLimitComesBeforeTheJson) {
  std::string base = Config{}.json();
  // Without this check a longer base would make the unsigned subtraction on the next line wrap
  // round.
  ASSERT_LT(base.size(), 4096u);
  std::string padded = base + std::string(4096 - base.size(), ' ');
  ASSERT_EQ(padded.size(), 4096u);
  EXPECT_TRUE(CoreShortcuts::parse(padded));
  EXPECT_EQ(CoreShortcuts::parse(padded + " ").error(), models::AppError::bad_request(kTooLarge));
  // 4097 opening braces are not valid JSON either. Getting the size message rather than the
  // invalid one shows that the length is checked before parsing.
  EXPECT_EQ(CoreShortcuts::parse(std::string(4097, '{')).error().message, kTooLarge);
}

// Where an input breaks more than one rule, the expected message also fixes the order of the
// checks. An empty modifier list with key code 12, for example, is refused for the key code and
// not for the missing modifier.
TEST(CoreShortcuts, Refusals) {
  struct Case {
    const char* name;
    Config config;
    const char* message;
  };
  // Applies one change to a fresh default Config, so a case differs from an accepted configuration
  // only in what its lambda sets.
  auto with = [](auto change) {
    Config c;
    change(c);
    return c;
  };
  const Case cases[] = {
      {"not json", with([](Config& c) { c.talk = "{"; }), kInvalid},
      {"keyCode missing",
       with([](Config& c) { c.talk = R"({"modifiers": ["Control", "Alt"], "doubleTap": false})"; }),
       kInvalid},
      {"keyCode too big",
       with([](Config& c) { c.talk = binding(R"("Control", "Alt")", false, "65536"); }), kInvalid},
      {"keyCode negative",
       with([](Config& c) { c.talk = binding(R"("Control", "Alt")", false, "-1"); }), kInvalid},
      {"lower-case modifier", with([](Config& c) { c.talk = binding(R"("control", "Alt")"); }),
       kInvalid},
      {"unknown member at the top", with([](Config& c) { c.extra = R"(, "other": 1)"; }), kInvalid},
      {"unknown member in a binding", with([](Config& c) {
         c.talk =
             R"({"modifiers": ["Control", "Alt"], "keyCode": null, "doubleTap": false, "x": 1})";
       }),
       kInvalid},
      {"a required binding null", with([](Config& c) { c.hands_free = "null"; }), kInvalid},
      {"doubleTap not a boolean", with([](Config& c) {
         c.talk = R"({"modifiers": ["Control", "Alt"], "keyCode": null, "doubleTap": 0})";
       }),
       kInvalid},
      {"six modifiers", with([](Config& c) {
         // The list has five different names and a sixth entry that repeats Control. It is
         // well-formed JSON with known names, so it gets the modifier message and not the general
         // one.
         c.talk = binding(R"("Control","Alt","Shift","Fn","Command","Control")");
       }),
       kBadModifiers},
      {"Control twice", with([](Config& c) { c.talk = binding(R"("Control", "Control")"); }),
       kBadModifiers},
      {"no modifiers", with([](Config& c) { c.talk = binding(""); }), kNoModifier},
      {"no modifiers with a key code", with([](Config& c) { c.talk = binding("", false, "12"); }),
       kModifiersOnly},
      {"a key code", with([](Config& c) { c.talk = binding(R"("Control", "Alt")", false, "0"); }),
       kModifiersOnly},
      {"talk as a double tap",
       with([](Config& c) { c.talk = binding(R"("Control", "Alt")", true); }), kMustHold},
      {"dictation as a double tap",
       with([](Config& c) { c.dictation = binding(R"("Shift", "Fn")", true); }), kMustHold},
      {"voice edit as a double tap",
       with([](Config& c) { c.voice_edit = binding(R"("Alt", "Fn")", true); }), kMustHold},
      {"two holds on one chord",
       with([](Config& c) { c.voice_edit = binding(R"("Control", "Alt")"); }), kSameGesture},
      {"two double taps on one chord",
       with([](Config& c) { c.hands_free = binding(R"("Control")", true); }), kSameGesture},
      {"a hold inside another chord", with([](Config& c) { c.text = binding(R"("Control")"); }),
       kPartOfAnother},
      {"a hold inside a later chord", with([](Config& c) { c.talk = binding(R"("Alt")"); }),
       kPartOfAnother},
      {"a hold inside a later malformed chord", with([](Config& c) {
         // Command alone is part of the voice edit chord below, which is itself malformed because
         // it names Command twice. The overlap message is expected, so talk is compared with the
         // later chords before voice edit's own modifiers are refused.
         c.talk = binding(R"("Command")");
         c.voice_edit = binding(R"("Command", "Shift", "Command")");
       }),
       kPartOfAnother},
  };
  // These are whole documents rather than changed bindings. Empty input and valid JSON of the
  // wrong shape end in the same general message.
  for (const char* text : {"{}", "[]", "", "null", R"({"talk": {}})"})
    EXPECT_EQ(CoreShortcuts::parse(text).error().message, kInvalid) << text;
  for (const Case& c : cases) {
    auto parsed = CoreShortcuts::parse(c.config.json());
    // The loop has to stop here if a configuration was accepted, because the next line reads an
    // error that would not exist.
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().message, c.message) << c.name;
  }
}

// These are the counterparts of the overlap refusals. Command and Shift lie inside no other chord
// of the default set, so a single press is accepted. Alt lies inside talk's Control and Alt, but
// as a double tap it is still allowed.
TEST(CoreShortcuts, AcceptedVariations) {
  struct Case {
    const char* name;
    Config config;
  };
  auto with = [](auto change) {
    Config c;
    change(c);
    return c;
  };
  const Case cases[] = {
      // A single press of the text chord is fine when no other chord contains it.
      {"text as a single press",
       with([](Config& c) { c.text = binding(R"("Command", "Shift")"); })},
      {"hands-free as a single press",
       with([](Config& c) { c.hands_free = binding(R"("Shift", "Command")"); })},
      // A double tap may be part of a hold chord.
      {"double tap inside a hold", with([](Config& c) { c.text = binding(R"("Alt")", true); })},
      {"voiceEdit null takes the default", with([](Config& c) { c.voice_edit = "null"; })},
  };
  for (const Case& c : cases) {
    auto parsed = CoreShortcuts::parse(c.config.json());
    // The message is read only when parsing failed, since a parsed result has no error to print.
    EXPECT_TRUE(parsed) << c.name << ": " << (parsed ? "" : parsed.error().message);
  }
}

}  // namespace
