#include "dictation/session/sessions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "dictation/store/json_file.hpp"
#include "models/ids.hpp"
#include "store/atomic_write.hpp"
#include "store/file_store.hpp"
#include "store/unique_fd.hpp"

namespace dictation::session {

namespace {

using models::AppError;

models::AppError part_not_kept() {
  return AppError::storage(kPartNotKept);
}

// The write of an atomic replacement succeeded when its file is in place; a failed sync of the
// folder afterwards does not undo that.
bool in_place(const std::expected<void, ::store::WriteError>& written) {
  return written || written.error().renamed;
}

// Puts `meta.json` back into an open session's folder when it is gone (a recovery discard of the
// open session's id deleted the folder): without it the parts written from now on could not be
// recovered, and the next listing would delete them as a broken folder. It carries the session's
// own creation time, so the recording keeps its age and its place in the listing.
bool restore_meta(int folder, const Session& session) {
  struct stat st {};
  if (::fstatat(folder, std::string(kMetaFileName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  if (errno != ENOENT) return true;
  const Meta meta{session.created_at, std::string(session.mime_type), session.language,
                  session.context};
  auto bytes = ::store::record_text(meta, ::store::Layout::compact);
  if (!bytes) return false;
  return in_place(::store::write_atomic_at(folder, kMetaFileName, *bytes));
}

// Writes a part as NNNN.ext in the session's folder through a temporary file of its own that is
// flushed before it is renamed, so a part file is either complete or absent, even after a power
// cut.
models::Status write_part(const std::filesystem::path& folder, const Session& session,
                          uint32_t index, std::string_view audio) {
  if (::store::ensure_dir(folder) != 0) return std::unexpected(part_not_kept());
  // A link put in the folder's place is not followed: the part goes nowhere else.
  ::store::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(part_not_kept());
  if (!restore_meta(dir.get(), session)) return std::unexpected(part_not_kept());
  ::store::AtomicWriteOptions options;
  options.exact_mode = true;
  const std::string name = part_name(index, session.mime_type);
  if (!in_place(::store::write_atomic_at(dir.get(), name, audio, options)))
    return std::unexpected(part_not_kept());
  return {};
}

}  // namespace

void Session::abort() {
  for (auto& [index, task] : parts) task.abort();
}

struct Sessions::Shared {
  std::optional<std::filesystem::path> root;
  Timing timing;
  mutable std::mutex mu;
  std::map<std::string, Session, std::less<>> active;
  std::shared_ptr<models::PermitPool> permits = models::PermitPool::make(kTranscriptionPermits);
};

Sessions::Sessions(std::optional<std::filesystem::path> data_dir, Timing timing)
    : shared_(std::make_shared<Shared>()) {
  if (data_dir) shared_->root = *data_dir / kSpoolFolderName;
  shared_->timing = std::move(timing);
}

models::Result<std::string> Sessions::start(const StartRequest& request,
                                            std::vector<std::string> hints,
                                            TranscriptionContext context, uint64_t created_at_ms) {
  const AudioFormat format = TRY(audio_format(request.mime_type));
  // Dropped sessions are joined once the lock is released (declared before it, destroyed after).
  std::vector<Session> dropped;
  std::lock_guard lock(shared_->mu);
  const auto now = shared_->timing.uptime();
  for (auto it = shared_->active.begin(); it != shared_->active.end();) {
    if (now - it->second.last_activity >= kIdleLimit) {
      it->second.abort();
      dropped.push_back(std::move(it->second));
      it = shared_->active.erase(it);
    } else {
      ++it;
    }
  }
  if (shared_->active.size() >= kMaxOpenSessions) return std::unexpected(AppError::busy(kBusy));

  std::string id = models::new_uuid();
  if (shared_->root) {
    const Meta meta{created_at_ms, std::string(format.mime), request.language, context};
    TRY_STATUS(dictation::store::write_json(*shared_->root / id / kMetaFileName, meta, kSaveWhat));
  }
  Session session;
  session.language = request.language;
  session.hints = std::move(hints);
  session.last_activity = now;
  session.mime_type = format.mime;
  session.file_name = format.file_name;
  session.context = context;
  session.created_at = created_at_ms;
  shared_->active.emplace(id, std::move(session));
  return id;
}

models::Status Sessions::add_part(std::string_view id, uint32_t index, std::string audio,
                                  const provider::OpenAi& client) {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->active.find(id);
  if (it == shared_->active.end()) return std::unexpected(not_found());
  Session& session = it->second;
  if (index > kMaxPartIndex || session.parts.contains(index))
    return std::unexpected(AppError::bad_request(kOutOfOrder));
  if (audio.empty() || audio.size() > kMaxPartBytes || !audio_signature(session.mime_type, audio))
    return std::unexpected(AppError::bad_request(kNotValidAudio));
  if (session.bytes + audio.size() > kMaxSessionBytes)
    return std::unexpected(AppError::bad_request(kTooLong));
  if (shared_->root) TRY_STATUS(write_part(*shared_->root / it->first, session, index, audio));

  session.bytes += audio.size();
  session.last_activity = shared_->timing.uptime();
  PartJob job{client,
              std::move(audio),
              std::string(session.mime_type),
              std::string(session.file_name),
              session.language,
              session.hints,
              session.context};
  session.parts.emplace(index,
                        PartTask(std::move(job), shared_->permits, shared_->timing.retry_pause));
  return {};
}

std::optional<Session> Sessions::take(std::string_view id) {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->active.find(id);
  if (it == shared_->active.end()) return std::nullopt;
  std::optional<Session> taken(std::move(it->second));
  shared_->active.erase(it);
  return taken;
}

void Sessions::tidy() const {
  if (shared_->root) tidy_spool(*shared_->root);
}

void Sessions::remove(std::string_view id) const {
  if (!shared_->root || !valid_id(id)) return;
  remove_entry(*shared_->root, id);
}

void Sessions::discard(std::string_view id) {
  std::optional<Session> closed;
  {
    std::lock_guard lock(shared_->mu);
    auto it = shared_->active.find(id);
    if (it != shared_->active.end()) {
      it->second.abort();
      closed.emplace(std::move(it->second));
      shared_->active.erase(it);
    }
  }
  remove(id);
  // `closed` goes here, outside the lock: its tasks are joined.
}

std::vector<Recovery> Sessions::recoverable(uint64_t now_ms) {
  std::vector<Recovery> found;
  if (!shared_->root) return found;
  const std::filesystem::path& root = *shared_->root;
  std::set<std::string, std::less<>> open_ids;
  {
    std::lock_guard lock(shared_->mu);
    for (const auto& [id, session] : shared_->active) open_ids.insert(id);
  }
  for (const auto& name : entry_names(root, kMaxSpoolEntries)) {
    if (!valid_id(name) || open_ids.contains(name)) continue;
    const std::filesystem::path folder = root / name;
    const std::optional<Meta> meta = read_meta(folder);
    if (!meta) {
      remove_entry(root, name);
      continue;
    }
    const uint64_t age = meta->created_at > now_ms ? 0 : now_ms - meta->created_at;
    if (age > kMaxRecoverableAgeMs) {
      remove_entry(root, name);
      continue;
    }
    const std::vector<PartFile> parts = part_files(folder);
    if (parts.empty()) {
      remove_entry(root, name);
      continue;
    }
    Recovery recovery{name, meta->created_at, static_cast<uint32_t>(parts.size()), 0};
    for (const auto& part : parts) recovery.bytes += part.size;
    found.push_back(std::move(recovery));
  }
  std::stable_sort(found.begin(), found.end(), [](const Recovery& a, const Recovery& b) {
    return a.created_at > b.created_at;
  });
  if (found.size() > kMaxRecoveries) found.resize(kMaxRecoveries);
  return found;
}

bool Sessions::is_open(std::string_view id) const {
  std::lock_guard lock(shared_->mu);
  return shared_->active.contains(id);
}

const std::optional<std::filesystem::path>& Sessions::root() const {
  return shared_->root;
}

std::optional<std::filesystem::path> Sessions::folder(std::string_view id) const {
  if (!shared_->root || !valid_id(id)) return std::nullopt;
  return *shared_->root / id;
}

const std::shared_ptr<models::PermitPool>& Sessions::permits() const {
  return shared_->permits;
}

}  // namespace dictation::session
