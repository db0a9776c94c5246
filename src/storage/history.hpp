#pragma once
// The record of `tasks.json` and the rules that keep a history within its limits and consistent:
// bounding, the generated-file index check, and the admission of a new helper.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "artifacts/artifact_summary.hpp"
#include "helpers/records/helper.hpp"
#include "helpers/records/interview.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "onboarding/records/onboarding_profile.hpp"
#include "records/task.hpp"

namespace storage {

inline constexpr uint32_t kHistoryVersion = 6;
inline constexpr uint64_t kMaxHistoryBytes = 8'388'608;
inline constexpr size_t kMaxTasks = 50;
inline constexpr size_t kMaxHelpers = 64;
inline constexpr size_t kMaxInterviews = 20;

// The content of `tasks.json`.
struct History {
  uint32_t version = kHistoryVersion;
  std::vector<artifacts::ArtifactSummary> artifacts;
  std::vector<models::AgentTask> tasks;  // newest `updatedAt` first once bounded
  std::vector<helpers::Helper> helpers;
  std::vector<helpers::HelperInterview> interviews;
  onboarding::OnboardingProfile onboarding = onboarding::OnboardingProfile::default_profile();

  static models::json::Read<History> from_json(const models::json::Value& v,
                                               const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const History&) const = default;
};

// `version` and `tasks` required, the lists default to empty and `onboarding` to the first-run
// profile; any other top-level key is refused. The version is not checked here. Written with all
// six keys in file order, `version` always the current one (`serialize` writes the same bytes in
// parts).
constexpr auto fields(models::json::Of<History>) {
  namespace json = models::json;
  using R = History;
  std::tuple members{
      json::required("version", &R::version).write_with([](uint32_t) {
        return json::Value(kHistoryVersion);
      }),
      json::defaulted("artifacts", &R::artifacts),
      json::required("tasks", &R::tasks),
      json::defaulted("helpers", &R::helpers),
      json::defaulted("interviews", &R::interviews),
      json::defaulted("onboarding", &R::onboarding),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The compact JSON of single tasks by id, as an earlier serialization made them: every task is
// serialized once and then reused until it changes. Whoever changes a task erases its entry
// before serializing again (and again if the changed task is then not kept); the serializers add
// the entries of the tasks they wrote and drop those of tasks the history no longer holds. A task
// whose id occurs twice in a history is always serialized afresh.
using TaskJsonCache = std::unordered_map<std::string, std::string>;

// The compact JSON of the whole history, exactly as `tasks.json` holds it. Fails with the save
// error when a text cannot be written as UTF-8. Does not check the size limit.
models::Result<std::string> serialize(const History& history, TaskJsonCache* cache = nullptr);

// Sorts the tasks by `updatedAt`, newest first (ties keep their order), then drops finished tasks,
// oldest first and never the protected one, until at most 50 remain and the file fits in 8 MiB;
// the save error when no task can go. Each task is serialized at most once, whatever is dropped.
models::Status bound_history(History& history,
                             const std::optional<std::string_view>& protected_id = std::nullopt);
// The same, giving the bytes of the bounded history so that the write need not serialize again.
models::Result<std::string> bound_and_serialize(History& history,
                                                const std::optional<std::string_view>& protected_id,
                                                TaskJsonCache* cache = nullptr);

// The generated-file index passes its own check, names stored helpers, and agrees with the tasks'
// own lists in both directions (index entries whose task was dropped pass).
models::Status check_artifact_index(const History& history);

// Appends a new helper unless 64 are stored or its id or slug is taken (400 each).
models::Status admit_helper(History& history, helpers::Helper helper);

}  // namespace storage
