#pragma once
// The error journal and its watcher as the runtime holds them: one journal cell (loaded from the
// data folder at start-up) and one dialog watcher over it, made once in the composition root and
// shut down (its thread joined) when the server stops.

#include <filesystem>
#include <memory>

#include "error_whisper/journal/store.hpp"
#include "error_whisper/watch/watch.hpp"
#include "models/clock.hpp"

namespace error_whisper {

class ErrorWhisper {
 public:
  // An empty journal kept in memory only, and a watcher on `clock`.
  explicit ErrorWhisper(std::shared_ptr<const models::Clock> clock);
  // The same with the journal of the data folder's error-journal.json.
  static std::shared_ptr<ErrorWhisper> open(const std::filesystem::path& data_dir,
                                            std::shared_ptr<const models::Clock> clock);

  JournalCell& journal() { return *journal_; }
  watch::Watcher& watcher() { return *watcher_; }
  const models::Clock& clock() const { return *clock_; }

  // Ends the watcher's thread and joins it.
  void shutdown() { watcher_->shutdown(); }

 private:
  std::shared_ptr<const models::Clock> clock_;
  std::shared_ptr<JournalCell> journal_;
  std::unique_ptr<watch::Watcher> watcher_;
};

}  // namespace error_whisper
