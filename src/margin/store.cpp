/*
 * Holds the notes in memory and writes them through to a file. A change is built in a copy, saved,
 * and swapped in only if the save succeeded, so a failed save leaves the old list standing. One
 * mutex guards each change and each copy handed out, and the generation grows under it, so a
 * snapshot's number belongs to its notes. Opening reads strictly first and by a milder parse
 * second.
 */
#include "margin/store.hpp"

#include "store/file_store.hpp"

namespace margin {

namespace json = models::json;

json::Value NoteFile::to_json() const {
  return json::write(notes);
}

json::Read<NoteFile> NoteFile::from_json(const json::Value& v, const std::string& path) {
  if (!v.is_array()) return std::unexpected(json::shape_error(path, "expected an array"));
  return read_entries(v);
}

// The limit counts kept notes, not entries: if 103 entries start with two that are not valid, 100
// are kept and dropped is 3.
NoteFile read_entries(const json::Value& array) {
  NoteFile out;
  if (!array.is_array()) return out;
  for (const json::Value& entry : array) {
    if (out.notes.size() >= kMaxNotes) {
      ++out.dropped;
      continue;
    }
    auto note = json::read<Note>(entry);
    if (!note || !note->is_valid()) {
      ++out.dropped;
      continue;
    }
    out.notes.push_back(std::move(*note));
  }
  return out;
}

namespace {

store::SettingsFormat<NoteFile> format() {
  store::SettingsFormat<NoteFile> f;
  f.limit = kFileLimit;
  f.layout = store::Layout::indented;
  f.save_failed = std::string(kSaveFailed);
  f.create_folders = true;
  f.follow_links = true;
  f.mend = [](NoteFile& file) { return file.dropped > 0; };
  return f;
}

}  // namespace

Store::Store() = default;

std::shared_ptr<Store> Store::open(const std::filesystem::path& data_dir) {
  auto s = std::make_shared<Store>();
  const std::filesystem::path path = data_dir / kFileName;
  // Read apart from the load below, to tell an I/O error from other failures and to have the text
  // at hand for the second parse.
  auto bytes = store::read_linked_bounded(path, kFileLimit);
  if (!bytes && bytes.error().kind == store::ReadError::Kind::io) s->unreadable_ = true;
  s->file_.emplace(path, format());
  if (auto loaded = s->file_->load()) {
    s->notes_ = std::move(loaded->notes);
  } else if (bytes && *bytes) {
    // A member given twice refuses the whole text at first; read again with only the entries
    // that give one dropped, the other notes still show, and the file is moved aside before it
    // is written.
    if (auto lenient = json::parse(**bytes, json::Duplicates::null_entry))
      s->notes_ = read_entries(*lenient).notes;
  }
  return s;
}

std::vector<Note> Store::list() const {
  std::lock_guard lock(mu_);
  return notes_;
}

Snapshot Store::snapshot() const {
  std::lock_guard lock(mu_);
  return Snapshot{notes_, generation_.load()};
}

models::Status Store::save(const std::vector<Note>& notes) {
  if (!file_) return {};
  NoteFile f{notes, 0};
  return file_->save(f);
}

// The limit is tested under the lock, so with 99 notes stored, two adds at once cannot both get
// in.
models::Result<Note> Store::add(Note note) {
  if (!note.is_valid()) return std::unexpected(models::AppError::bad_request(kInvalidNote));
  std::lock_guard lock(mu_);
  if (notes_.size() >= kMaxNotes) return std::unexpected(models::AppError::bad_request(kStoreFull));
  std::vector<Note> next = notes_;
  next.push_back(note);
  TRY_STATUS(save(next));
  notes_ = std::move(next);
  unreadable_ = false;
  generation_.fetch_add(1);
  return note;
}

models::Result<bool> Store::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  std::vector<Note> next;
  for (const Note& n : notes_)
    if (n.id != id) next.push_back(n);
  TRY_STATUS(save(next));
  // Has to be worked out before the move below replaces the old list.
  const bool removed = next.size() < notes_.size();
  notes_ = std::move(next);
  unreadable_ = false;
  generation_.fetch_add(1);
  return removed;
}

}  // namespace margin
