/*
 * Turns a tool name and its JSON arguments into a typed desktop action, and checks which forms and
 * limits pass. The foreground and background tools have separate parsers, and each is driven by a
 * table of cases that records only whether the arguments are accepted. Plain tests then compare
 * the parsed values, the errors for unknown tools, and the key codes and modifier flags used when
 * an action is carried out.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/actions.hpp"
#include "models/json.hpp"

namespace {

using desktop::BackgroundAction;
using desktop::DesktopAction;

// A text that does not parse is recorded as a failure of the test, and a null value is returned so
// that the remaining checks still run instead of reading an empty result.
models::json::Value args(const std::string& text) {
  auto v = models::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : models::json::Value();
}

// Every bad argument gets this same message, whichever rule it broke, so the tables need only a
// flag for each case.
constexpr const char* kBad = "The desktop tool arguments are invalid or outside their limits.";

// The count is of copies, not bytes, so a UTF-8 character such as "é" can be repeated whole to
// reach a limit measured in characters.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct ParseCase {
  const char* tool;
  std::string arguments;
  bool accepted;
};

class ForegroundParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ForegroundParse, AcceptsOnlyTheToolsFormsAndLimits) {
  const ParseCase& c = GetParam();
  auto parsed = DesktopAction::parse(c.tool, args(c.arguments));
  EXPECT_EQ(parsed.has_value(), c.accepted) << c.tool << " " << c.arguments;
  if (!parsed) {
    EXPECT_EQ(parsed.error(), models::AppError::bad_request(kBad));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForegroundParse,
    ::testing::Values(
        ParseCase{"desktop_click", R"({"x": 10.5, "y": 3, "button": "left"})", true},
        ParseCase{"desktop_click", R"([10, 3, "right"])", true},
        ParseCase{"desktop_click", R"({"x": -0.0, "y": 0, "button": "left"})", true},
        ParseCase{"desktop_click", R"({"x": -1, "y": 3, "button": "left"})", false},
        ParseCase{"desktop_click", R"({"x": 1, "y": 3, "button": "middle"})", false},
        ParseCase{"desktop_click", R"({"x": 1, "y": 3})", false},
        ParseCase{"desktop_click", R"({"x": 1, "y": 3, "button": "left", "clicks": 2})", false},
        ParseCase{"desktop_click", R"([1, 3])", false},
        ParseCase{"desktop_click", R"({"x": "1", "y": 3, "button": "left"})", false},
        ParseCase{"desktop_key", R"({"key": "Escape", "modifiers": ["meta", "meta"]})", true},
        ParseCase{"desktop_key", R"({"key": "Enter", "modifiers": []})", true},
        ParseCase{"desktop_key", R"(["PageDown", ["ctrl", "alt", "shift", "meta"]])", true},
        ParseCase{"desktop_key", R"({"key": "enter", "modifiers": []})", false},
        ParseCase{"desktop_key", R"({"key": "F5", "modifiers": []})", false},
        ParseCase{"desktop_key",
                  R"({"key": "A", "modifiers": ["ctrl", "alt", "shift", "meta", "meta"]})", false},
        ParseCase{"desktop_key", R"({"key": "A", "modifiers": ["cmd"]})", false},
        ParseCase{"desktop_key", R"({"key": "A"})", false},
        ParseCase{"desktop_scroll", R"({"dx": 0, "dy": 1200})", true},
        ParseCase{"desktop_scroll", R"({"dx": -1200, "dy": 0})", true},
        ParseCase{"desktop_scroll", R"({"dx": 0, "dy": 1201})", false},
        ParseCase{"desktop_scroll", R"({"dx": 0, "dy": 2.5})", false},
        ParseCase{"desktop_scroll", R"({"dx": 0, "dy": 3.0})", false},
        ParseCase{"desktop_scroll", R"({"dx": 0, "dy": 99999999999})", false},
        ParseCase{"desktop_type", R"({"text": "hello"})", true},
        ParseCase{"desktop_type", R"({"text": ""})", false},
        ParseCase{"desktop_type", R"({"text": "a\u0000b"})", false},
        ParseCase{"desktop_type", R"(["hi"])", true},
        ParseCase{"desktop_type", R"({"text": "hi", "speed": 1})", false},
        ParseCase{"desktop_type", "{\"text\": \"" + repeat("a", 1999) + "\U0001F600\"}", true},
        ParseCase{"desktop_type", "{\"text\": \"" + repeat("a", 2001) + "\"}", false}));

class BackgroundParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(BackgroundParse, AcceptsOnlyTheToolsFormsAndLimits) {
  const ParseCase& c = GetParam();
  auto parsed = BackgroundAction::parse(c.tool, args(c.arguments));
  EXPECT_EQ(parsed.has_value(), c.accepted) << c.tool << " " << c.arguments;
  if (!parsed) {
    EXPECT_EQ(parsed.error(), models::AppError::bad_request(kBad));
  }
}

// An empty text is accepted here, unlike in desktop_type, because setting it clears a field. 2000
// copies of "é" pass although they take 4000 bytes. The last case has sound arguments, but
// desktop_click belongs to the other parser.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackgroundParse,
    ::testing::Values(
        ParseCase{"desktop_press", R"({"x": 1, "y": 2})", true},
        ParseCase{"desktop_press", R"([1, 2])", true},
        ParseCase{"desktop_press", R"({"x": 1, "y": -2})", false},
        ParseCase{"desktop_set_text", R"({"x": 1, "y": 2, "text": ""})", true},
        ParseCase{"desktop_set_text", R"({"x": 1, "y": 2, "text": "a\u0000"})", false},
        ParseCase{"desktop_set_text",
                  "{\"x\": 1, \"y\": 2, \"text\": \"" + repeat("é", 2000) + "\"}", true},
        ParseCase{"desktop_set_text",
                  "{\"x\": 1, \"y\": 2, \"text\": \"" + repeat("é", 2001) + "\"}", false},
        ParseCase{"desktop_click", R"({"x": 1, "y": 2, "button": "left"})", false}));

TEST(ActionParse, TheParsedValuesAreTheArguments) {
  // 10.5 must survive as a fraction: screenshot coordinates are not rounded when they are parsed.
  auto click =
      DesktopAction::parse("desktop_click", args(R"({"x": 10.5, "y": 3, "button": "right"})"));
  ASSERT_TRUE(click);
  EXPECT_EQ(*click, (DesktopAction{DesktopAction::Click{10.5, 3, desktop::MouseButton::right}}));
  // The array form is matched by position, so the nested array becomes the modifiers.
  auto key = DesktopAction::parse("desktop_key", args(R"(["Tab", ["shift"]])"));
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, (DesktopAction{DesktopAction::Key{"Tab", {"shift"}}}));
  auto set = BackgroundAction::parse("desktop_set_text", args(R"([4, 5, "new"])"));
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, (BackgroundAction{BackgroundAction::SetText{4, 5, "new"}}));
}

TEST(ActionParse, OtherToolNamesAreRefused) {
  // desktop_press with good arguments is still unknown to the foreground parser, which has its own
  // message for names. The background parser answers an unknown name with the general one.
  auto foreground = DesktopAction::parse("desktop_press", args(R"({"x": 1, "y": 2})"));
  ASSERT_FALSE(foreground);
  EXPECT_EQ(foreground.error(), models::AppError::bad_request(
                                    "Unknown desktop tool. Shell execution is not available."));
  EXPECT_EQ(DesktopAction::parse("shell", args("{}")).error().message,
            "Unknown desktop tool. Shell execution is not available.");
  EXPECT_EQ(BackgroundAction::parse("shell", args("{}")).error().message, kBad);
}

TEST(KeyTable, NamesCodesAndModifierFlags) {
  // Backspace and Delete are two different keys with their own codes. Names are matched by case:
  // "Z" has a code and "a" has none.
  EXPECT_EQ(desktop::platform::key_code("Backspace"), 51);
  EXPECT_EQ(desktop::platform::key_code("Delete"), 117);
  EXPECT_EQ(desktop::platform::key_code("Z"), 6);
  EXPECT_EQ(desktop::platform::key_code("PageUp"), 116);
  EXPECT_FALSE(desktop::platform::key_code("a"));
  EXPECT_EQ(desktop::platform::modifier_flags({}), 0u);
  // Flags are combined with a bitwise or, so naming meta twice changes nothing: 0x100000 | 0x20000
  // | 0x100000 is 0x120000, where adding them would give 0x220000.
  EXPECT_EQ(desktop::platform::modifier_flags({"meta", "shift", "meta"}), 0x120000u);
  EXPECT_EQ(desktop::platform::modifier_flags({"alt", "ctrl"}), 0xC0000u);
}

}  // namespace
