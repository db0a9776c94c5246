// The registry's side of the drive pause: the drives the desktop app shows, and the stops and
// resumes it asks for. None of these waits for a turn: they record a reason or a request, and the
// turn's hold or its next tool call acts on it.

#include <algorithm>

#include "agents/registry/registry.hpp"
#include "models/text.hpp"

namespace agents {

namespace {

using drive_pause::DriveView;
using drive_pause::Phase;

inline constexpr std::string_view kStoppedMeEvent =
    "You stopped me, so I stopped using your computer.";
inline constexpr std::string_view kTookOverEvent =
    "You took over, so I stopped using your computer.";

// The first 60 characters of the helper's name, or the assistant's own when it has none.
std::string driver_name(const Agents& agents, const models::AgentTask& task) {
  if (task.helper_id && agents.history()) {
    for (const auto& h : agents.history()->helpers()) {
      if (h.id != *task.helper_id) continue;
      if (models::text::is_blank(h.name)) break;
      size_t end = 0;
      for (size_t chars = 0; end < h.name.size() && chars < drive_pause::kDriveNameChars; ++chars)
        models::text::next_char(h.name, end);
      return h.name.substr(0, end);
    }
  }
  return std::string(drive_pause::kAssistantName);
}

// Not driving any more, with the stop's status line; when that cannot be saved the task is
// cancelled outright, so the stop holds either way.
void stop_marked(TaskRecord& record, std::string_view line) {
  auto saved = record.change([&](models::AgentTask& task) {
    task.driving = false;
    task.push_status(line);
  });
  if (!saved) record.cancel();
}

void take_over(const drive_pause::DrivePause& pause, TaskRecord& record) {
  Cancellation& cancellation = *record.cancellation();
  pause.sync_setting(cancellation);
  cancellation.yield_control("took-over");
}

}  // namespace

std::vector<DriveView> Agents::drives() const {
  std::vector<DriveView> rows;
  for (const auto& listed : list()) {
    auto record = get(listed.id);
    if (!record) continue;
    const models::AgentTask task = (*record)->snapshot();
    if (task.status != models::TaskStatus::Running) continue;
    const auto reason = (*record)->cancellation()->yielded();
    const drive_pause::DrivePause& table = *services().drive_pause;
    const bool resume_asked = table.resume_asked(task.id, task.turn_id);
    const auto hold = table.hold_of(task.id, task.turn_id);

    DriveView row;
    if (hold) {
      if (reason && !table.pausable(*reason)) continue;
      row.phase = resume_asked ? Phase::Waiting : hold->phase;
      row.reason = hold->reason;
      row.since = hold->since;
      row.until = hold->until;
    } else if (task.driving) {
      if (reason && !table.pausable(*reason)) continue;
      if (reason) {
        row.phase = resume_asked ? Phase::Waiting : Phase::Paused;
        row.reason = *reason;
      }
    } else {
      continue;
    }
    row.task_id = task.id;
    row.turn_id = task.turn_id;
    row.helper_id = task.helper_id;
    row.name = driver_name(*this, task);
    rows.push_back(std::move(row));
  }
  std::ranges::stable_sort(rows, {}, &DriveView::task_id);
  return rows;
}

models::Result<bool> Agents::resume_drive(std::string_view id) const {
  auto record = TRY(get(id));
  const models::AgentTask task = record->snapshot();
  const auto reason = record->cancellation()->yielded();
  const bool held = services().drive_pause->held(task.id, task.turn_id);
  if (!reason || task.status != models::TaskStatus::Running ||
      !services().drive_pause->pausable(*reason) || !(held || task.driving)) {
    return false;
  }
  services().drive_pause->ask_resume(task.id, task.turn_id);
  return true;
}

models::Result<bool> Agents::stop_drive(std::string_view id) const {
  auto record = TRY(get(id));
  const models::AgentTask task = record->snapshot();
  const bool held = services().drive_pause->held(task.id, task.turn_id);
  if (task.status != models::TaskStatus::Running || !(held || task.driving)) return false;
  take_over(*services().drive_pause, *record);
  if (task.driving) stop_marked(*record, kStoppedMeEvent);
  return true;
}

size_t Agents::stop_driving() const {
  size_t stopped = 0;
  for (const auto& listed : list()) {
    auto record = get(listed.id);
    if (!record) continue;
    const models::AgentTask task = (*record)->snapshot();
    if (task.driving) {
      take_over(*services().drive_pause, **record);
      stop_marked(**record, kTookOverEvent);
      ++stopped;
    } else if (task.status == models::TaskStatus::Running &&
               services().drive_pause->held(task.id, task.turn_id)) {
      take_over(*services().drive_pause, **record);
      ++stopped;
    }
  }
  return stopped;
}

}  // namespace agents
