#include "storage/task_check.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace {

using models::AgentTask;
using models::Role;
using models::TaskStatus;
using storage_fixtures::make_summary;
using storage_fixtures::make_task;

const std::string kSave = storage::save_failed().message;
const std::string kLimits = storage::limits_exceeded().message;
const std::string kQuestion = "The clarification question is invalid.";
const std::string kSummary = "The generated file record is invalid.";

models::ConversationMessage turn(Role role, std::string text) {
  return {models::new_uuid(), role, std::move(text), storage_fixtures::kBaseTime, {}, {}};
}

AgentTask with_helper(TaskStatus status) {
  return make_task(status, storage_fixtures::kBaseTime, models::new_uuid());
}

void add_files(AgentTask& t, size_t n) {
  for (size_t i = 0; i < n; ++i) t.artifacts.push_back(make_summary(t, "hello"));
}

struct Case {
  const char* name;
  TaskStatus status;
  bool helper;
  std::function<void(AgentTask&)> change;
  std::string error;  // empty: passes
};

class CheckTask : public ::testing::TestWithParam<Case> {};

TEST_P(CheckTask, GivesTheFirstFailingRule) {
  const Case& c = GetParam();
  AgentTask t = c.helper ? with_helper(c.status) : make_task(c.status);
  c.change(t);
  auto checked = storage::check_task(t);
  if (c.error.empty()) {
    EXPECT_TRUE(checked) << checked.error().message;
    return;
  }
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, c.error);
  EXPECT_EQ(checked.error().status, c.error == kQuestion || c.error == kSummary ? 400 : 503);
}

auto nothing = [](AgentTask&) {};

INSTANTIATE_TEST_SUITE_P(
    Rules, CheckTask,
    ::testing::Values(
        Case{"queued", TaskStatus::Queued, false, nothing, ""},
        Case{"running", TaskStatus::Running, true, nothing, ""},
        Case{"waiting", TaskStatus::Waiting, false, nothing, ""},
        Case{"completed", TaskStatus::Completed, false, nothing, ""},
        Case{"failed", TaskStatus::Failed, false, nothing, ""},
        Case{"cancelled", TaskStatus::Cancelled, true, nothing, ""},
        Case{"interrupted", TaskStatus::Interrupted, false, nothing, ""},
        // Generated files.
        Case{"files32", TaskStatus::Running, true, [](AgentTask& t) { add_files(t, 32); }, ""},
        Case{"files33", TaskStatus::Running, true, [](AgentTask& t) { add_files(t, 33); }, kSave},
        Case{"fileWithoutHelper", TaskStatus::Running, false,
             [](AgentTask& t) {
               t.helper_id = models::new_uuid();
               add_files(t, 1);
               t.helper_id.reset();
             },
             kSave},
        Case{"badFileWithoutHelper", TaskStatus::Running, false,
             [](AgentTask& t) {
               t.helper_id = models::new_uuid();
               add_files(t, 1);
               t.helper_id.reset();
               t.artifacts[0].media_type = "text/html";
             },
             kSummary},
        Case{"fileOfAnotherTask", TaskStatus::Running, true,
             [](AgentTask& t) {
               add_files(t, 1);
               t.artifacts[0].task_id = models::new_uuid();
             },
             kSave},
        Case{"fileOfAnotherHelper", TaskStatus::Running, true,
             [](AgentTask& t) {
               add_files(t, 1);
               t.artifacts[0].helper_id = models::new_uuid();
             },
             kSave},
        Case{"fileTwice", TaskStatus::Running, true,
             [](AgentTask& t) {
               add_files(t, 1);
               t.artifacts.push_back(t.artifacts[0]);
             },
             kSave},
        Case{"badFile", TaskStatus::Running, true,
             [](AgentTask& t) {
               add_files(t, 1);
               t.artifacts[0].created_at = 0;
             },
             kSummary},
        // Streamed answer.
        Case{"liveWhileRunning", TaskStatus::Running, false,
             [](AgentTask& t) {
               t.live_response = models::LiveResponse{std::string(65'536, 'a'), std::string(8'192, 'b')};
             },
             ""},
        Case{"liveWhenCompleted", TaskStatus::Completed, false,
             [](AgentTask& t) { t.live_response = models::LiveResponse{"partial", ""}; }, kSave},
        Case{"liveTextTooLong", TaskStatus::Running, false,
             [](AgentTask& t) { t.live_response = models::LiveResponse{std::string(65'537, 'a'), ""}; },
             kSave},
        Case{"liveSummaryTooLong", TaskStatus::Running, false,
             [](AgentTask& t) { t.live_response = models::LiveResponse{"", std::string(8'193, 'a')}; },
             kSave},
        // Waiting question.
        Case{"waitingWithoutQuestion", TaskStatus::Waiting, false,
             [](AgentTask& t) { t.pending_question.reset(); }, kSave},
        Case{"runningWithQuestion", TaskStatus::Waiting, false,
             [](AgentTask& t) { t.status = TaskStatus::Running; }, kSave},
        Case{"questionOfAnotherTurn", TaskStatus::Waiting, false,
             [](AgentTask& t) { t.pending_question->turn_id = models::new_uuid(); }, kSave},
        Case{"questionAfterUserTurn", TaskStatus::Waiting, false,
             [](AgentTask& t) { t.turns.push_back(turn(Role::User, "more")); }, kSave},
        Case{"questionWithResult", TaskStatus::Waiting, false,
             [](AgentTask& t) { t.result = "done"; }, kSave},
        Case{"questionWithError", TaskStatus::Waiting, false,
             [](AgentTask& t) { t.error = "broken"; }, kSave},
        Case{"invalidQuestion", TaskStatus::Waiting, false,
             [](AgentTask& t) { t.pending_question->prompt = "  "; }, kQuestion},
        Case{"helperNotUuid", TaskStatus::Running, false,
             [](AgentTask& t) { t.helper_id = "writer"; }, kSave},
        // Storage limits.
        Case{"prompt12000Chars", TaskStatus::Running, false,
             [](AgentTask& t) {
               t.prompt.clear();
               for (int i = 0; i < 12'000; ++i) t.prompt += "\xc3\xa9";  // two bytes each
             },
             ""},
        Case{"prompt12001Chars", TaskStatus::Running, false,
             [](AgentTask& t) { t.prompt = std::string(12'001, 'a'); }, kLimits},
        Case{"revisionZero", TaskStatus::Running, false, [](AgentTask& t) { t.revision = 0; },
             kLimits},
        Case{"idNotUuid", TaskStatus::Running, false, [](AgentTask& t) { t.id = "task-1"; },
             kLimits},
        Case{"idUpperCase", TaskStatus::Running, false,
             [](AgentTask& t) {
               for (char& c : t.id) c = static_cast<char>(std::toupper(c));
             },
             ""},
        Case{"idBraced", TaskStatus::Running, false, [](AgentTask& t) { t.id = "{" + t.id + "}"; },
             ""},
        Case{"turnIdEmpty", TaskStatus::Running, false, [](AgentTask& t) { t.turn_id.clear(); },
             kLimits},
        Case{"model101", TaskStatus::Running, false,
             [](AgentTask& t) { t.model = std::string(101, 'm'); }, kLimits},
        Case{"events80", TaskStatus::Running, false,
             [](AgentTask& t) { t.events.resize(80, t.events[0]); }, ""},
        Case{"events81", TaskStatus::Running, false,
             [](AgentTask& t) { t.events.resize(81, t.events[0]); }, kLimits},
        Case{"eventMessage1025", TaskStatus::Running, false,
             [](AgentTask& t) { t.events[0].message = std::string(1'025, 'e'); }, kLimits},
        Case{"result65537", TaskStatus::Completed, false,
             [](AgentTask& t) { t.result = std::string(65'537, 'r'); }, kLimits},
        Case{"error4097", TaskStatus::Failed, false,
             [](AgentTask& t) { t.error = std::string(4'097, 'e'); }, kLimits},
        Case{"noTurn", TaskStatus::Running, false, [](AgentTask& t) { t.turns.clear(); }, kLimits},
        Case{"turns24", TaskStatus::Running, false,
             [](AgentTask& t) {
               while (t.turns.size() < 24)
                 t.turns.push_back(turn(t.turns.size() % 2 ? Role::Assistant : Role::User, "x"));
             },
             ""},
        Case{"turns25", TaskStatus::Running, false,
             [](AgentTask& t) {
               while (t.turns.size() < 25)
                 t.turns.push_back(turn(t.turns.size() % 2 ? Role::Assistant : Role::User, "x"));
             },
             kLimits},
        Case{"assistantFirst", TaskStatus::Running, false,
             [](AgentTask& t) { t.turns[0].role = Role::Assistant; }, kLimits},
        Case{"twoUserTurns", TaskStatus::Running, false,
             [](AgentTask& t) { t.turns.push_back(turn(Role::User, "again")); }, kLimits},
        Case{"turnText65537", TaskStatus::Running, false,
             [](AgentTask& t) { t.turns[0].text = std::string(65'537, 't'); }, kLimits},
        Case{"conversationOver128KiB", TaskStatus::Running, false,
             [](AgentTask& t) {
               t.turns[0].text = std::string(65'536, 't');
               t.turns.push_back(turn(Role::Assistant, std::string(65'536, 'u')));
               t.turns.push_back(turn(Role::User, "!"));
             },
             kLimits},
        Case{"turnIdNotUuid", TaskStatus::Running, false,
             [](AgentTask& t) { t.turns[0].id = "first"; }, kLimits},
        // The consistency rules come before the limits.
        Case{"saveBeforeLimits", TaskStatus::Completed, false,
             [](AgentTask& t) {
               t.revision = 0;
               t.live_response = models::LiveResponse{};
             },
             kSave}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
