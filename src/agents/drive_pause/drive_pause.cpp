#include "agents/drive_pause/drive_pause.hpp"

#include <array>

#include "models/text.hpp"

namespace agents::drive_pause {

namespace {

template <class Map>
void make_room(Map& map) {
  if (map.size() >= kMapBound) map.clear();
}

}  // namespace

bool is_input_reason(std::string_view reason) {
  constexpr std::array<std::string_view, 4> kInput = {"mouse", "click", "scroll", "keyboard"};
  for (auto r : kInput)
    if (r == reason) return true;
  return false;
}

bool DrivePause::pausable(std::string_view reason) const {
  return pause_on_input() && is_input_reason(reason);
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (unsigned char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool DrivePause::held(std::string_view task_id, std::string_view turn_id) const {
  return hold_of(task_id, turn_id).has_value();
}

std::optional<Hold> DrivePause::hold_of(std::string_view task_id, std::string_view turn_id) const {
  std::lock_guard lock(mu_);
  auto it = holds_.find(task_id);
  if (it == holds_.end() || it->second.turn_id != turn_id) return std::nullopt;
  return it->second;
}

bool DrivePause::resume_asked(std::string_view task_id, std::string_view turn_id) const {
  std::lock_guard lock(mu_);
  auto it = resumes_.find(task_id);
  return it != resumes_.end() && it->second == turn_id;
}

void DrivePause::put_hold(const std::string& task_id, Hold hold) {
  std::lock_guard lock(mu_);
  make_room(holds_);
  holds_.insert_or_assign(task_id, std::move(hold));
}

void DrivePause::set_phase(std::string_view task_id, Phase phase) {
  std::lock_guard lock(mu_);
  if (auto it = holds_.find(task_id); it != holds_.end()) it->second.phase = phase;
}

void DrivePause::ask_resume(const std::string& task_id, std::string turn_id) {
  std::lock_guard lock(mu_);
  make_room(resumes_);
  resumes_.insert_or_assign(task_id, std::move(turn_id));
}

bool DrivePause::take_resume(std::string_view task_id, std::string_view turn_id) {
  std::lock_guard lock(mu_);
  auto it = resumes_.find(task_id);
  if (it == resumes_.end() || it->second != turn_id) return false;
  resumes_.erase(it);
  return true;
}

void DrivePause::note_typing(const std::string& task_id, std::string turn_id, std::string note) {
  std::lock_guard lock(mu_);
  make_room(typing_);
  typing_.insert_or_assign(task_id, std::pair{std::move(turn_id), std::move(note)});
}

std::optional<std::string> DrivePause::typing_note(std::string_view task_id,
                                                   std::string_view turn_id) const {
  std::lock_guard lock(mu_);
  auto it = typing_.find(task_id);
  if (it == typing_.end() || it->second.first != turn_id) return std::nullopt;
  return it->second.second;
}

void DrivePause::close(std::string_view task_id) {
  std::lock_guard lock(mu_);
  if (auto it = holds_.find(task_id); it != holds_.end()) holds_.erase(it);
  if (auto it = resumes_.find(task_id); it != resumes_.end()) resumes_.erase(it);
  if (auto it = typing_.find(task_id); it != typing_.end()) typing_.erase(it);
}

size_t DrivePause::holds_size() const {
  std::lock_guard lock(mu_);
  return holds_.size();
}
size_t DrivePause::resumes_size() const {
  std::lock_guard lock(mu_);
  return resumes_.size();
}
size_t DrivePause::typing_size() const {
  std::lock_guard lock(mu_);
  return typing_.size();
}

Closing& Closing::operator=(Closing&& other) noexcept {
  if (this != &other) {
    release();
    pause_ = std::move(other.pause_);
    task_id_ = std::exchange(other.task_id_, std::nullopt);
  }
  return *this;
}

void Closing::release() {
  if (task_id_ && pause_) pause_->close(*task_id_);
  task_id_.reset();
}

models::AppError typing_error(const std::optional<std::string>& note) {
  if (!note) return models::AppError::cancelled();
  // Only a stopped typing leaves a note, so the error is that typing's stop again.
  models::AppError error = models::AppError::taken_over(*note);
  error.typing_stopped = true;
  return error;
}

std::string resume_note(std::string_view reason) {
  std::string_view how = " by moving the mouse";
  if (reason == "keyboard") {
    how = " by typing";
  } else if (reason == "scroll") {
    how = " by scrolling";
  } else if (reason == "click") {
    how = " with a click";
  }
  return "The user paused you" + std::string(how) +
         " and has now handed control back. They may have changed what is on screen while you "
         "were paused. Capture a fresh screen before any action, check what is already done, and "
         "do not redo finished steps.";
}

std::string timed_out(uint64_t seconds, const std::optional<std::string>& note) {
  const uint64_t minutes = seconds / 60 >= 2 ? seconds / 60 : 1;
  std::string text = "You had the mouse for " + std::to_string(minutes) + " minute" +
                     (seconds >= 120 ? "s" : "") + ", so I stopped using your computer.";
  if (note) text += " " + *note;
  return text + " Tell me when you'd like me to continue.";
}

std::string interrupted_output(std::string_view message) {
  return "Stopped part-way: " + std::string(models::text::trim(message)) +
         " The user stepped in, so you are paused. You will be told when they resume; then "
         "capture a fresh screen and check what is already there before going on.";
}

bool DrivePause::interrupted(const TaskRecord& record, const models::AppError& error) {
  const auto reason = record.cancellation()->yielded();
  if (!reason || !pausable(*reason)) return false;
  // Of the work a take-over cut short, only an interrupted typing leaves a note.
  if (error.code == models::ErrorCode::taken_over && error.typing_stopped) {
    // The snapshot takes and releases the task's mutex before the table's is taken.
    const models::AgentTask task = record.snapshot();
    note_typing(task.id, task.turn_id, error.message);
  }
  return true;
}

}  // namespace agents::drive_pause
