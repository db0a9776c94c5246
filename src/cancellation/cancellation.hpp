#pragma once
// A task's cancellation and take-over record, shared between the task's runner and the desktop
// operations that act for it. It sits below the features, as the desktop, the one-way doors and
// the agent tasks all hold it; it keeps the task registry's namespace, whose tasks it belongs to.
//
// Four things live here: the cancellation (a stop source: read without a lock, waited on through
// its token), the take-over reason (the first sign that the user reached for the mouse or
// keyboard), the time the task spent waiting for the user (which its time limit gives back), and
// the gate, held around each posting of input events, each accessibility change and each saved
// file of the task. `cancel` takes the gate too, so it waits for a step in progress and no event
// or file of the task follows its return.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace agents {

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Whether the task has been cancelled.
  bool is_cancelled() const { return stop_.stop_requested(); }

  // Requests the stop under the gate, which wakes everyone waiting on `cancelled`. Calling it
  // again changes nothing.
  void cancel();
  // Success until the task is cancelled, then 409 "Task cancelled.".
  models::Status check() const;

  // Stops once the task is cancelled: wait on it (a condition variable with this token, a stop
  // callback) or hand it to a tool run so a cancel kills the tool.
  std::stop_token cancelled() const { return stop_.get_token(); }

  // The recorded take-over reason word, if any.
  std::optional<std::string> yielded() const;

  // Records a take-over reason ("mouse", "scroll", "click", "keyboard", "escape", ...). The first
  // reason stays, except that while pausing on the user's input is on, a recorded reason of the
  // hands ("scroll", "mouse", "click", "keyboard") gives way to a later reason of another kind.
  void yield_control(std::string_view reason);
  // Whether the task may go on after a take-over: true when no reason is recorded, or when the
  // recorded reason is one of the hands and pausing on the user's input is on (the reason is then
  // cleared). A stronger reason stays, and the task may not go on.
  bool resume_control();

  // Adds to the time counted as spent waiting for the user (saturating), and reads it.
  void add_waited(std::chrono::nanoseconds waited);
  std::chrono::nanoseconds waited() const;

  // Whether the drive pause currently pauses on the user's input (set by the task's runner).
  void set_pause_on_input(bool on) { pause_on_input_.store(on); }

  // Held around each posting of input events, each accessibility change and each saved file of
  // the task; `action_lock` is the same lock under the name the desktop steps use.
  std::mutex& gate() { return action_lock_; }
  std::mutex& action_lock() { return action_lock_; }

 private:
  mutable std::mutex waited_mu_;
  std::chrono::nanoseconds waited_{0};
  std::atomic<bool> pause_on_input_{false};
  std::stop_source stop_;
  mutable std::mutex reason_mu_;
  std::optional<std::string> reason_;
  std::mutex action_lock_;
};

}  // namespace agents
