#pragma once
// The one-way state, shared by the task registry, the turns, the one-way gate and the /oneway
// routes: the user's one-way settings (with the path of oneway.json, none for a state kept in
// memory), the waiting doors, the leases, and an optional replacement for the native senses.
// `OneWay` is a handle: copies share one state. Each member has its own lock, and no operation
// here holds two of them at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "oneway/door/doors.hpp"
#include "oneway/lease/leases.hpp"
#include "oneway/settings.hpp"
#include "records/task.hpp"

namespace desktop {
class Desktop;
}

namespace oneway::gate {

// The user's input to a task as the one-way state reads it.
struct AccessAnswer {
  std::string task;
  std::optional<std::string> question;  // the task's pending question at the time of the input
  bool ended = false;                   // the task is completed, failed, cancelled or interrupted
  bool answered = false;                // the input answers a question (not a follow-up)
  bool allowed = false;                 // the input is one of the accepted yes-answers
  bool operator==(const AccessAnswer&) const = default;
};

}  // namespace oneway::gate

namespace oneway {

// What pruning asks of the task registry about a task: its status, or none when it is gone.
using TaskStatusLookup = std::function<std::optional<models::TaskStatus>(std::string_view id)>;

class OneWay {
 public:
  // In memory only, with the default settings.
  OneWay();
  OneWay(Settings settings, std::optional<std::filesystem::path> path);
  // Reads oneway.json in the data folder; a missing, oversized, unreadable or invalid file gives
  // the defaults. Never fails; the next change writes the file.
  static OneWay open(const std::filesystem::path& data_dir);

  Settings settings() const;
  uint32_t lease_minutes() const;
  // Checks, writes (when the state has a file) and adopts the settings; on any failure the
  // settings in memory stay as they were.
  models::Result<Settings> store(const Settings& settings);
  models::Result<Settings> change(const api::SettingsChange& change);
  // Adds a host to the caution list (the oldest entry goes at 200); false when it is already
  // covered.
  models::Result<bool> caution(std::string_view host);
  // The host or one of its parent domains is on the caution list.
  bool cautioned(std::string_view host) const;

  // The senses a door of a task reads: the replacement when one is set, else the native senses
  // over the given desktop (none for connected apps and tool servers).
  std::shared_ptr<door::Senses> senses_for(std::shared_ptr<desktop::Desktop> desktop) const;
  void set_senses(std::shared_ptr<door::Senses> senses);

  gate::AccessAnswer answer_of(const models::AgentTask& task, bool answered,
                               std::string_view input) const;
  // Grants or declines the planned access the answer is about, or clears the task's declines for
  // a follow-up; 503 when a lease id cannot be drawn.
  models::Status apply_answer(const gate::AccessAnswer& answer);
  // Forgets everything about the task: its doors are closed, its leases and plan dropped.
  void end_task(std::string_view task);
  // Forgets the state of tasks the registry no longer holds and ends the until-the-job-ends
  // leases of finished tasks.
  void prune(const TaskStatusLookup& status_of);

  // Whether a drive pause holds the task for that turn; the drive-pause module sets the test it
  // keeps. Without one, nothing is held.
  using DriveHeld = std::function<bool(std::string_view task, std::string_view turn)>;
  void set_drive_held(DriveHeld held);
  bool drive_held(std::string_view task, std::string_view turn) const;

  door::Doors& doors() const;
  lease::Leases& leases() const;

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

}  // namespace oneway
