#pragma once
// One call of the agent's "browser" tool in its checked form: the arguments the model gave read
// into one of nine actions, or a one-sentence message that tells the model what to change; the
// command the extension carries out for it, its time limit and the caption the task shows for
// the step. And the tool's own definition for the model request.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "models/json.hpp"

namespace browser::action {

enum class Kind { Open, Tabs, Read, Click, Type, Scroll, Wait, Close, Upload };
enum class ReadMode { Outline, Text };
enum class Direction { Up, Down, Top, Bottom };

inline constexpr uint32_t kDefaultWaitSeconds = 10;
inline constexpr uint32_t kMaxWaitSeconds = 120;
inline constexpr size_t kMaxUrlChars = 2048;
inline constexpr size_t kMaxQueryChars = 200;
inline constexpr size_t kMaxTypedChars = 4000;
inline constexpr size_t kMaxFiles = 5;
inline constexpr size_t kMaxPathBytes = 512;

struct BrowserAction {
  Kind kind = Kind::Tabs;
  std::optional<uint32_t> tab;
  std::string url;
  std::string ref;
  std::string text;
  bool submit = false;
  ReadMode mode = ReadMode::Outline;
  std::optional<std::string> query;
  Direction direction = Direction::Down;
  uint32_t timeout_seconds = kDefaultWaitSeconds;
  std::vector<std::string> files;

  // The arguments read, or the message for the model.
  static std::expected<BrowserAction, std::string> parse(const models::json::Value& arguments);
  // The extension's command: "action" and the action's members (the upload's file list is not
  // part of it).
  models::json::Sorted to_command() const;
  // The task's status line for the step; never the typed text, the query or file names.
  std::string describe() const;
  // How long the bridge waits for the extension's answer.
  std::chrono::milliseconds time_limit() const;
  // The action word: "open", "tabs", ...
  std::string_view word() const;

  bool operator==(const BrowserAction&) const = default;
};

// The argument readers: the checked value or the message for the model.
std::expected<uint32_t, std::string> tab_id(const models::json::Value& arguments);
std::expected<std::string, std::string> element_ref(const models::json::Value& arguments);
std::expected<std::string, std::string> page_url(const models::json::Value& arguments);

// The "browser" tool's definition for the model request.
models::json::Sorted tool();

}  // namespace browser::action
