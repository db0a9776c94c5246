#pragma once
// The adapter that captures and writes through the platform's accessibility service, and pastes
// through its pasteboard and posted keystrokes.
//
// A paste leaves the pasteboard holding the dictated text and schedules the restore of what the
// user had 650 ms after the keystroke. The restore is not a thread of its own: the worker thread
// that owns this adapter runs it when it is due, between requests or between the polls of a
// later paste's arrival check, and when the worker ends (which waits until the restore is due,
// at most 650 ms). So a restore never outlives the pasteboard it restores, never comes before its
// time, and never runs in the middle of another paste.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "dictation/target/adapter.hpp"
#include "dictation/target/board.hpp"
#include "dictation/target/field_checks.hpp"

namespace dictation::target {

// The text with every Unicode white-space character removed.
std::string without_whitespace(std::string_view text);

}  // namespace dictation::target

namespace dictation::target::platform {

inline constexpr std::chrono::milliseconds kRestoreDelay{650};

class NativeAdapter final : public Adapter {
 public:
  NativeAdapter(std::shared_ptr<Clock> clock, std::stop_token stop,
                std::shared_ptr<paste::Board> board = std::make_shared<macos::GeneralPasteboard>());

  models::Result<Snapshot> capture(Purpose purpose) override;
  DirectOutcome insert(const Snapshot& snapshot, std::string_view text) override;
  models::Result<bool> paste(const Snapshot& snapshot, std::string_view text) override;
  std::optional<std::string> reread(const Watch& watch) override;

  std::optional<Clock::time_point> due() override;
  void run_due(Clock::time_point now) override;
  void end() override;

 private:
  // What a paste put on the pasteboard in place of the user's contents.
  struct PendingRestore {
    paste::Saved saved;    // the user's contents
    int64_t change_count;  // right after the dictated text was written
    uint64_t generation;   // of the paste that wrote it
    Clock::time_point due;
  };

  models::Result<bool> paste_procedure(const Snapshot& snapshot, std::string_view text,
                                       const ax::Element& field, const FieldState& before);
  models::Status paste_keystroke();
  models::Result<bool> arrival_check(const Snapshot& snapshot, std::string_view text,
                                     const ax::Element& field, const FieldState& before);
  // Restores the user's contents unless the pasteboard changed since the paste wrote it.
  void restore_pending();
  // A pause of a paste's waits, during which a due restore runs.
  void pause(Clock::duration d);

  std::shared_ptr<Clock> clock_;
  std::stop_token stop_;
  std::shared_ptr<paste::Board> board_;
  std::optional<PendingRestore> pending_;
  uint64_t generation_ = 0;
};

}  // namespace dictation::target::platform

namespace dictation::target {

// Makes the native adapter on the worker thread.
std::unique_ptr<Adapter> native_adapter(std::shared_ptr<Clock> clock, std::stop_token stop);

}  // namespace dictation::target
