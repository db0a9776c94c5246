/*
 * Blocks a driving turn after a take-over until it may go on or has to end. The hold is entered in
 * the pause's table and then polled every 30 ms: stops and the time limit are judged first, then a
 * resume request, then whether the hands are at rest. The request reaches the loop through that
 * same table. A guard clears the task's entries when the hold ends, except on a resume, where the
 * guard passes to the caller.
 */
#include "agents/drive_pause/hold.hpp"

#include <algorithm>
#include <cmath>

#include "agents/drive_pause/takeover.hpp"

namespace agents::drive_pause {

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

bool moved(const desktop::ScreenPoint& a, const desktop::ScreenPoint& b) {
  return std::hypot(a.x - b.x, a.y - b.y) > kRestPoints;
}

}  // namespace

// Distance is measured from the noted place, not from the last pass: a pointer creeping 4 points
// and then 4 more is 8 away on the second step, which restarts the 800 ms.
bool settled(Rest& rest, desktop::Desktop* desktop, Steady::time_point now) {
  if (desktop) {
    if (auto p = desktop->pointer(); p && (!rest.pointer || moved(*rest.pointer, *p))) {
      rest.pointer = p;
      rest.since = now;
    }
  }
  if (now - rest.since < kHandsStill) return false;
  // Keyboard input leaves the pointer still, so idle time is asked too; without a reading the
  // resting pointer alone decides.
  const auto idle = desktop ? desktop->input_idle() : std::nullopt;
  return !idle || *idle >= kHandsStill;
}

std::optional<CallDecision> before_call(const DrivePause& pause, Cancellation& cancellation) {
  auto reason = cancellation.yielded();
  if (!reason) return std::nullopt;
  if (pause.pausable(*reason)) return CallPaused{};
  return CallStopped{std::move(*reason)};
}

models::Result<HoldEnd> hold(const std::shared_ptr<DrivePause>& pause, TaskRecord& record,
                             desktop::Desktop* desktop, std::string reason,
                             Steady::time_point deadline, const models::Clock& clock) {
  Cancellation& cancellation = *record.cancellation();
  const models::AgentTask task = record.snapshot();
  // Made before the table entry, so a failed status save below also removes the hold.
  Closing closing(pause, task.id);
  const auto note = pause->typing_note(task.id, task.turn_id);
  const auto stop = [&](std::string why) -> HoldEnd {
    return Stopped{std::move(why), typing_error(note)};
  };
  if (!pause->pausable(reason)) return stop(std::move(reason));

  const auto now = clock.now();
  Steady::duration left = deadline > now ? deadline - now : Steady::duration::zero();
  // A deadline 50 s away leaves 5 s of hold; one 46 s away leaves 1 s, under the 1.6 s minimum,
  // and stops at once.
  left = std::max(left - std::chrono::duration_cast<Steady::duration>(kHoldMargin),
                  Steady::duration::zero());
  const auto longest = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                std::chrono::milliseconds(kLongestHoldMs));
  if (longest < kShortestHold) return stop(std::move(reason));

  const auto began = clock.now();
  const uint64_t since = clock.wall_ms();
  pause->put_hold(
      task.id, Hold{task.turn_id, reason, since,
                    saturating_add(since, static_cast<uint64_t>(longest.count())), Phase::Paused});
  TRY_STATUS(note_pause(record, reason));

  std::optional<Rest> rest;
  for (;;) {
    if (!clock.sleep_for(kHoldPass, cancellation.cancelled())) {
      return std::unexpected(models::AppError::cancelled());
    }
    // The setting may change during the hold: once it is off, the recorded input reason no longer
    // pauses and the next line stops the turn.
    pause->sync_setting(cancellation);
    if (auto r = cancellation.yielded(); r && !pause->pausable(*r)) return stop(std::move(*r));
    if (desktop && desktop->escape_held()) return stop("escape");
    const auto at = clock.now();
    if (at - began >= longest) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(longest).count();
      return TimedOut{timed_out(static_cast<uint64_t>(seconds), note)};
    }
    if (!rest) {
      if (pause->take_resume(task.id, task.turn_id)) {
        pause->set_phase(task.id, Phase::Waiting);
        TRY_STATUS(record.event(kResumingEvent));
        // The rest starts now, so at least 800 ms pass after the request before control returns.
        rest = Rest{desktop ? desktop->pointer() : std::nullopt, clock.now()};
      }
      continue;
    }
    if (!settled(*rest, desktop, at)) continue;
    if (cancellation.resume_control()) {
      cancellation.add_waited(clock.now() - began);
      return Resumed{std::move(reason), std::move(closing)};
    }
    // Control could not be taken back, so the turn stops with the reason now recorded, or
    // "took-over" when there is none.
    return stop(cancellation.yielded().value_or("took-over"));
  }
}

}  // namespace agents::drive_pause
