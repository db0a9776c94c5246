#pragma once
// Every dictation file is one JSON document, loaded whole when its store opens and rewritten whole
// after every change.
//
// Reading never fails: a missing, unreadable, too large, non-regular or malformed file gives
// nothing, and the store starts from its defaults. A symbolic link counts as absent, wherever it
// points; a file over the limit is never read at all. Writing replaces the file in one step or
// leaves the old one exactly as it was, and every failure is the one 503 "Could not save {what}."
// without the system's reason.
//
// `JsonFile` is the file as a store holds it: a regular file that was there but could not be
// loaded is remembered, and moved aside ("<name>.unreadable-<ms>") before the first save or
// removal over it, so the user's file is never silently lost.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::store {

// What a look at the file found.
struct FileBytes {
  std::optional<std::string> bytes;  // the whole file, when it could be used
  bool damaged = false;              // a regular file that could not be used
};

// The bytes of the regular file at `path` (its own entry, not a link's target) when it holds at
// most `limit` bytes. A missing entry or one that is not a regular file gives nothing.
FileBytes read_file(const std::filesystem::path& path, uint64_t limit);

// One JSON document with nothing but white space after it; a key given twice is refused.
models::json::Read<models::json::Value> parse_document(std::string_view bytes);

// The record of a file, and whether the file was there but unusable.
template <class R>
struct Loaded {
  std::optional<R> record;
  bool damaged = false;
};

template <class R>
Loaded<R> load_json(const std::filesystem::path& path, uint64_t limit) {
  FileBytes file = read_file(path, limit);
  if (!file.bytes) return {std::nullopt, file.damaged};
  auto value = parse_document(*file.bytes);
  if (!value) return {std::nullopt, true};
  try {
    auto record = models::json::read<R>(*value);
    if (!record) return {std::nullopt, true};
    return {std::move(*record), false};
  } catch (const std::exception&) {
    return {std::nullopt, true};
  }
}

// The record in the file, or nothing whatever went wrong.
template <class R>
std::optional<R> read_json(const std::filesystem::path& path, uint64_t limit) {
  return load_json<R>(path, limit).record;
}

// The 503 of a failed save: "Could not save {what}.".
models::AppError save_error(std::string_view what);

// Replaces the file with `bytes`, creating its folder chain when missing.
models::Status write_bytes(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view what);

// The record as compact JSON, its members in declared order; none when it cannot be written.
template <class R>
std::optional<std::string> compact(const R& record) {
  try {
    return models::json::dump(models::json::write(record));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <class R>
models::Status write_json(const std::filesystem::path& path, const R& record,
                          std::string_view what) {
  auto bytes = compact(record);
  if (!bytes) return std::unexpected(save_error(what));
  return write_bytes(path, *bytes, what);
}

// The trimmed text when it is 1 to `max` characters long and holds no control character
// (line breaks and tabs included); otherwise nothing.
std::optional<std::string> clean_line(std::string_view text, size_t max);

// A store's file. Not thread-safe: its store calls it under its own lock.
class JsonFile {
 public:
  explicit JsonFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // Whether the file found at load could not be used and has not been moved aside yet.
  bool damaged() const { return damaged_; }

  template <class R>
  std::optional<R> load(uint64_t limit) {
    Loaded<R> loaded = load_json<R>(path_, limit);
    damaged_ = loaded.damaged;
    return std::move(loaded.record);
  }

  template <class R>
  models::Status save(const R& record, std::string_view what) {
    auto bytes = compact(record);
    if (!bytes) return std::unexpected(save_error(what));
    if (!set_aside()) return std::unexpected(save_error(what));
    return write_bytes(path_, *bytes, what);
  }

  // Removes the file; a file that is not there counts as removed. Fails with `message` (503).
  models::Status remove(std::string_view message);

 private:
  // Moves a damaged file out of the way; false when it is still in the way.
  bool set_aside();

  std::filesystem::path path_;
  bool damaged_ = false;
};

}  // namespace dictation::store
