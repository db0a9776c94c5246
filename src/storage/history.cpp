#include "storage/history.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "artifacts/artifact_rules.hpp"
#include "storage/task_check.hpp"

namespace storage {

namespace {

namespace mj = models::json;

std::unexpected<models::AppError> save_error() {
  return std::unexpected(save_failed());
}

// Compact JSON that refuses invalid UTF-8 instead of replacing it: what reaches the disk must be
// what is held in memory.
models::Result<std::string> dump_exact(const mj::Value& value) {
  try {
    return value.dump(-1, ' ', false, mj::Value::error_handler_t::strict);
  } catch (const std::exception&) {
    return save_error();
  }
}

// The file in three parts: everything before the first task, each task, everything after the
// last one. Dropping a task then only takes its part out, so bounding serializes every task once.
// That is why the whole file is not written from the record's table: the parts spell out its keys
// in the same order, and the history tests hold them to `History::to_json`.
struct Parts {
  std::string head;
  std::vector<const std::string*> tasks;  // into the cache or `owned`
  std::deque<std::string> owned;          // parts that no cache keeps
  std::string tail;
  size_t task_bytes = 0;  // the tasks' parts together

  size_t size() const {
    return head.size() + task_bytes + (tasks.empty() ? 0 : tasks.size() - 1) + tail.size();
  }

  std::string join() const {
    std::string out;
    out.reserve(size());
    out += head;
    for (size_t i = 0; i < tasks.size(); ++i) {
      if (i > 0) out += ',';
      out += *tasks[i];
    }
    out += tail;
    return out;
  }

  void erase(size_t index) {
    task_bytes -= tasks[index]->size();
    tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(index));
  }
};

models::Result<Parts> serialize_parts(const History& history, TaskJsonCache* cache) {
  Parts parts;
  parts.head = "{\"version\":" + std::to_string(kHistoryVersion) + ",\"artifacts\":";
  parts.head += TRY(dump_exact(mj::list_to_json(history.artifacts)));
  parts.head += ",\"tasks\":[";

  // Ids that occur more than once cannot name one serialization.
  std::unordered_map<std::string_view, size_t> occurrences;
  if (cache)
    for (const models::AgentTask& task : history.tasks) ++occurrences[task.id];
  parts.tasks.reserve(history.tasks.size());
  for (const models::AgentTask& task : history.tasks) {
    bool cacheable = cache && occurrences[task.id] == 1;
    const std::string* json = nullptr;
    if (cacheable) {
      auto known = cache->find(task.id);
      if (known != cache->end()) json = &known->second;
    }
    if (!json) {
      std::string fresh = TRY(dump_exact(task.to_json()));
      // Map entries keep their address while others are added.
      json = cacheable ? &cache->emplace(task.id, std::move(fresh)).first->second
                       : &parts.owned.emplace_back(std::move(fresh));
    }
    parts.tasks.push_back(json);
    parts.task_bytes += json->size();
  }

  parts.tail = "],\"helpers\":";
  parts.tail += TRY(dump_exact(mj::list_to_json(history.helpers)));
  parts.tail += ",\"interviews\":";
  parts.tail += TRY(dump_exact(mj::list_to_json(history.interviews)));
  parts.tail += ",\"onboarding\":";
  parts.tail += TRY(dump_exact(history.onboarding.to_json()));
  parts.tail += '}';
  return parts;
}

// Keeps only the entries of the tasks the history holds once.
void prune(TaskJsonCache* cache, const History& history) {
  if (!cache) return;
  std::unordered_map<std::string_view, size_t> occurrences;
  for (const models::AgentTask& task : history.tasks) ++occurrences[task.id];
  std::erase_if(*cache, [&](const auto& entry) {
    auto found = occurrences.find(entry.first);
    return found == occurrences.end() || found->second != 1;
  });
}

// The index of the oldest finished task that may go, or none.
std::optional<size_t> droppable(const std::vector<models::AgentTask>& tasks,
                                const std::optional<std::string_view>& protected_id) {
  for (size_t i = tasks.size(); i-- > 0;) {
    if (!models::is_finished(tasks[i].status)) continue;
    if (protected_id && tasks[i].id == *protected_id) continue;
    return i;
  }
  return std::nullopt;
}

}  // namespace

mj::Read<History> History::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<History>(v, path);
}

mj::Value History::to_json() const {
  return mj::write_record(*this);
}

models::Result<std::string> serialize(const History& history, TaskJsonCache* cache) {
  Parts parts = TRY(serialize_parts(history, cache));
  std::string out = parts.join();
  prune(cache, history);
  return out;
}

models::Result<std::string> bound_and_serialize(History& history,
                                                const std::optional<std::string_view>& protected_id,
                                                TaskJsonCache* cache) {
  std::stable_sort(history.tasks.begin(), history.tasks.end(),
                   [](const models::AgentTask& a, const models::AgentTask& b) {
                     return a.updated_at > b.updated_at;
                   });
  Parts parts = TRY(serialize_parts(history, cache));
  while (history.tasks.size() > kMaxTasks || parts.size() > kMaxHistoryBytes) {
    std::optional<size_t> index = droppable(history.tasks, protected_id);
    if (!index) return save_error();
    history.tasks.erase(history.tasks.begin() + static_cast<std::ptrdiff_t>(*index));
    parts.erase(*index);
  }
  std::string out = parts.join();
  prune(cache, history);
  return out;
}

models::Status bound_history(History& history,
                             const std::optional<std::string_view>& protected_id) {
  TRY(bound_and_serialize(history, protected_id));
  return {};
}

models::Status check_artifact_index(const History& history) {
  TRY_STATUS(artifacts::validate_index(history.artifacts));

  std::unordered_set<std::string_view> helper_ids;
  for (const helpers::Helper& helper : history.helpers) helper_ids.insert(helper.id);
  std::unordered_map<std::string_view, const models::AgentTask*> tasks;
  for (const models::AgentTask& task : history.tasks) tasks.emplace(task.id, &task);
  // Ids are unique in a valid index.
  std::unordered_map<std::string_view, const artifacts::ArtifactSummary*> index;
  for (const artifacts::ArtifactSummary& entry : history.artifacts) index.emplace(entry.id, &entry);

  for (const artifacts::ArtifactSummary& entry : history.artifacts) {
    if (!helper_ids.contains(entry.helper_id)) return save_error();
    auto task = tasks.find(entry.task_id);
    if (task == tasks.end()) continue;
    const auto& own = task->second->artifacts;
    if (std::none_of(own.begin(), own.end(),
                     [&](const artifacts::ArtifactSummary& s) { return s.eq(entry); }))
      return save_error();
  }
  for (const models::AgentTask& task : history.tasks) {
    for (const artifacts::ArtifactSummary& own : task.artifacts) {
      auto entry = index.find(own.id);
      if (entry == index.end() || !entry->second->eq(own)) return save_error();
    }
  }
  return {};
}

models::Status admit_helper(History& history, helpers::Helper helper) {
  if (history.helpers.size() >= kMaxHelpers)
    return std::unexpected(models::AppError::bad_request(
        "The local helper limit is 64. No additional helper was created."));
  for (const helpers::Helper& stored : history.helpers)
    if (stored.id == helper.id || stored.slug == helper.slug)
      return std::unexpected(models::AppError::bad_request("This helper identity already exists."));
  history.helpers.push_back(std::move(helper));
  return {};
}

}  // namespace storage
