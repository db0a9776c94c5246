#pragma once
// The turn as a tool sees it: the task as the turn began, its helper, the request of this part
// (its prompt, mode and permissions), the task's services, its cancellation, the input list the
// turn sends, what the agents feature lets a tool do with the task record, and the turn's slots,
// where a tool keeps what it carries from one call of the turn to the next.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "artifacts/artifact_files.hpp"
#include "artifacts/artifact_summary.hpp"
#include "helpers/records/helper.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "records/agent_requests.hpp"
#include "records/task.hpp"
#include "tool/task_services.hpp"

namespace agents {
class Cancellation;
}

namespace tool {

// The task record as the agents feature hands it to the tools.
struct TaskRecordCalls {
  // A copy of the task as it is now.
  std::function<models::AgentTask()> snapshot;
  // The change made on a copy and saved whole under the record's save step, or nothing kept:
  // true when saved, false when the task had finished and was left alone; a failed save is the
  // error.
  std::function<models::Result<bool>(const std::function<void(models::AgentTask&)>&)> change;
  // One status line, and one fileChange line, saved; a finished task is left alone.
  std::function<models::Status(std::string_view)> event;
  std::function<models::Status(std::string_view)> file_event;
  // Stores a generated file of the running task with the line that records it, behind the
  // task's cancellation: the new summary, or 409 "Task cancelled." once the task is cancelled.
  std::function<models::Result<artifacts::ArtifactSummary>(const artifacts::WriteArtifact&)>
      write_artifact;
};

// The turn's watch on the user's own mouse and keyboard while it drives the computer, put in the
// slots by the desktop tools. A tool that waits for the user at a door rests it, so the user's
// answer there is not taken for a take-over.
struct TakeOverWatch {
  std::function<void()> rest;
};

// One value of each type, made for one turn and dropped with it.
class Slots {
 public:
  template <class T>
  T* find() const {
    for (const auto& [type, value] : values_) {
      if (type == std::type_index(typeid(T))) return static_cast<T*>(value.get());
    }
    return nullptr;
  }
  // Puts the value in, in place of an earlier one of its type.
  template <class T>
  T& put(std::shared_ptr<T> value) {
    T& kept = *value;
    for (auto& [type, held] : values_) {
      if (type == std::type_index(typeid(T))) {
        held = std::move(value);
        return kept;
      }
    }
    values_.emplace_back(std::type_index(typeid(T)), std::move(value));
    return kept;
  }

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> values_;
};

struct Turn {
  // The task as it was when the turn began.
  const models::AgentTask& task;
  // The task's helper as stored; none when the task has none or it is gone.
  const std::optional<helpers::Helper>& helper;
  const models::StartAgent& request;
  const TaskServices& services;
  const std::shared_ptr<agents::Cancellation>& cancellation;
  const TaskRecordCalls& record;
  std::vector<models::json::Sorted>& input;
  Slots& slots;
};

}  // namespace tool
