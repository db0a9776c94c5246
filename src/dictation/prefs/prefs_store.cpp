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
  shared->file.emplace(data_dir / kPrefsFileName,
                       store::file_format<Preferences>(kPrefsFileLimit, kPrefsFileWhat));
  if (auto loaded = shared->file->load()) {
    shared->preferences = std::move(*loaded);
    if (!check_app_modes(shared->preferences.app_modes)) shared->preferences.app_modes.clear();
  }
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
