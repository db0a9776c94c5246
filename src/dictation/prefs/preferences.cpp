/*
 * Picks the writing mode for a target app and turns a partial change into a complete new set of
 * preferences. A lookup goes through the per-app list first and falls back to the category table.
 * A change is read from JSON into a patch and applied to a copy of the current settings, which is
 * returned only if the app list and the sharing rule hold. Nothing here keeps state or locks;
 * PrefsStore::update calls apply under its own mutex.
 */
#include "dictation/prefs/preferences.hpp"

#include <set>

#include "models/text.hpp"

namespace dictation::prefs {

using models::AppError;

WritingMode ModeTable::of(apps::Category category) const {
  switch (category) {
    case apps::Category::messages:
      return messages;
    case apps::Category::teamChat:
      return team_chat;
    case apps::Category::email:
      return email;
    case apps::Category::documents:
      return documents;
    case apps::Category::code:
      return code;
    case apps::Category::terminal:
      return terminal;
    case apps::Category::other:
      break;
  }
  // Reached for other and for a value outside the enumeration, so the function returns a mode in
  // every case.
  return other;
}

WritingMode Preferences::mode_for(std::optional<std::string_view> app,
                                  apps::Category category) const {
  if (app) {
    const std::string key = models::text::to_lower_ascii(*app);
    // Both sides are lowered, so a stored "Org.Example.Notes" matches a reported
    // "org.example.notes".
    for (const AppMode& m : app_modes)
      if (models::text::to_lower_ascii(m.app) == key) return m.mode;
  }
  return modes.of(category);
}

models::json::Read<PreferencesPatch> PreferencesPatch::from_json(const models::json::Value& v,
                                                                 const std::string& path) {
  return models::json::read_record<PreferencesPatch>(v, path);
}

models::Status check_app_modes(const std::vector<AppMode>& app_modes) {
  if (app_modes.size() > kMaxAppModes)
    return std::unexpected(AppError::bad_request("Choose writing modes for up to " +
                                                 std::to_string(kMaxAppModes) + " apps."));
  std::set<std::string> seen;
  for (const AppMode& m : app_modes) {
    if (!models::text::is_ascii_identifier(m.app, " -._", 1, kMaxAppIdBytes))
      return std::unexpected(AppError::bad_request(kAppModeInvalid));
    // The set holds lowered identifiers, so "Notes" followed by "notes" is refused at the second
    // entry.
    if (!seen.insert(models::text::to_lower_ascii(m.app)).second)
      return std::unexpected(AppError::bad_request(kAppModeTwice));
  }
  return {};
}

models::Result<Preferences> apply(const Preferences& current, const PreferencesPatch& patch) {
  Preferences next = current;
  if (patch.cleanup) next.cleanup = *patch.cleanup;
  if (patch.insertion) next.insertion = *patch.insertion;
  if (patch.nearby_text) next.nearby_text = *patch.nearby_text;
  if (patch.history) next.history = *patch.history;
  if (patch.quiet_voice) next.quiet_voice = *patch.quiet_voice;
  if (patch.sounds) next.sounds = *patch.sounds;
  if (patch.learn) next.learn = *patch.learn;
  if (patch.voice_edit) next.voice_edit = *patch.voice_edit;
  // Assigned before the sharing test below, which reads next.private_mode: one change that turns
  // Private off and sets share is accepted.
  if (patch.private_mode) next.private_mode = *patch.private_mode;
  if (patch.modes) next.modes = *patch.modes;
  // A list that is present but empty clears the app modes.
  if (patch.app_modes) {
    TRY_STATUS(check_app_modes(*patch.app_modes));
    next.app_modes = *patch.app_modes;
  }
  // Switching nearby text to share is refused while Private stays on; turning Private on over a
  // stored share, or sending the share already stored, is not a switch.
  if (patch.nearby_text == NearbyText::share && next.private_mode &&
      current.nearby_text == NearbyText::localOnly)
    return std::unexpected(AppError::bad_request(kNearbyWhilePrivate));
  return next;
}

}  // namespace dictation::prefs
