#include "dictation/prefs/prefs_store.hpp"

#include <mutex>

#include "dictation/store/json_file.hpp"

namespace dictation::prefs {

struct PrefsStore::Shared {
  mutable std::mutex mu;
  Preferences preferences;
  std::optional<::store::SettingsFile<Preferences>> file;
};

PrefsStore::PrefsStore() : shared_(std::make_shared<Shared>()) {}

PrefsStore PrefsStore::open(const std::filesystem::path& data_dir) {
  auto shared = std::make_shared<Shared>();
  auto format = store::file_format<Preferences>(kPrefsFileLimit, kPrefsFileWhat);
  // App modes that fail their check are dropped while the other settings are kept; the file
  // that held them is copied aside before the first save writes the list over.
  format.mend = [](Preferences& loaded) {
    if (check_app_modes(loaded.app_modes)) return false;
    loaded.app_modes.clear();
    return true;
  };
  shared->file.emplace(data_dir / kPrefsFileName, std::move(format));
  if (auto loaded = shared->file->load()) shared->preferences = std::move(*loaded);
  return PrefsStore(std::move(shared));
}

Preferences PrefsStore::get() const {
  std::lock_guard lock(shared_->mu);
  return shared_->preferences;
}

models::Result<Preferences> PrefsStore::update(const PreferencesPatch& patch) {
  std::lock_guard lock(shared_->mu);
  Preferences next = TRY(apply(shared_->preferences, patch));
  if (shared_->file) TRY_STATUS(shared_->file->save(next));
  shared_->preferences = next;
  return next;
}

std::optional<std::filesystem::path> PrefsStore::path() const {
  if (!shared_->file) return std::nullopt;
  return shared_->file->path();
}

}  // namespace dictation::prefs
