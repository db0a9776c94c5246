#pragma once
// The one-shot modes: each asks one question about the Mac, writes one JSON line and ends. The
// line forms are shared with the watcher mode, which writes the same lines when the answers change.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "audio_output/audio_output.hpp"
#include "models/json.hpp"
#include "quiet_context/quiet_context.hpp"

namespace main_entry {

// {"available","headphones","outputLevel","transport","type":"audio-output"}; the level widened
// from single precision, null when absent or not finite.
models::json::Sorted audio_output_line(const audio_output::AudioOutput& output);
// {"inUse": true | false | null, "type": "microphone-activity"}
models::json::Sorted microphone_line(audio_output::InputState state);
// {"focus","microphoneApps","screenSharing","type":"quiet-context"}, null for what is unknown.
models::json::Sorted quiet_context_line(const quiet_context::QuietContext& context);
// {"allowed": true | false | null, "type": "focus-authorization"}
models::json::Sorted focus_authorization_line(std::optional<bool> allowed);

// Whether the argument names a one-shot mode.
bool is_one_shot(std::string_view argument);

// Runs the one-shot mode the argument names, on the simulated Mac of OSTREL_SIM_DESKTOP.
std::expected<void, std::string> one_shot(std::string_view argument);

}  // namespace main_entry
