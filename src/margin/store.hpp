#pragma once
// The pinned notes of margin-notes.json: a bare pretty-printed array of at most 100 notes, read
// once when the store opens and written whole after every change. A file that cannot be used is
// moved aside before the first save over it, and one that loads with losses is copied aside; a
// file that is there but cannot be read at all is remembered, so the listing can say so instead
// of showing no notes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "margin/note.hpp"
#include "models/app_error.hpp"
#include "store/settings_file.hpp"

namespace margin {

inline constexpr uint64_t kFileLimit = 1'048'576;
inline constexpr std::string_view kFileName = "margin-notes.json";
inline constexpr std::string_view kSaveFailed = "Could not save margin notes.";
inline constexpr std::string_view kStoreFull =
    "You have 100 margin notes. Remove one in Settings first.";
inline constexpr std::string_view kInvalidNote = "That margin note is not valid.";

// The notes as the file holds them, and how many of the file's entries were dropped on the way
// in (unreadable, not valid, or past the hundredth note).
struct NoteFile {
  std::vector<Note> notes;
  size_t dropped = 0;
  models::json::Value to_json() const;
  // The file's array, entry by entry (`read_entries`); anything else is refused.
  static models::json::Read<NoteFile> from_json(const models::json::Value& v,
                                                const std::string& path);
};

// The file's entries read one by one: what reads and is valid is kept, up to 100 notes.
NoteFile read_entries(const models::json::Value& array);

// A copy of the notes with the generation they belong to, taken together.
struct Snapshot {
  std::vector<Note> notes;
  uint64_t generation = 1;
};

class Store {
 public:
  // A store with no file: notes are kept in memory only.
  Store();
  static std::shared_ptr<Store> open(const std::filesystem::path& data_dir);

  std::vector<Note> list() const;
  Snapshot snapshot() const;
  uint64_t generation() const { return generation_.load(); }
  // Whether the file was there at open but could not be read.
  bool unreadable() const { return unreadable_.load(); }

  models::Result<Note> add(Note note);
  models::Result<bool> remove(const std::string& id);

 private:
  models::Status save(const std::vector<Note>& notes);

  mutable std::mutex mu_;
  std::optional<store::SettingsFile<NoteFile>> file_;
  std::vector<Note> notes_;
  std::atomic<uint64_t> generation_{1};
  std::atomic<bool> unreadable_{false};
};

}  // namespace margin
