#pragma once
// A small JSON settings file as its store keeps it: the whole record is loaded when the store
// opens and written whole after every change.
//
// Loading never fails: a missing, unreadable, too large, non-regular or malformed file, or one
// that is not the record, gives nothing and the store starts from its defaults. A symbolic link
// counts as absent, wherever it points, unless the store reads through links: then the link's
// target is read, and a link that leads nowhere or to anything but a regular file is damage. A
// file over the limit is never read at all. A file that was there but could not be used (a
// regular file, or through links a link) is remembered as damaged, and moved aside
// ("<name>.unreadable-<ms>", mode 0600) before the first save or removal over it, so the user's
// file is never silently lost; while it cannot be moved, nothing is written over it. A folder or
// the like in the way is never moved: a save then fails on it. A file that loads with losses
// (its store mends the record by dropping what it cannot keep) is copied aside the same way,
// under the same name, before the first save or removal over it. One such copy is kept, the
// newest; a store that is asked to forget what it holds (`clear`, `erase`) removes its copies
// too.
//
// Saving goes through `write_atomic`: the file is replaced in one step or left exactly as it
// was, and every failure is the one 503 the store names, without the system's reason.
//
// The record is any type with a codec table (`models/codec.hpp`); a store whose file has other
// forms too (an older bare list, say) gives its own reader.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"
#include "store/compact_json.hpp"

namespace store {

// How a record is laid out in its file.
enum class Layout {
  compact,   // one line
  indented,  // two spaces a level, for a file that a person may read too
};

// How a store's record lives in its file.
template <class R>
struct SettingsFormat {
  // A file of more bytes is not read, and counts as damaged.
  uint64_t limit = 0;
  Layout layout = Layout::compact;
  // The message of the 503 a failed save gives.
  std::string save_failed = {};
  // Whether a save creates the file's folder chain when it is missing.
  bool create_folders = false;
  // Whether a symbolic link at the path is read through to its target rather than counted as
  // absent. A save still replaces the link itself.
  bool follow_links = false;
  // Reads the record from the file's document; the record's own codec table unless set.
  std::function<models::json::Read<R>(const models::json::Value&)> read = {};
  // Whether a record read from the file may be used; one that may not counts as damaged.
  std::function<bool(const R&)> usable = {};
  // Mends a usable record in place where the store cannot keep all of it; true when it dropped
  // something of the file's. Such a file loads with losses.
  std::function<bool(R&)> mend = {};
};

// What a look at the file found.
struct FileLook {
  std::optional<std::string> bytes;  // the whole file, when it could be used
  bool damaged = false;              // a regular file that could not be used
};

// The bytes of the regular file at `path` (its own entry, not a link's target) when it holds at
// most `limit` bytes. A missing entry or one that is not a regular file gives nothing. Following
// links, the link's target is read instead, and whatever cannot be read there is damage.
FileLook look_at(const std::filesystem::path& path, uint64_t limit, bool follow_links = false);

// The JSON text of a record's value in the layout; none when it cannot be written.
std::optional<std::string> layout_text(const models::json::Value& value, Layout layout);

// Replaces the file with `bytes` (creating its folder chain first when asked); false when the
// old file is still in place.
bool write_settings_bytes(const std::filesystem::path& path, std::string_view bytes,
                          bool create_folders);

// Moves the file (or the link) aside as damaged; false when it could not be moved and is still
// in the way. A folder or the like is left where it is.
bool set_aside(const std::filesystem::path& path);

// Copies the file aside as one that loaded with losses (at most `limit` bytes of it); false when
// it is there and could not be copied.
bool copy_set_aside(const std::filesystem::path& path, uint64_t limit);

// Removes the file; one that is not there counts as removed.
bool remove_settings_file(const std::filesystem::path& path);

// Removes every copy set aside of the file; false when one is still there.
bool remove_set_aside_copies(const std::filesystem::path& path);

// The record of a file, whether the file was there but unusable, and whether the record lost
// something of the file's on the way in (`SettingsFormat::mend`).
template <class R>
struct Loaded {
  std::optional<R> record;
  bool damaged = false;
  bool lossy = false;
};

// The record of a file as its store wrote it, read without a JSON tree; none when the file is in
// any other form.
template <class R>
std::optional<R> read_as_written(std::string_view bytes, const SettingsFormat<R>& format) {
  if (format.read || format.layout != Layout::compact) return std::nullopt;
  return compact::read_exact<R>(bytes);
}

template <class R>
Loaded<R> load_record(const std::filesystem::path& path, const SettingsFormat<R>& format) {
  FileLook file = look_at(path, format.limit, format.follow_links);
  if (!file.bytes) return {std::nullopt, file.damaged};
  try {
    models::json::Read<R> record;
    if (auto written = read_as_written(*file.bytes, format)) {
      record = std::move(*written);
    } else {
      auto value = models::json::parse(*file.bytes);
      if (!value) return {std::nullopt, true};
      record = format.read ? format.read(*value) : models::json::read<R>(*value);
    }
    if (!record) return {std::nullopt, true};
    if (format.usable && !format.usable(*record)) return {std::nullopt, true};
    const bool lossy = format.mend && format.mend(*record);
    return {std::move(*record), false, lossy};
  } catch (const std::exception&) {
    return {std::nullopt, true};
  }
}

// The record as its file holds it, members in declared order; none when it cannot be written.
template <class R>
std::optional<std::string> record_text(const R& record, Layout layout) {
  try {
    // The same bytes without a JSON tree in between, where the record writes as it is declared.
    if constexpr (compact::writes_as_declared<R>()) {
      if (layout == Layout::compact) {
        std::string text;
        if (!compact::append(text, record)) return std::nullopt;
        return text;
      }
    }
    return layout_text(models::json::write(record), layout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes the record over the file, with no regard to what the file held.
template <class R>
models::Status save_record(const std::filesystem::path& path, const R& record,
                           const SettingsFormat<R>& format) {
  const auto failed = [&] {
    return std::unexpected(models::AppError::storage(format.save_failed));
  };
  auto bytes = record_text(record, format.layout);
  if (!bytes || !write_settings_bytes(path, *bytes, format.create_folders)) return failed();
  return {};
}

// A store's file. Not thread-safe: its store calls it under its own lock.
template <class R>
class SettingsFile {
 public:
  SettingsFile(std::filesystem::path path, SettingsFormat<R> format)
      : path_(std::move(path)), format_(std::move(format)) {}

  const std::filesystem::path& path() const { return path_; }
  // Whether the file found at load could not be used and has not been moved aside yet.
  bool damaged() const { return damaged_; }
  // Whether the file found at load lost something on the way in and has not been copied aside
  // yet.
  bool lossy() const { return lossy_; }

  std::optional<R> load() {
    Loaded<R> loaded = load_record(path_, format_);
    damaged_ = loaded.damaged;
    lossy_ = loaded.lossy;
    return std::move(loaded.record);
  }

  // Counts what is at the path as a file that could not be used, for a store that opened empty
  // over it by checks of its own rather than by `load`: it is moved aside before the first save
  // or removal over it.
  void mark_damaged() { damaged_ = true; }

  // Moves a damaged file aside (or copies one that loaded with losses) first; nothing is written
  // while that cannot be done.
  models::Status save(const R& record) {
    auto bytes = record_text(record, format_.layout);
    if (!bytes || !set_aside_once() || !write_settings_bytes(path_, *bytes, format_.create_folders))
      return std::unexpected(models::AppError::storage(format_.save_failed));
    return {};
  }

  // Removes the file, moving a damaged one aside instead; a file that is not there counts as
  // removed. Fails with `message` (503).
  models::Status remove(std::string_view message) {
    if (!set_aside_once() || !remove_settings_file(path_))
      return std::unexpected(models::AppError::storage(message));
    return {};
  }

  // Writes the record for a store that was asked to forget what it held: nothing of it is kept.
  // Every copy set aside earlier goes first, and the file, damaged or not, is written over
  // rather than moved or copied aside. A failed write leaves the file as it was.
  models::Status clear(const R& record) {
    auto bytes = record_text(record, format_.layout);
    if (!bytes || !remove_set_aside_copies(path_) ||
        !write_settings_bytes(path_, *bytes, format_.create_folders))
      return std::unexpected(models::AppError::storage(format_.save_failed));
    damaged_ = false;
    lossy_ = false;
    return {};
  }

  // Removes the file for a store that was asked to forget what it held and keeps no file while
  // it holds nothing: as with `clear`, every copy set aside earlier goes first, and the file,
  // damaged or not, is removed rather than moved or copied aside. A file that is not there counts
  // as removed. Fails with `message` (503); a failed removal leaves the file as it was.
  models::Status erase(std::string_view message) {
    if (!remove_set_aside_copies(path_) || !remove_settings_file(path_))
      return std::unexpected(models::AppError::storage(message));
    damaged_ = false;
    lossy_ = false;
    return {};
  }

 private:
  bool set_aside_once() {
    if (damaged_) {
      if (!set_aside(path_)) return false;
      damaged_ = false;
    }
    if (lossy_) {
      if (!copy_set_aside(path_, format_.limit)) return false;
      lossy_ = false;
    }
    return true;
  }

  std::filesystem::path path_;
  SettingsFormat<R> format_;
  bool damaged_ = false;
  bool lossy_ = false;
};

}  // namespace store
