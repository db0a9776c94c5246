/*
 * Creates the journal and the watcher that shares it, and loads the journal from a data folder
 * when opened with one.
 */
#include "error_whisper/error_whisper.hpp"

namespace error_whisper {

// Members are initialised in declaration order, so the watcher receives `clock_` and `journal_`
// already set; the parameter `clock` is empty by then.
ErrorWhisper::ErrorWhisper(std::shared_ptr<const models::Clock> clock)
    : clock_(std::move(clock)),
      journal_(std::make_shared<JournalCell>()),
      watcher_(std::make_unique<watch::Watcher>(journal_, clock_)) {}

std::shared_ptr<ErrorWhisper> ErrorWhisper::open(const std::filesystem::path& data_dir,
                                                 std::shared_ptr<const models::Clock> clock) {
  auto whisper = std::make_shared<ErrorWhisper>(std::move(clock));
  whisper->journal().open(data_dir, whisper->clock().wall_ms());
  return whisper;
}

}  // namespace error_whisper
