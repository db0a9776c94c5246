#pragma once
// The one holder of the dictation preferences. Copies of a store share one set of preferences;
// every accepted change is saved whole to `dictation-preferences.json` before it becomes current,
// so a refused change or a failed save leaves memory and file as they were.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "dictation/prefs/preferences.hpp"
#include "models/app_error.hpp"

namespace dictation::prefs {

inline constexpr std::string_view kPrefsFileName = "dictation-preferences.json";
inline constexpr uint64_t kPrefsFileLimit = 64 * 1024;
// The words of the save error: "Could not save dictation preferences."
inline constexpr std::string_view kPrefsFileWhat = "dictation preferences";

class PrefsStore {
 public:
  // A store in memory only, holding the defaults.
  PrefsStore();
  // The store of `dictation-preferences.json` in the data folder. A file that cannot be used
  // gives the defaults (and is moved aside before the first save over it); app modes that fail
  // their check give an empty list and the file's other settings (and the file is copied aside
  // before the first save over it). Writes nothing; never fails.
  static PrefsStore open(const std::filesystem::path& data_dir);

  // A copy of the current preferences.
  Preferences get() const;
  // Applies and saves the change (also when it changes nothing); the new preferences, or the
  // refusal or the save error with nothing changed.
  models::Result<Preferences> update(const PreferencesPatch& patch);
  // The file, or none for a store in memory.
  std::optional<std::filesystem::path> path() const;

 private:
  struct Shared;
  explicit PrefsStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace dictation::prefs
