#pragma once
// The dictation service: one per process, held by the application state. It owns the dictation
// stores, the handle of the target worker, the two model-client copies, the busy guard, the last
// dictated text and the cancellation registry, and it finishes transcripts into the text that is
// inserted.
//
// Lock order: `cancels` first, then the lexicon and history stores, then `last`. Every lock is
// held only for a short section with no call to the network inside.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/cancel/cancels.hpp"
#include "dictation/cleanup/cleanup.hpp"
#include "dictation/finished.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/learn/learn.hpp"
#include "dictation/lexicon/lexicon_store.hpp"
#include "dictation/pipeline/pipeline.hpp"
#include "dictation/prefs/prefs_store.hpp"
#include "dictation/session/sessions.hpp"
#include "dictation/session/start_request.hpp"
#include "dictation/target/targets.hpp"
#include "models/app_error.hpp"
#include "models/permits.hpp"
#include "provider/openai.hpp"

namespace dictation {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kBusy = "Dictation is busy. Try again shortly.";
inline constexpr std::string_view kNoUsableSpeech =
    "No usable speech was transcribed. Try recording again.";
inline constexpr std::string_view kNothingLeft = "Nothing is left to insert after your take-back.";
inline constexpr std::string_view kLearnedEnough =
    "Tarvik has learned enough words for today. Add more in Settings.";
inline constexpr std::string_view kPartTooLarge = "This part of the recording is too large.";

// Transcriptions and voice edits that may work at once.
inline constexpr size_t kBusyPermits = 2;
// How long paste-last offers a text remembered only in memory.
inline constexpr std::chrono::seconds kLastTextFor{600};
// The hints one transcription is given at most.
inline constexpr size_t kMaxTranscriptionHints = 50;
// Words and fixes that may be learned from edits on one local calendar day.
inline constexpr uint32_t kLearnPerDay = 10;
// How long a voice edit's model call may take.
inline constexpr std::chrono::milliseconds kEditTimeLimit{15'000};
// The Base64 length a session part may have: it decodes to at most 8 MiB + 1 byte, so the exact
// limit is left to the sessions.
inline constexpr size_t kMaxPartBase64Chars = 11'184'812;

// What the service reads from outside itself: the clocks (its own two and the target worker's)
// and the clean-up call. Tests drive them; the runtime uses the defaults.
struct Outside {
  std::function<Instant()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<uint64_t()> wall_ms = [] { return models::now_ms(); };
  // Ticket ages, the waits of a paste and the pasteboard restore of the target worker.
  std::shared_ptr<target::Clock> target_clock = std::make_shared<models::SystemClock>();
  std::function<cleanup::Reply(std::chrono::milliseconds, const provider::OpenAi&,
                               models::json::Sorted)>
      send_cleanup = [](std::chrono::milliseconds timeout, const provider::OpenAi& client,
                        models::json::Sorted body) {
        return cleanup::request(timeout, client, std::move(body));
      };
  // The voice edit's model call: the answer, the call's error, or none when the time ran out.
  std::function<std::optional<models::Result<models::json::Value>>(
      std::chrono::milliseconds, const provider::OpenAi&, models::json::Sorted)>
      send_edit = [](std::chrono::milliseconds timeout, const provider::OpenAi& client,
                     models::json::Sorted body) {
        return cleanup::post_within(timeout, client, std::move(body));
      };
};

// The last finished dictation, for paste-last; kept in memory only.
struct LastDictation {
  Instant at;
  std::string text;
  // The cancellation-watch ids of that dictation, then its history id when it has one.
  std::vector<std::string> ids;
};

// What finishing is given.
struct FinishInput {
  std::string transcript;
  std::string language = "auto";
  std::optional<std::string> target_id;
  // Absent: the work is never reported as cancelled.
  std::optional<cancel::Watch> watch;
  uint64_t duration_ms = 0;
  bool cleanup = true;  // false: the exact mode and no clean-up
  bool record = true;   // false for practice: nothing is counted, kept or reported cancelled
};

// The writing mode, the clean-up level and the flags for a target: `cleanup` false gives the exact
// mode; otherwise the app's own mode (its identifier equal without regard to ASCII case), else
// the mode of its category; the exact mode never cleans up.
pipeline::Plan plan_for(const prefs::Preferences& preferences,
                        const std::optional<target::Context>& context, bool cleanup);

// Whether a clean-up whose answer failed its check gets its one retry, and with what time: only
// at level polished, within 1.5 s of the first request's start, and not for an answer that opened
// like an assistant's reply (code 4). The retry gets what is left of the first attempt's time
// plus half a second.
std::optional<std::chrono::milliseconds> retry_timeout(pipeline::CleanupLevel level,
                                                       std::chrono::milliseconds first_attempt,
                                                       std::chrono::steady_clock::duration elapsed,
                                                       uint8_t code);

// The check of a cleaned text against the text that was sent: `check_cleanup`, and at level
// light also the structure check. 255 passed, else the failure kind.
uint8_t check_cleaned(std::string_view sent, std::string_view cleaned, size_t phrase_hits,
                      pipeline::CleanupLevel level);

class Dictation {
 public:
  // A busy permit; given back when it goes.
  using Permit = models::Permit;

  // The service in memory: empty lexicon and history, default preferences, nothing on disk.
  // `desktop_input` is the start-up's switch for typing into other apps.
  static std::shared_ptr<Dictation> create(provider::OpenAi client, std::string cleanup_model,
                                           bool desktop_input, Outside outside = {});
  // The service with its stores opened in the data folder, in place of the in-memory ones; the
  // rest stays as it was. Called before anything uses the service. Never fails.
  static std::shared_ptr<Dictation> with_data_dir(std::shared_ptr<Dictation> service,
                                                  const std::filesystem::path& data_dir);
  // The stores of the data folder, read without writing anything, so that a start-up can read
  // them beside the other stores' files and leave the folder as it was when it stops before them.
  // The lexicon is read apart from them (`lexicon::LexiconStore::read`), on a thread of the
  // caller's choosing.
  struct Stores {
    history::HistoryStore history;
    prefs::PrefsStore prefs;
    session::Sessions sessions;
    // Tidies the spool of what earlier runs left (removals cut short, parts half written).
    void tidy() const;
  };
  static Stores read_stores(const std::filesystem::path& data_dir);
  // The service as `with_data_dir` gives it, with these stores and the lexicon, once the spool is
  // tidied and the data folder swept of the temporaries that cut writes left (what the lexicon's
  // opening does, `lexicon::LexiconStore::open`).
  static std::shared_ptr<Dictation> with_stores(std::shared_ptr<Dictation> service, Stores stores,
                                                lexicon::LexiconStore lexicon);

  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  // The vocabulary hints of one transcription: the checked dictionary entries, then the
  // lexicon's ranked words, each text once without regard to case, at most 50.
  std::vector<std::string> hints(const std::vector<std::string>& dictionary) const;
  // Remembers the last dictated text for paste-last; in Private mode forgets it instead.
  void remember_last(std::string text, bool private_mode, std::vector<std::string> ids);
  // What paste-last inserts: the newest history entry that is not cancelled, else a text
  // remembered less than ten minutes ago.
  std::optional<std::string> last_text() const;

  // A busy permit without waiting, or 429 when both are taken.
  models::Result<Permit> take_busy();
  // The cancellation watch of work that starts now under these ids (absent ones skipped).
  cancel::Watch watch(std::initializer_list<std::optional<std::string>> ids);
  // Records a cancel, forgets the remembered text it reaches and marks the history entries it
  // reaches; whether any entry was marked, or 400 for a bad id.
  models::Result<bool> cancel(const cancel::CancelRequest& request);

  // Turns a transcript into the text to insert and records the dictation.
  models::Result<Finished> finish_transcript(FinishInput input);

  // How many more words and fixes may be learned today (0 to 10); a new local day starts the
  // count again.
  uint32_t learn_remaining();
  // Stores the suggestion in the lexicon with source learned, counted against today's limit, and
  // gives the stored word or fix; 429 when today's limit is used up, else the store's refusal
  // (which uses up nothing).
  models::Result<models::json::Sorted> accept_learned(const learn::Suggestion& suggestion);

  // Whether the work under the watch was cancelled by now.
  bool cancelled(const cancel::Watch& watch);
  // Posts a voice edit's request body with the clean-up client under the edit's time limit: the
  // answer, the call's error, or none when the time ran out first.
  std::optional<models::Result<models::json::Value>> send_edit(models::json::Sorted body) const;
  // Records a finished voice edit in the history under the preferences' retention (nothing kept
  // in Private mode), asking once more under the cancellation lock whether it was cancelled; a
  // kept entry of work that was not cancelled is linked to the watch's ids.
  struct RecordedEdit {
    bool cancelled = false;
    std::optional<std::string> history_id;
  };
  RecordedEdit record_edit(const cancel::Watch& watch, std::string_view instruction,
                           std::string_view text, apps::Category category,
                           const prefs::Preferences& preferences);
  const std::string& cleanup_model() const { return cleanup_model_; }
  // Opens a recording session: the language and dictionary are checked first, then the
  // sessions take the request with the hints and the transcription context the preferences
  // give. Returns the new session id.
  models::Result<std::string> session_start(const session::StartRequest& request);
  // Decodes one part's Base64 audio and hands it to the open session `id`, whose transcription
  // starts in the background.
  models::Status session_part(std::string_view id, uint32_t index, std::string_view audio_base64);

  // Milliseconds since the Unix epoch, by the service's wall clock.
  uint64_t wall_ms() const { return outside_.wall_ms(); }
  const provider::OpenAi& transcription_provider() const { return transcription_provider_; }
  lexicon::LexiconStore& lexicon() { return lexicon_; }
  history::HistoryStore& history() { return history_; }
  prefs::PrefsStore& prefs() { return prefs_; }
  session::Sessions& sessions() { return sessions_; }
  target::NativeTargets& targets() { return targets_; }

 private:
  Dictation(provider::OpenAi client, std::string cleanup_model, bool desktop_input,
            Outside outside);

  // The model clean-up of the locally processed text with its one timed retry: the answer that
  // passed its check, or none with `warning` set.
  std::optional<std::string> clean_up(std::string_view sent, const cleanup::Input& input,
                                      size_t phrase_hits,
                                      std::optional<std::string>& warning) const;

  provider::OpenAi provider_;                // the clean-up and voice edit
  provider::OpenAi transcription_provider_;  // every transcription
  std::string cleanup_model_;
  std::shared_ptr<models::PermitPool> busy_ = models::PermitPool::make(kBusyPermits);
  target::NativeTargets targets_;
  lexicon::LexiconStore lexicon_;
  history::HistoryStore history_;
  prefs::PrefsStore prefs_;
  session::Sessions sessions_;
  mutable std::mutex last_mu_;
  std::optional<LastDictation> last_;
  // Today's local date as YYYY-MM-DD by the wall clock, or empty when it cannot be worked out.
  std::string local_day() const;
  // Starts the count again when the day changed; `learned_today_.mu` is held.
  void roll_day(const std::string& today);

  // The day counter of words and fixes learned from edits; starts as (empty day, 0).
  struct LearnedToday {
    std::mutex mu;
    std::string day;
    uint32_t count = 0;
  } learned_today_;
  std::mutex cancels_mu_;
  cancel::Cancels cancels_;
  Outside outside_;
};

}  // namespace dictation
