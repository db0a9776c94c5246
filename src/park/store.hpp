#pragma once
// The parks of this Mac: at most twelve, kept in memory and in `parks.json` (a bare JSON array of
// parks, two-space indented, deleted when no park is left), and the set of parks being brought
// back right now, so that one park is never restored twice at the same time.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "park/park.hpp"
#include "store/settings_file.hpp"

namespace park {

inline constexpr std::string_view kFileName = "parks.json";
inline constexpr uint64_t kFileLimit = 2 * 1024 * 1024;

class Store;

// One restore's hold on a park id; dropping it lets the id be claimed again.
class Claim {
 public:
  Claim(Store& store, std::string id) : store_(&store), id_(std::move(id)) {}
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&&) = delete;
  Claim(const Claim&) = delete;
  ~Claim();
  const std::string& id() const { return id_; }

 private:
  Store* store_;
  std::string id_;
};

class Store {
 public:
  // The parks of `parks.json` in the data folder. A missing, oversized, unreadable or damaged
  // file opens an empty store and stays as it is until the first save, which moves it aside (or
  // a forget, which deletes it).
  static std::unique_ptr<Store> open(const std::filesystem::path& data_dir);
  // A store kept only in memory: its saves succeed and write nothing.
  static std::unique_ptr<Store> in_memory();

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The park as stored after the park check; 400 when it fails the check or the store is full,
  // 503 when the file cannot be written.
  models::Result<Park> add(const Park& park);
  // Every park, newest first; equally new ones in file order.
  std::vector<Park> list() const;
  // 400 while the id is being brought back already.
  models::Result<Claim> claim(std::string id);
  // Whether a park of that id was there; the file is written either way.
  models::Result<bool> remove(std::string_view id);
  // How many parks there were. The file goes, and so does every copy set aside of an earlier
  // one.
  models::Result<size_t> forget();

 private:
  friend class Claim;
  explicit Store(std::optional<std::filesystem::path> path);
  void release(const std::string& id);
  // Called with the parks' lock held.
  models::Status save(const std::vector<Park>& parks);

  mutable std::mutex parks_mu_;
  std::vector<Park> parks_;
  std::optional<store::SettingsFile<std::vector<Park>>> file_;
  std::mutex claimed_mu_;
  std::set<std::string> claimed_;
};

}  // namespace park
