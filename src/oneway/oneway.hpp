#pragma once
// The one-way state, shared by the task registry, the turns, the one-way gate and the /oneway
// routes: the user's one-way settings (with the path of oneway.json, none for a state kept in
// memory), the waiting doors, the leases, what was last seen in the Chrome tabs tasks work in,
// and an optional replacement for the native senses. `OneWay` is a handle: copies share one
// state. Each member has its own lock, and no operation here holds two of them at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "oneway/door/confirm.hpp"
#include "oneway/door/doors.hpp"
#include "oneway/lease/leases.hpp"
#include "oneway/page.hpp"
#include "oneway/settings.hpp"
#include "records/task.hpp"

namespace agents {
class Cancellation;
}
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

// A task the registry keeps, as the one-way routes read it: a copy of it and its cancellation.
struct LiveTask {
  models::AgentTask task;
  std::shared_ptr<agents::Cancellation> cancellation;
};

// What the one-way state asks of the task registry, which joins it when it takes the state; until
// then the state knows no task.
struct LiveTasks {
  // The task of that id; none when the registry no longer keeps it.
  std::function<std::optional<LiveTask>(std::string_view id)> find;
  // Copies of every task the registry keeps.
  std::function<std::vector<models::AgentTask>()> list;
};

// How adding a host to the caution list went.
enum class CautionAdded {
  Added,
  AlreadyListed,  // the host or a parent domain was already on the list: nothing changed
  Unsaved,        // on the list from now on, but oneway.json could not be written
};

inline constexpr std::string_view kNowCautioned =
    "{} is now on the caution list: its page has text aimed at AI helpers, so every step there "
    "needs your confirmation.";
inline constexpr std::string_view kCautionedUnsaved =
    "{} is on the caution list until the app restarts: its page has text aimed at AI helpers, so "
    "every step there needs your confirmation. The list could not be saved.";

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
  // covered. When the file cannot be written the host stays listed in memory and the answer is
  // the 503 of the save.
  models::Result<bool> caution(std::string_view host);
  // The same, telling an addition that could not be saved apart from a failure.
  models::Result<CautionAdded> add_caution(std::string_view host);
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
  // Forgets everything about the task: its doors are closed, its leases, plan, declines and
  // pages dropped.
  void end_task(std::string_view task);
  // Forgets the state of tasks the registry no longer holds and ends the until-the-job-ends
  // leases of finished tasks. The registry is asked from a snapshot, never under a lock of
  // this state.
  void prune(const TaskStatusLookup& status_of);

  // Records what a browser result shows of the task's tabs (the tab given, else the result's
  // own); gives the page's host when its text is aimed at AI helpers.
  std::optional<std::string> note_page(std::string_view task, std::optional<uint32_t> tab,
                                       const models::json::Value& result);
  std::optional<std::string> page_host(std::string_view task, uint32_t tab) const;
  std::optional<PageElement> element(std::string_view task, uint32_t tab,
                                     std::string_view ref) const;
  // After a Chrome step: notes the page and, when it addresses AI helpers, puts its host on the
  // caution list, telling the task when the host is new there.
  void after_chrome(const models::AgentTask& task, const ChromeStep& step,
                    const models::json::Value& result, const door::StatusReporter& report);

  // Whether a drive pause holds the task for that turn; the drive-pause module sets the test it
  // keeps. Without one, nothing is held.
  using DriveHeld = std::function<bool(std::string_view task, std::string_view turn)>;
  void set_drive_held(DriveHeld held);
  bool drive_held(std::string_view task, std::string_view turn) const;

  void set_live_tasks(LiveTasks tasks);
  std::optional<LiveTask> live_task(std::string_view id) const;
  std::vector<models::AgentTask> live_tasks() const;

  door::Doors& doors() const;
  lease::Leases& leases() const;

 private:
  struct Inner;
  struct Updated {
    Settings settings;
    bool changed = false;  // the edit changed something, so it was stored
    bool saved = true;     // written to the file (or the state has none)
  };
  // Copies the settings, edits the copy (false: nothing to store), checks it, writes it and
  // adopts it, all under the settings lock, so changes made at once never overwrite each other.
  // With `keep_unsaved` a copy that could not be written is adopted all the same.
  using Edit = std::function<models::Result<bool>(Settings&)>;
  models::Result<Updated> update(const Edit& edit, bool keep_unsaved);
  models::Status write_locked(const Settings& settings);

  std::shared_ptr<Inner> inner_;
};

}  // namespace oneway
