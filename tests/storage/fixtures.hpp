#pragma once
// Valid records for the task-history tests, and a data folder with its `tasks.json`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "records/task.hpp"
#include "storage/history_store.hpp"
#include "support/helper_records.hpp"
#include "support/temp_dir.hpp"

// Readable failure output for the records the tests compare.
namespace models {
inline void PrintTo(const AppError& e, std::ostream* os) {
  *os << e.status << " \"" << e.message << "\"";
}
inline void PrintTo(const AgentTask& t, std::ostream* os) {
  *os << json::dump(t.to_json()).substr(0, 600);
}
}  // namespace models
namespace artifacts {
inline void PrintTo(const ArtifactSummary& s, std::ostream* os) {
  *os << models::json::dump(s.to_json());
}
}  // namespace artifacts

namespace storage_fixtures {

using models::AgentTask;
using models::TaskStatus;

inline constexpr uint64_t kBaseTime = 1'700'000'000'000;

// A task that passes the storage check: a user turn, and for waiting and finished tasks the
// assistant turn that asked or answered.
inline AgentTask make_task(TaskStatus status, uint64_t updated_at = kBaseTime,
                           std::optional<std::string> helper_id = std::nullopt) {
  AgentTask t;
  t.id = models::new_uuid();
  t.turn_id = models::new_uuid();
  t.status = status;
  t.prompt = "Summarise the three newest messages in my inbox.";
  t.mode = models::TaskMode::Chat;
  t.model = "gpt-6-luna";
  t.created_at = updated_at;
  t.updated_at = updated_at;
  t.revision = 1;
  t.allow_control = false;
  t.allow_screen = true;
  t.helper_id = std::move(helper_id);
  t.push_turn(models::Role::User, t.prompt, std::nullopt, std::nullopt, updated_at);
  t.push_status("Started.", updated_at);
  if (status == TaskStatus::Waiting) {
    t.push_turn(models::Role::Assistant, "Which inbox do you mean?", std::nullopt, std::nullopt,
                updated_at);
    models::PendingQuestion q;
    q.id = models::new_uuid();
    q.turn_id = t.turn_id;
    q.prompt = "Which inbox do you mean?";
    t.pending_question = q;
  } else if (models::is_finished(status)) {
    if (status == TaskStatus::Completed)
      t.result = "Here is the summary.";
    else
      t.error = "The model service could not be reached.";
    t.finish_message(updated_at);
  }
  return t;
}

using testing_support::stored_helper;

inline helpers::HelperInterview make_interview(
    helpers::InterviewStatus status = helpers::InterviewStatus::waiting,
    uint64_t updated_at = kBaseTime, std::optional<std::string> helper_id = std::nullopt) {
  helpers::HelperInterview i;
  i.id = models::new_uuid();
  i.status = status;
  i.revision = 1;
  i.created_at = updated_at;
  i.updated_at = updated_at;
  if (status == helpers::InterviewStatus::waiting) {
    i.messages = {{"assistant", "What should this helper do?"}};
    i.question = "What should this helper do?";
  } else {
    i.messages = {{"assistant", "What should it do?"},
                  {"user", "Letters."},
                  {"assistant", "For whom?"},
                  {"user", "My clients."}};
    i.answered_count = 2;
    if (status == helpers::InterviewStatus::completed)
      i.helper_id = helper_id ? *helper_id : models::new_uuid();
  }
  return i;
}

inline artifacts::ArtifactSummary make_summary(const AgentTask& task, std::string_view text,
                                               std::string name = "notes.txt") {
  artifacts::ArtifactSummary s;
  s.id = models::new_uuid();
  s.helper_id = task.helper_id.value_or("");
  s.task_id = task.id;
  s.turn_id = task.turn_id;
  s.name = std::move(name);
  s.media_type = artifacts::media_type(s.name).value_or("text/plain");
  s.byte_length = text.size();
  s.created_at = kBaseTime;
  return s;
}

inline std::string dump(const models::json::Value& v) {
  return models::json::dump(v);
}

// A data folder, with helpers to write a history file and open the store on it.
class StoreTest : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path file() const { return data() / "tasks.json"; }

  void write_history(std::string_view bytes) {
    std::filesystem::create_directories(data());
    testing_support::write_file(file(), bytes);
  }
  void write_history(const storage::History& history) {
    auto bytes = storage::serialize(history);
    ASSERT_TRUE(bytes);
    write_history(*bytes);
  }
  std::string read_history() const { return testing_support::read_file(file()); }

  std::shared_ptr<storage::HistoryStore> open_store() {
    auto opened = storage::HistoryStore::open(data());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return opened ? *opened : nullptr;
  }

  testing_support::TempDir dir_;
};

}  // namespace storage_fixtures
