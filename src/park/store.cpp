#include "park/store.hpp"

#include <algorithm>

#include "park/text.hpp"

namespace park {

namespace {

constexpr std::string_view kSaveFailed = "Tarvik couldn\u2019t save your parked work on this Mac.";

// The parks that pass the check, the first twelve of them; true when that lost anything of the
// file's, so the file is copied aside before a save drops it.
bool keep_storable(std::vector<Park>& parks) {
  std::vector<Park> kept;
  for (const Park& park : parks) {
    if (kept.size() >= kMaxParks) break;
    if (auto clean = clean_park(park)) kept.push_back(std::move(*clean));
  }
  bool lost = kept != parks;
  parks = std::move(kept);
  return lost;
}

store::SettingsFormat<std::vector<Park>> file_format() {
  store::SettingsFormat<std::vector<Park>> format;
  format.limit = kFileLimit;
  format.layout = store::Layout::indented;
  format.save_failed = std::string(kSaveFailed);
  format.create_folders = true;
  format.mend = keep_storable;
  return format;
}

}  // namespace

Claim::Claim(Claim&& other) noexcept : store_(other.store_), id_(std::move(other.id_)) {
  other.store_ = nullptr;
}

Claim::~Claim() {
  if (store_) store_->release(id_);
}

Store::Store(std::optional<std::filesystem::path> path) {
  if (!path) return;
  file_.emplace(std::move(*path), file_format());
  if (auto parks = file_->load()) parks_ = std::move(*parks);
}

std::unique_ptr<Store> Store::open(const std::filesystem::path& data_dir) {
  return std::unique_ptr<Store>(new Store(data_dir / kFileName));
}

std::unique_ptr<Store> Store::in_memory() {
  return std::unique_ptr<Store>(new Store(std::nullopt));
}

models::Status Store::save(const std::vector<Park>& parks) {
  if (!file_) return {};
  if (parks.empty()) return file_->remove(kSaveFailed);
  return file_->save(parks);
}

models::Result<Park> Store::add(const Park& park) {
  auto clean = clean_park(park);
  if (!clean)
    return std::unexpected(models::AppError::bad_request("That parked work is not valid."));
  std::lock_guard lock(parks_mu_);
  if (parks_.size() >= kMaxParks)
    return std::unexpected(models::AppError::bad_request(fill(
        "You have {} things parked. Unpark or remove one first.", {std::to_string(kMaxParks)})));
  std::vector<Park> next = parks_;
  next.push_back(*clean);
  TRY_STATUS(save(next));
  parks_ = std::move(next);
  return std::move(*clean);
}

std::vector<Park> Store::list() const {
  std::vector<Park> copy;
  {
    std::lock_guard lock(parks_mu_);
    copy = parks_;
  }
  std::stable_sort(copy.begin(), copy.end(),
                   [](const Park& a, const Park& b) { return a.createdAt > b.createdAt; });
  return copy;
}

models::Result<Claim> Store::claim(std::string id) {
  std::lock_guard lock(claimed_mu_);
  if (!claimed_.insert(id).second)
    return std::unexpected(models::AppError::bad_request("Tarvik is already bringing that back."));
  return Claim(*this, std::move(id));
}

void Store::release(const std::string& id) {
  std::lock_guard lock(claimed_mu_);
  claimed_.erase(id);
}

models::Result<bool> Store::remove(std::string_view id) {
  std::lock_guard lock(parks_mu_);
  std::vector<Park> next;
  for (const Park& park : parks_)
    if (park.id != id) next.push_back(park);
  TRY_STATUS(save(next));
  bool removed = next.size() < parks_.size();
  parks_ = std::move(next);
  return removed;
}

models::Result<size_t> Store::forget() {
  std::lock_guard lock(parks_mu_);
  // Forgotten parks leave nothing in the folder: the file goes, damaged or not, and so does every
  // copy set aside of an earlier one.
  if (file_) TRY_STATUS(file_->erase(kSaveFailed));
  size_t count = parks_.size();
  parks_.clear();
  return count;
}

}  // namespace park
