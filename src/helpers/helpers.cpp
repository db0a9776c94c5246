/*
 * Finds helpers and interviews in the task history, changes the copy in hand and sends it back
 * with the revision the caller saw. The three helper edits share one path: get, compare revisions,
 * change fields, then save, which stamps, validates and writes. The revision is compared here for
 * an early conflict and again by the history at the write, since another edit may land in between.
 * For reading, memory_excluding condenses a helper's latest tasks, passing one Budget from
 * snapshot to snapshot, so their order decides who gets text.
 */
#include "helpers/helpers.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "models/text.hpp"
#include "storage/history_store.hpp"

namespace helpers {

namespace {

using models::AppError;
using models::json::Sorted;

constexpr size_t kMemoryTasks = 4;
constexpr size_t kMemoryTurns = 4;
// Bytes for the task texts of one view together. One task can use up to 400 + 1200 + 300 + 4 * 600
// = 4300, so after a full first task the second has 1700 left.
constexpr size_t kMemoryBudget = 6000;
constexpr size_t kPromptBytes = 400;
constexpr size_t kResultBytes = 1200;
constexpr size_t kErrorBytes = 300;
constexpr size_t kTurnBytes = 600;

std::string trimmed(std::string_view text) {
  return std::string(models::text::trim(text));
}

bool continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts texts of one view out of a shared byte budget, never inside a character.
class Budget {
 public:
  // Takes at most max bytes and at most what is left, then steps back to the start of a character:
  // a cut between the two bytes of "é" (C3 A9) moves to before C3. Only the bytes handed out are
  // charged.
  std::string cut(std::string_view text, size_t max) {
    const size_t n = std::min(text.size(), left_);
    if (n == 0) return {};
    size_t c = std::min(n, max);
    while (c > 0 && c < text.size() && continuation_byte(text[c])) --c;
    // The first character is wider than the room left. Nothing is charged, so a later text with a
    // narrower first character can still use those bytes.
    if (c == 0) return {};
    left_ -= c;
    return std::string(text.substr(0, c));
  }
  // Null means the task has no such text; an empty string can also mean that the budget ran out.
  Sorted cut_or_null(const std::optional<std::string>& text, size_t max) {
    if (!text) return nullptr;
    return cut(*text, max);
  }

 private:
  size_t left_ = kMemoryBudget;
};

// The order of the cuts is the order of priority: prompt, result, error, then turns. Once the
// budget is spent, turns are still listed with role and time, but with empty text.
Sorted snapshot(const models::AgentTask& task, Budget& budget) {
  Sorted out = Sorted::object();
  out["id"] = task.id;
  out["turnId"] = task.turn_id;
  out["status"] = std::string(models::json::spelling(task.status));
  out["prompt"] = budget.cut(task.prompt, kPromptBytes);
  out["result"] = budget.cut_or_null(task.result, kResultBytes);
  out["error"] = budget.cut_or_null(task.error, kErrorBytes);
  out["updatedAt"] = task.updated_at;
  // The newest turns draw on the budget first; the list reads oldest first.
  std::vector<Sorted> turns;
  for (auto it = task.turns.rbegin(); it != task.turns.rend() && turns.size() < kMemoryTurns;
       ++it) {
    Sorted turn = Sorted::object();
    turn["role"] = it->role == models::Role::Assistant ? "assistant" : "user";
    turn["text"] = budget.cut(it->text, kTurnBytes);
    turn["at"] = it->at;
    turns.push_back(std::move(turn));
  }
  std::reverse(turns.begin(), turns.end());
  out["turns"] = std::move(turns);
  return out;
}

}  // namespace

// The size is that of the text as given; update and update_memory call this before trimming, so
// surrounding blanks count towards the limit.
models::Status check_notes_text(std::string_view text, size_t limit) {
  if (text.size() <= limit && !has_unsupported_character(text)) return {};
  return std::unexpected(AppError::bad_request(
      "Helper instructions or notes contain unsupported characters or exceed their " +
      std::to_string(limit) + "-byte limit."));
}

Helpers::Helpers(provider::OpenAi client, std::string model,
                 std::shared_ptr<storage::HistoryStore> history,
                 std::shared_ptr<models::PermitPool> permits)
    : client_(std::move(client)),
      model_(std::move(model)),
      history_(std::move(history)),
      permits_(std::move(permits)) {}

models::Result<Helper> Helpers::get(std::string_view key) const {
  for (Helper& helper : history_->helpers())
    if (helper.id == key || helper.slug == key) return std::move(helper);
  return std::unexpected(AppError::not_found(kHelperNotFound));
}

// get returns archived helpers too, which is what lets archive restore one.
models::Result<Helper> Helpers::active_helper(std::string_view key) const {
  Helper helper = TRY(get(key));
  if (helper.archived) return std::unexpected(AppError::conflict(kHelperArchived));
  return helper;
}

Sorted Helpers::roster() const {
  Sorted items = Sorted::array();
  for (const Helper& helper : history_->helpers()) {
    if (helper.archived) continue;
    items.push_back(Sorted{{"id", helper.id},
                           {"slug", helper.slug},
                           {"name", helper.name},
                           {"role", helper.role},
                           {"description", helper.description}});
  }
  return items;
}

models::Result<Helper> Helpers::update(std::string_view key, const UpdateHelper& edit) const {
  Helper helper = TRY(get(key));
  if (edit.revision != helper.revision) return std::unexpected(AppError::conflict(kHelperChanged));
  // The double parentheses keep the commas inside the braces from splitting the macro's argument.
  // The texts are checked as sent, and save checks them again once trimmed.
  TRY_STATUS((NewHelper{edit.name, edit.role, edit.description}.validate()));
  TRY_STATUS(check_notes_text(edit.instructions, kInstructionsLimit));
  helper.name = trimmed(edit.name);
  helper.role = trimmed(edit.role);
  helper.description = trimmed(edit.description);
  helper.instructions = trimmed(edit.instructions);
  return save(std::move(helper), edit.revision);
}

models::Result<Helper> Helpers::update_memory(std::string_view key,
                                              const UpdateMemory& edit) const {
  Helper helper = TRY(get(key));
  if (edit.revision != helper.revision) return std::unexpected(AppError::conflict(kHelperChanged));
  TRY_STATUS(check_notes_text(edit.notes, kMemoryNotesLimit));
  helper.memory_notes = trimmed(edit.notes);
  return save(std::move(helper), edit.revision);
}

models::Result<Helper> Helpers::archive(std::string_view key, uint64_t revision,
                                        bool archived) const {
  Helper helper = TRY(get(key));
  if (revision != helper.revision) return std::unexpected(AppError::conflict(kHelperChanged));
  helper.archived = archived;
  return save(std::move(helper), revision);
}

// Pass the revision that was read, not the next one: the history compares it with the stored copy
// before it writes.
models::Result<Helper> Helpers::save(Helper helper, uint64_t read_at) const {
  // One more would wrap to 0, below the lowest revision that validate accepts.
  if (read_at == std::numeric_limits<uint64_t>::max())
    return std::unexpected(AppError::bad_request(kRevisionExhausted));
  helper.revision = read_at + 1;
  helper.updated_at = models::now_ms();
  TRY_STATUS(helper.validate());
  TRY_STATUS(history_->update_helper(helper, read_at));
  return helper;
}

models::Result<HelperInterview> Helpers::interview(std::string_view id) const {
  for (HelperInterview& interview : history_->interviews())
    if (interview.id == id) return std::move(interview);
  return std::unexpected(AppError::not_found(kInterviewNotFound));
}

models::Result<HelperInterview> Helpers::cancel_interview(std::string_view id,
                                                          uint64_t revision) const {
  // this-> is needed because the new variable already hides the method of the same name inside its
  // own initialiser.
  HelperInterview interview = TRY(this->interview(id));
  // An interview that is completed or already cancelled gets the same conflict as a stale
  // revision.
  if (interview.revision != revision || interview.status != InterviewStatus::waiting)
    return std::unexpected(AppError::conflict(kInterviewChanged));
  interview.status = InterviewStatus::cancelled;
  interview.question.reset();
  interview.revision = revision + 1;
  interview.updated_at = models::now_ms();
  TRY_STATUS(history_->save_interview(interview, revision, std::nullopt));
  return interview;
}

// Picks the helper's tasks, newest update first, and takes the first four through one Budget, so
// the older ones may come out with empty texts. Notes and instructions are copied whole and are
// not charged to it.
models::Result<Sorted> Helpers::memory_excluding(std::string_view key,
                                                 std::optional<std::string_view> left_out) const {
  const Helper helper = TRY(get(key));
  std::vector<models::AgentTask> tasks;
  for (models::AgentTask& task : history_->snapshots()) {
    if (!task.helper_id || *task.helper_id != helper.id) continue;
    if (left_out && task.id == *left_out) continue;
    tasks.push_back(std::move(task));
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  Budget budget;
  Sorted snapshots = Sorted::array();
  for (size_t i = 0; i < tasks.size() && i < kMemoryTasks; ++i)
    snapshots.push_back(snapshot(tasks[i], budget));
  Sorted view = Sorted::object();
  view["helperId"] = helper.id;
  view["helperName"] = helper.name;
  view["revision"] = helper.revision;
  view["notes"] = helper.memory_notes;
  view["instructions"] = helper.instructions;
  view["tasks"] = std::move(snapshots);
  view["limited"] = true;
  return view;
}

}  // namespace helpers
