#pragma once
// The drive pause: when the user touches the mouse or keyboard while a task drives, the task pauses
// in a hold instead of ending, until the user asks it to resume and their hands are off. This
// header holds the pause's service (the pause-on-input setting and the table of holds, one of each
// per runtime), the operations on it and the texts the pause adds to the task and to the model's
// input.
//
// The table's mutex is held only for the map operations of one call, never while anything waits,
// and never while a task record's or a cancellation's lock is held.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agents/task/task_record.hpp"
#include "cancellation/cancellation.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace agents::drive_pause {

// "mouse", "click", "scroll" or "keyboard": the user's hands, as opposed to Escape or a stop.
bool is_input_reason(std::string_view reason);

inline constexpr size_t kMapBound = 64;
inline constexpr uint64_t kLongestHoldMs = 600'000;

inline constexpr std::string_view kSlotEvent = "Waiting for the desktop control slot.";
inline constexpr std::string_view kResumingEvent =
    "Resuming once your hands are off the mouse and keyboard.";
inline constexpr std::string_view kPausedOutput =
    "Not done: the user stepped in before this step, so you are paused. You will be told when "
    "they resume; then capture a fresh screen before acting.";

enum class Phase { Driving, Paused, Waiting };

constexpr models::json::EnumTable<Phase, 3> spellings(Phase) {
  return {{{Phase::Driving, "driving"}, {Phase::Paused, "paused"}, {Phase::Waiting, "waiting"}}};
}

struct Hold {
  std::string turn_id;
  std::string reason;
  uint64_t since = 0;
  uint64_t until = 0;
  Phase phase = Phase::Paused;
  bool operator==(const Hold&) const = default;
};

// One drive as the desktop app's notch shows it.
struct DriveView {
  std::string task_id;
  std::string turn_id;
  std::optional<std::string> helper_id;
  std::string name;
  Phase phase = Phase::Driving;
  std::optional<std::string> reason;
  std::optional<uint64_t> since;
  std::optional<uint64_t> until;
  bool operator==(const DriveView&) const = default;
};

constexpr auto fields(models::json::Of<DriveView>) {
  namespace json = models::json;
  using R = DriveView;
  std::tuple members{
      json::required("taskId", &R::task_id),     json::required("turnId", &R::turn_id),
      json::optional("helperId", &R::helper_id), json::required("name", &R::name),
      json::required("phase", &R::phase),        json::optional("reason", &R::reason),
      json::optional("since", &R::since),        json::optional("until", &R::until),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

inline constexpr std::string_view kAssistantName = "Tarvik";
inline constexpr size_t kDriveNameChars = 60;

// A task id in a drive route's path: 1 to 100 ASCII letters, digits, "-" and "_".
bool valid_id(std::string_view id);

// The runtime's drive pause: the pause-on-input setting and the table of holds, resume requests
// and typing notes, each keyed by task id. Each map is emptied whole before an insert once it holds
// 64 entries, a bound against entries left behind. The composition root makes one and hands it to
// the routes and to the task registry; a test makes its own.
class DrivePause {
 public:
  // On when the pause is made, so at every start of the runtime; changed only by
  // POST /desktop/drive/settings.
  bool pause_on_input() const { return pause_on_input_.load(std::memory_order_seq_cst); }
  void set_pause_on_input(bool on) { pause_on_input_.store(on, std::memory_order_seq_cst); }
  // Hands the current setting to the task's cancellation record before it judges a reason.
  void sync_setting(Cancellation& cancellation) const {
    cancellation.set_pause_on_input(pause_on_input());
  }
  // Whether a take-over with this reason pauses the task (the setting on and an input reason).
  bool pausable(std::string_view reason) const;

  bool held(std::string_view task_id, std::string_view turn_id) const;
  // The task's hold when it belongs to that turn.
  std::optional<Hold> hold_of(std::string_view task_id, std::string_view turn_id) const;
  // Whether a resume was asked for the task in that turn and not yet taken.
  bool resume_asked(std::string_view task_id, std::string_view turn_id) const;
  void put_hold(const std::string& task_id, Hold hold);
  void set_phase(std::string_view task_id, Phase phase);
  // Records a resume for the task's turn, replacing an earlier one.
  void ask_resume(const std::string& task_id, std::string turn_id);
  bool take_resume(std::string_view task_id, std::string_view turn_id);
  void note_typing(const std::string& task_id, std::string turn_id, std::string note);
  std::optional<std::string> typing_note(std::string_view task_id, std::string_view turn_id) const;
  // Removes the task from all three maps.
  void close(std::string_view task_id);

  // After a desktop action failed with this error: whether the user's hands interrupted it (the
  // turn then answers the call with `interrupted_output` and pauses at its next step). The message
  // of a typing the take-over cut short (a taken-over error marked as a stopped typing) is kept as
  // the task's typing note for this turn.
  bool interrupted(const TaskRecord& record, const models::AppError& error);

  size_t holds_size() const;
  size_t resumes_size() const;
  size_t typing_size() const;

 private:
  std::atomic<bool> pause_on_input_{true};
  mutable std::mutex mu_;
  std::map<std::string, Hold, std::less<>> holds_;
  std::map<std::string, std::string, std::less<>> resumes_;
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> typing_;
};

// Removes the task's entries from the pause's table when it goes away, so every way out of a hold
// cleans up after it. Movable; a moved-from guard removes nothing.
class Closing {
 public:
  Closing(std::shared_ptr<DrivePause> pause, std::string task_id)
      : pause_(std::move(pause)), task_id_(std::move(task_id)) {}
  Closing(Closing&& other) noexcept
      : pause_(std::move(other.pause_)), task_id_(std::exchange(other.task_id_, std::nullopt)) {}
  Closing& operator=(Closing&& other) noexcept;
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;
  ~Closing() { release(); }
  void release();

 private:
  std::shared_ptr<DrivePause> pause_;
  std::optional<std::string> task_id_;
};

// The interrupted typing's stop again (409, its message, marked as a stopped typing), or
// "Task cancelled." when there is no note.
models::AppError typing_error(const std::optional<std::string>& note);
// The developer note that hands control back to the model after a hold.
std::string resume_note(std::string_view reason);
// The answer of a hold that lasted its longest time, in whole seconds.
std::string timed_out(uint64_t seconds, const std::optional<std::string>& note);
// The output of a desktop call the user interrupted, around the action's error message.
std::string interrupted_output(std::string_view message);

}  // namespace agents::drive_pause
