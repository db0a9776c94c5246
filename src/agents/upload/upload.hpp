#pragma once
// Uploads of a helper's own files into a web page in the user's Chrome: the paths are resolved
// inside the helper's folder without following a link, the tab's site is found, the user is asked
// per task and site (Allow once, Always for this site, Not now), and the files go to the
// extension in base64 chunks before it is asked to put them into the page's file field.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "records/question.hpp"
#include "records/task.hpp"
#include "store/unique_fd.hpp"

namespace agents {
class Cancellation;
class TaskRecord;
namespace job {
class JobSettingsStore;
}
}  // namespace agents
namespace browser {
class BrowserBridge;
namespace action {
struct BrowserAction;
}
}  // namespace browser

namespace agents::upload {

inline constexpr size_t kMaxFiles = 5;
inline constexpr size_t kMaxPathBytes = 512;
inline constexpr uint64_t kMaxTotalBytes = 10'485'760;
inline constexpr size_t kChunkBytes = 262'144;
inline constexpr std::chrono::seconds kDeclinedFor{1800};
inline constexpr size_t kPromptChars = 1900;
inline constexpr size_t kNameChars = 120;

inline constexpr std::string_view kNoFolder =
    "Uploads come from this helper's own folder, and this job has none. Ask the user to attach "
    "the file themselves.";
inline constexpr std::string_view kNotGroupTab =
    "That tab is not in the Ostrel group or is not an ordinary web page.";
inline constexpr std::string_view kTabMoved =
    "That tab moved to another site while the upload was prepared, so nothing was uploaded. Read "
    "the page again before trying once more.";
inline constexpr std::string_view kUnreadable = "Could not read a file to upload.";

// One checked file of an upload, held open from its check to its read, so the bytes sent are
// those of the file that was checked.
struct PlannedFile {
  std::string name;  // the last path component, at most 120 characters
  std::filesystem::path path;
  std::string media_type;
  uint64_t size = 0;
  std::shared_ptr<store::UniqueFd> file;
};

enum class UploadDecision { Allowed, Declined, Ask };
enum class UploadChoice { Once, Always, Declined };

// The answers of the user per task and site, and the upload each task waits on. In memory only.
class UploadConsents {
 public:
  using Clock = std::chrono::steady_clock;

  // The task waits on an upload question about this origin.
  void plan(std::string_view task, std::string_view origin);
  // `remembered`: the job settings allow uploads to the origin.
  UploadDecision check(std::string_view task, std::string_view origin, bool remembered,
                       Clock::time_point now = Clock::now());
  // The answer to the task's upload question: its origin and choice, or none when the task waits
  // on no upload.
  std::optional<std::pair<std::string, UploadChoice>> answer(std::string_view task,
                                                             std::string_view text,
                                                             Clock::time_point now = Clock::now());

 private:
  struct Grant {
    bool allowed = false;
    Clock::time_point declined_at{};
  };
  std::mutex pending_mu_;
  std::map<std::string, std::string, std::less<>> pending_;
  std::mutex grants_mu_;
  std::map<std::pair<std::string, std::string>, Grant> grants_;
};

// The files under the helper's folder, checked; or the message for the model.
std::expected<std::vector<PlannedFile>, std::string> resolve_files(
    const std::filesystem::path& folder, const std::vector<std::string>& paths);
// The origin of the listed tab, from the Tabs action's output.
std::optional<std::string> tab_origin(const models::json::Sorted& listing, uint32_t tab);
// The part after "://", or the whole text.
std::string host_of(std::string_view origin);
std::string mime_for(std::string_view name);
models::Result<models::PendingQuestion> upload_question(std::string turn_id,
                                                        std::string_view origin,
                                                        const std::vector<PlannedFile>& files);
// The stage commands of the files, each with its bytes, in order.
std::vector<models::json::Sorted> stage_commands(
    std::string_view upload_id,
    const std::vector<std::pair<const PlannedFile*, std::string>>& files);
// Whether the job settings remember uploads to the origin.
bool upload_allowed(const job::JobSettingsStore& settings, std::string_view origin);

// A step's outcome: the tool output, or a question for the user.
using Outcome = std::variant<models::json::Sorted, models::PendingQuestion>;

struct UploadStep {
  const models::AgentTask& task;
  TaskRecord& record;
  const browser::BrowserBridge& bridge;
  UploadConsents& consents;
  job::JobSettingsStore& job_settings;
  // The helper's folder, none when the task has no helper or no agent folder is set.
  std::optional<std::filesystem::path> folder;
  const Cancellation& cancellation;
};

// The upload action, after Chrome use was allowed for the task.
models::Result<Outcome> run(const UploadStep& step, const browser::action::BrowserAction& action);

}  // namespace agents::upload
