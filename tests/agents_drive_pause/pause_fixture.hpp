/*
 * Supplies a fake Desktop and a gtest fixture that holds one running task. A test writes the
 * fake's fields, and the code under test reads them back through the overridden methods, which
 * lock the same mutex. The fixture saves its task in a history under a temporary directory before
 * it builds the record over that history, so a test starts from a task that is already stored. The
 * small accessors read a snapshot of the record, not the task that SetUp built.
 */
#pragma once
// What the drive pause tests share: a desktop whose senses the test sets, a task record over a
// temporary history with a drive pause of its own, and a hold clock the test drives.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/drive_pause/hold.hpp"
#include "agents/task/task_record.hpp"
#include "models/ids.hpp"
#include "storage/history_store.hpp"
#include "support/temp_dir.hpp"

namespace drive_pause_test {

using namespace std::chrono_literals;

// The senses a hold reads, as the test sets them; nothing else of the desktop is used.
class FakeDesktop : public desktop::Desktop {
 public:
  // Guards the fields below. The overrides that use them lock it, so a test that changes a field
  // while another thread may be reading must lock it too. It is not recursive: release it before
  // running watch_callback if that callback reads a sense, or the thread deadlocks on itself.
  std::mutex mu;
  std::optional<desktop::ScreenPoint> point;
  std::optional<std::chrono::duration<double>> idle;
  bool escape = false;
  desktop::UserInputCallback watch_callback;
  int watches = 0;

  std::future<models::Result<desktop::Capture>> capture(desktop::CancellationRef) override {
    // A default future has no shared state: valid() is false and there is no result to wait for.
    return {};
  }
  models::Status perform(const desktop::DesktopAction&, const desktop::Geometry&,
                         const desktop::CancellationRef&) override {
    return {};
  }
  std::optional<desktop::ScreenPoint> pointer() override {
    std::lock_guard lock(mu);
    return point;
  }
  std::vector<desktop::platform::Display> displays() override { return {}; }
  std::future<models::Result<desktop::Capture>> capture_display(desktop::CancellationRef,
                                                                uint32_t) override {
    return {};
  }
  models::Result<std::string> perform_background(const desktop::BackgroundAction&,
                                                 const desktop::Geometry&,
                                                 const desktop::CancellationRef&) override {
    return std::string();
  }
  std::optional<desktop::platform::WatchHandle> watch_user_input(
      desktop::UserInputCallback callback) override {
    std::lock_guard lock(mu);
    watch_callback = std::move(callback);
    ++watches;
    // The jthread runs nothing, so input reaches the callback only when a test calls
    // watch_callback itself.
    return desktop::platform::WatchHandle(std::jthread());
  }
  std::optional<desktop::Target> target_at(const desktop::Geometry&, double, double) override {
    return std::nullopt;
  }
  std::optional<std::string> frontmost_app() override { return std::nullopt; }
  std::optional<std::chrono::duration<double>> input_idle() override {
    std::lock_guard lock(mu);
    return idle;
  }
  bool escape_held() override {
    std::lock_guard lock(mu);
    return escape;
  }
  std::future<desktop::VeilResult> veil(desktop::Capture, std::optional<bool>,
                                        std::vector<std::string>) override {
    return {};
  }
};

class RecordFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    // A failed ASSERT returns from SetUp with the later pointers still null; gtest then skips the
    // test body, so nothing runs on them.
    ASSERT_TRUE(opened);
    history = *opened;
    models::AgentTask task;
    task.id = models::new_uuid();
    task.turn_id = models::new_uuid();
    task.status = models::TaskStatus::Running;
    task.prompt = "Fill in the form.";
    task.mode = models::TaskMode::Agent;
    task.model = "m";
    task.created_at = task.updated_at = models::now_ms();
    task.revision = 1;
    task.driving = true;
    task.allow_control = task.allow_screen = true;
    task.push_turn(models::Role::User, task.prompt);
    ASSERT_TRUE(history->update(task));
    record = std::make_shared<agents::TaskRecord>(task, history);
    pause = std::make_shared<agents::drive_pause::DrivePause>();
  }

 public:
  std::string id() const { return record->snapshot().id; }
  std::string turn() const { return record->snapshot().turn_id; }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : record->snapshot().events) out.push_back(e.message);
    return out;
  }

  // Declared before the others so that it is destroyed after them: members go in reverse order,
  // and the history keeps its data under this directory.
  testing_support::TempDir dir;
  std::shared_ptr<storage::HistoryStore> history;
  std::shared_ptr<agents::TaskRecord> record;
  std::shared_ptr<agents::drive_pause::DrivePause> pause;
};

}  // namespace drive_pause_test
