#pragma once
// Which apps take audio input right now, sorted into calls, recorders and others by well-known
// bundle identifiers, and whether a known screen or audio recorder runs at all.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"

namespace quiet_context {

// Names are bundle identifiers where the audio hardware gives one, otherwise process names; each
// list holds a name once, at most 120 characters each, in ascending byte order.
struct MicrophoneApps {
  std::vector<std::string> calls;
  std::vector<std::string> recorders;
  std::vector<std::string> others;

  bool operator==(const MicrophoneApps&) const = default;
};

// {"calls": [...], "others": [...], "recorders": [...]}
models::json::Sorted to_json(const MicrophoneApps& apps);

namespace microphone {

enum class Kind { call, recorder, other };

// The apps taking input, without this process, the desktop app that started it and the desktop
// app's other children; none when the audio process list cannot be read.
std::optional<MicrophoneApps> holders();

// By the name's start, trimmed and lower-cased; recorder entries are checked first.
Kind classify(std::string_view name);

// Whether any running process is a known recorder; false when the process list cannot be read.
bool recorder_running();

bool is_recorder_process(std::string_view name);

}  // namespace microphone

}  // namespace quiet_context
