#pragma once
// The recording sessions of the dictation service. A long dictation arrives in parts; each part
// is written to the session's spool folder and transcribed in the background while the user goes
// on speaking, so that a finish mostly waits for the last part alone. The spool keeps every
// session on disk until it is finished, discarded or pruned, so a recording survives a crash, an
// idle drop or a failed finish and can be recovered.
//
// Copies of a `Sessions` share one set of open sessions and one pool of permits. Every operation
// is synchronous; `start`, `add_part` and `take` hold the one lock for their whole work (the
// writes to disk included), so session changes happen one at a time. A session's part tasks
// belong to it: they are stopped and joined when the session is dropped, and never while the
// lock is held.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/session/messages.hpp"
#include "dictation/session/part_task.hpp"
#include "dictation/session/spool.hpp"
#include "dictation/session/start_request.hpp"
#include "dictation/transcriber/intake.hpp"
#include "models/app_error.hpp"
#include "models/permits.hpp"
#include "provider/openai.hpp"

namespace dictation::session {

inline constexpr size_t kMaxOpenSessions = 3;
// An open session without an accepted part for this long is dropped by the next start.
inline constexpr std::chrono::seconds kIdleLimit{1800};
inline constexpr uint32_t kMaxPartIndex = 79;
inline constexpr uint64_t kMaxSessionBytes = 100'663'296;
inline constexpr size_t kTranscriptionPermits = 3;
inline constexpr std::chrono::milliseconds kRetryPause{400};
inline constexpr size_t kMaxSpoolEntries = 200;
inline constexpr uint64_t kMaxRecoverableAgeMs = 604'800'000;
inline constexpr size_t kMaxRecoveries = 10;

// The uptime clock: it does not advance while the machine sleeps, so a night with the lid shut
// does not make a session idle.
using UptimeClock = std::function<std::chrono::steady_clock::time_point()>;

// The clock and pause the sessions go by; tests drive them.
struct Timing {
  UptimeClock uptime = [] { return std::chrono::steady_clock::now(); };
  // Between a failed transcription of a part and its one retry.
  std::chrono::milliseconds retry_pause = kRetryPause;
};

// An open session, in memory only.
struct Session {
  std::string language;
  std::vector<std::string> hints;
  std::chrono::steady_clock::time_point last_activity;  // start, or the last accepted part
  std::string_view mime_type;                           // canonical, of static storage
  std::string_view file_name;                           // the upload name, of static storage
  std::map<uint32_t, PartTask> parts;                   // by part index
  uint64_t bytes = 0;                                   // the parts accepted so far
  TranscriptionContext context = TranscriptionContext::general;
  uint64_t created_at = 0;  // as in `meta.json`, which a part write puts back when it is gone

  // Asks every part task to stop where it waits.
  void abort();
};

class Sessions {
 public:
  // Without a data folder nothing is written and nothing is ever recoverable; with one, the
  // spool is "dictation-spool" inside it. Touches no file.
  explicit Sessions(std::optional<std::filesystem::path> data_dir = std::nullopt,
                    Timing timing = {});

  // Opens a session and returns its id. The type check comes first (400, nothing else happens);
  // idle sessions are then dropped (their folders stay, to be recovered); 429 while 3 are still
  // open; with a spool, `meta.json` is written first (503 "Could not save the dictation
  // recording.", and no session).
  models::Result<std::string> start(const StartRequest& request, std::vector<std::string> hints,
                                    TranscriptionContext context, uint64_t created_at_ms);

  // Accepts part `index` of an open session, writes it to the spool and starts its
  // transcription with `client`. 404 for a session that is not open; 400 for an index above 79
  // or seen before, a size outside 1 byte to 8 MiB or a wrong signature, a session that would
  // pass 96 MiB; 503 when the part cannot be kept on disk (the session is then unchanged and
  // the index may be sent again).
  models::Status add_part(std::string_view id, uint32_t index, std::string audio,
                          const provider::OpenAi& client);

  // Takes an open session out of the open ones; the caller then owns its part tasks. Touches no
  // file.
  std::optional<Session> take(std::string_view id);

  // At start-up, before any session opens: finishes the spool folder removals a killed process
  // left and clears the session folders of the temporary files of cut-short writes.
  void tidy() const;

  // Deletes the spool folder of a valid id and nothing else; an open session goes on without
  // its folder. Never fails.
  void remove(std::string_view id) const;

  // Closes the session if it is open, stops its part tasks and deletes its spool folder. Never
  // fails, for any id.
  void discard(std::string_view id);

  // The recordings that can be recovered, newest first, at most 10. Folders that are broken, too
  // old or hold no part are deleted on the way; those of open sessions are left alone.
  std::vector<Recovery> recoverable(uint64_t now_ms);

  // Whether a session of that id is open.
  bool is_open(std::string_view id) const;
  // The spool folder, if any.
  const std::optional<std::filesystem::path>& root() const;
  // The spool folder of a recording: only for an id that passes `valid_id`, and with a spool.
  std::optional<std::filesystem::path> folder(std::string_view id) const;
  // The pool of permits, shared by part transcriptions and recovered recordings.
  const std::shared_ptr<models::PermitPool>& permits() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dictation::session
