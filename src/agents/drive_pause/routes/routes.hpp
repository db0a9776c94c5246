#pragma once
// The routes behind the desktop app's notch: thin handlers over the task registry of the state
// and the drive pause's setting, both handles of the state (the same pause as the registry's).

#include <string>

#include "app/route.hpp"
#include "models/codec.hpp"

namespace agents::drive_pause {

// The body of POST /desktop/drive/settings.
struct SettingsRequest {
  bool pause_on_input = true;

  static models::json::Read<SettingsRequest> from_json(const models::json::Value& v,
                                                       const std::string& path);
};

constexpr auto fields(models::json::Of<SettingsRequest>) {
  namespace json = models::json;
  using R = SettingsRequest;
  std::tuple members{json::required("pauseOnInput", &R::pause_on_input)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

inline constexpr std::string_view kInvalidJob = "Invalid job.";
inline constexpr std::string_view kNotPaused = "This job isn't paused.";
inline constexpr std::string_view kNotUsingComputer = "This job isn't using your computer.";

// GET /desktop/drive, POST /desktop/drive/settings, POST /desktop/drive/{id}/resume and
// POST /desktop/drive/{id}/stop.
app::Routes routes();
// POST /desktop/takeover/stop, mounted among the application's root routes.
app::Route takeover_stop_route();

}  // namespace agents::drive_pause
