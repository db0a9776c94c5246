#pragma once
// A task's cancellation and take-over record, shared between the task's runner and the desktop
// operations that act for it.
//
// Three things live here: the cancellation (a stop source: read without a lock, waited on through
// its token), the take-over reason (the first sign that the user reached for the mouse or
// keyboard), and the action lock, held around each posting of input events and each
// accessibility change. `cancel` takes the action lock too, so it waits for a posting in progress
// and no event of the task follows its return.

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace agents {

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Whether the task has been cancelled.
  bool is_cancelled() const { return stop_.stop_requested(); }

  // Requests the stop under the action lock, which wakes everyone waiting on `cancelled`.
  void cancel();

  // Stops once the task is cancelled: wait on it (a condition variable with this token, a stop
  // callback) or hand it to a tool run so a cancel kills the tool.
  std::stop_token cancelled() const { return stop_.get_token(); }

  // The recorded take-over reason word, if any.
  std::optional<std::string> yielded() const;

  // Records a take-over reason ("mouse", "scroll", "click", "keyboard", "escape", ...). The first
  // reason stays, except that while pausing on the user's input is on, a recorded reason of the
  // hands ("scroll", "mouse", "click", "keyboard") gives way to a later reason of another kind.
  void yield_control(std::string_view reason);

  // Whether the drive pause currently pauses on the user's input (set by the task's runner).
  void set_pause_on_input(bool on) { pause_on_input_.store(on); }

  // Held around each posting of input events or each accessibility change of the task.
  std::mutex& action_lock() { return action_lock_; }

 private:
  std::atomic<bool> pause_on_input_{false};
  std::stop_source stop_;
  mutable std::mutex reason_mu_;
  std::optional<std::string> reason_;
  std::mutex action_lock_;
};

}  // namespace agents
