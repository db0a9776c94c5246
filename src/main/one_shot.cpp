#include "main/one_shot.hpp"

#include <cmath>

#include "main/emit.hpp"
#include "platform/sim/simulated_mac.hpp"

namespace main_entry {

namespace {

using models::json::Sorted;

Sorted optional_bool(std::optional<bool> v) {
  if (!v) return nullptr;
  return *v;
}

}  // namespace

Sorted audio_output_line(const audio_output::AudioOutput& output) {
  Sorted line = Sorted::object();
  line["available"] = output.available;
  line["headphones"] = output.headphones;
  if (output.level && std::isfinite(*output.level))
    line["outputLevel"] = static_cast<double>(*output.level);
  else
    line["outputLevel"] = nullptr;
  line["transport"] = output.transport;
  line["type"] = "audio-output";
  return line;
}

Sorted microphone_line(audio_output::InputState state) {
  Sorted line = Sorted::object();
  switch (state) {
    case audio_output::InputState::yes:
      line["inUse"] = true;
      break;
    case audio_output::InputState::no:
      line["inUse"] = false;
      break;
    case audio_output::InputState::unknown:
      line["inUse"] = nullptr;
      break;
  }
  line["type"] = "microphone-activity";
  return line;
}

Sorted quiet_context_line(const quiet_context::QuietContext& context) {
  Sorted line = Sorted::object();
  line["focus"] = optional_bool(context.focus);
  if (context.microphoneApps)
    line["microphoneApps"] = quiet_context::to_json(*context.microphoneApps);
  else
    line["microphoneApps"] = nullptr;
  line["screenSharing"] = optional_bool(context.screenSharing);
  line["type"] = "quiet-context";
  return line;
}

Sorted focus_authorization_line(std::optional<bool> allowed) {
  Sorted line = Sorted::object();
  line["allowed"] = optional_bool(allowed);
  line["type"] = "focus-authorization";
  return line;
}

bool is_one_shot(std::string_view argument) {
  return argument == "--audio-output" || argument == "--microphone-activity" ||
         argument == "--quiet-context" || argument == "--request-focus-status";
}

std::expected<void, std::string> one_shot(std::string_view argument) {
  // The Mac these questions are about: on this build the simulated one of OSTREL_SIM_DESKTOP.
  if (auto installed = platform::sim::install_from_environment(); !installed)
    return std::unexpected(installed.error().message);
  if (argument == "--audio-output") return emit(audio_output_line(audio_output::current_output()));
  if (argument == "--microphone-activity")
    return emit(microphone_line(audio_output::input_running()));
  if (argument == "--quiet-context") return emit(quiet_context_line(quiet_context::current()));
  if (argument == "--request-focus-status")
    return emit(focus_authorization_line(quiet_context::request_focus_authorization()));
  return std::unexpected(std::string("Unsupported runtime arguments."));
}

}  // namespace main_entry
