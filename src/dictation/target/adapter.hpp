#pragma once
// What the target worker asks of the desktop: capture the focused field, write to it directly,
// paste into it, and read it again after a verified write. One implementation works through the
// platform's accessibility and pasteboard (`platform::NativeAdapter`), the other refuses to type
// into other apps (`Off`).

#include <optional>
#include <string>
#include <string_view>

#include "dictation/target/snapshot.hpp"
#include "dictation/target/ticket.hpp"
#include "models/app_error.hpp"
#include "models/clock.hpp"

namespace dictation::target {

// The monotonic clock of the target worker, handed in so that tests drive time: ticket ages, the
// idle wake-ups, the waits of a paste and the restore of the pasteboard all read it.
using Clock = models::Clock;

// The last verified direct write, kept for the learning route: the field as captured and the
// text written into it.
struct Watch {
  platform::Snapshot field;
  std::string text;
  Clock::time_point inserted_at;
};

// How a direct write ended: written (no error), or refused with an error that either still
// allows a paste or forbids one (the field moved, or the write may have landed unverified).
struct DirectOutcome {
  std::optional<models::AppError> error;
  bool paste_allowed = false;

  static DirectOutcome written() { return {}; }
  static DirectOutcome soft(models::AppError e) { return {std::move(e), true}; }
  static DirectOutcome stop(models::AppError e) { return {std::move(e), false}; }
};

class Adapter {
 public:
  virtual ~Adapter() = default;

  virtual models::Result<platform::Snapshot> capture(Purpose purpose) = 0;
  virtual DirectOutcome insert(const platform::Snapshot& snapshot, std::string_view text) = 0;
  // Whether the pasted text was seen arriving.
  virtual models::Result<bool> paste(const platform::Snapshot& snapshot, std::string_view text) = 0;
  // The watched field's text now; none when it cannot be read or must not be.
  virtual std::optional<std::string> reread(const Watch& watch) = 0;

  // Work the adapter has scheduled for later (the pasteboard restore), run by the worker thread:
  // when it is due, running what is due, and running it when the worker ends (once it is due).
  virtual std::optional<Clock::time_point> due() { return std::nullopt; }
  virtual void run_due(Clock::time_point) {}
  virtual void end() {}
};

// Typing into other apps is switched off: every capture is refused, so no ticket ever exists.
class Off final : public Adapter {
 public:
  models::Result<platform::Snapshot> capture(Purpose purpose) override;
  DirectOutcome insert(const platform::Snapshot& snapshot, std::string_view text) override;
  models::Result<bool> paste(const platform::Snapshot& snapshot, std::string_view text) override;
  std::optional<std::string> reread(const Watch& watch) override;
};

}  // namespace dictation::target
