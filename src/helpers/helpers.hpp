#pragma once
// The helpers service: the one way the runtime reads and changes helpers and helper interviews.
// It keeps no records of its own: every operation reads a fresh copy from the task history and
// writes back through the history's compare-and-write operations, so of two edits made from one
// revision only the first is stored. It also holds what the helper-setup model calls need: the
// model client (metered as helper calls), the model name and the three setup permits, which
// every copy of the service shares with the onboarding calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/records/helper.hpp"
#include "helpers/records/interview.hpp"
#include "helpers/records/requests.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "models/permits.hpp"
#include "provider/openai.hpp"

namespace storage {
class HistoryStore;
}
namespace voice::language {
class PreferredLanguages;
}

namespace helpers {

inline constexpr size_t kSetupPermits = 3;

inline constexpr std::string_view kHelperNotFound = "Helper not found.";
inline constexpr std::string_view kHelperArchived =
    "This helper is archived. Restore it to start new work; its existing conversations remain "
    "available.";
inline constexpr std::string_view kHelperChanged =
    "This helper changed. Refresh before saving your edit.";
inline constexpr std::string_view kRevisionExhausted = "The helper revision cannot be advanced.";
inline constexpr std::string_view kInterviewNotFound = "Helper interview not found.";
inline constexpr std::string_view kInterviewChanged =
    "This interview changed or ended. Refresh before answering.";

class Helpers {
 public:
  // Fresh setup permits unless the caller shares its own.
  Helpers(provider::OpenAi client, std::string model,
          std::shared_ptr<storage::HistoryStore> history,
          std::shared_ptr<models::PermitPool> permits = models::PermitPool::make(kSetupPermits));

  const provider::OpenAi& client() const { return client_; }
  const std::string& model() const { return model_; }
  const std::shared_ptr<storage::HistoryStore>& history() const { return history_; }
  const std::shared_ptr<models::PermitPool>& permits() const { return permits_; }
  // The process's reply languages, which the setup calls' instructions follow; none: no
  // preference. Set once, before the service is shared.
  const std::shared_ptr<const voice::language::PreferredLanguages>& reply_languages() const {
    return languages_;
  }
  void set_reply_languages(std::shared_ptr<const voice::language::PreferredLanguages> languages) {
    languages_ = std::move(languages);
  }

  // By id or slug, exactly; the first in the store's order.
  models::Result<Helper> get(std::string_view key) const;
  // The same, refusing an archived helper for new work (409).
  models::Result<Helper> active_helper(std::string_view key) const;
  // {id, slug, name, role, description} of every helper that is not archived, in store order.
  models::json::Sorted roster() const;

  models::Result<Helper> update(std::string_view key, const UpdateHelper& edit) const;
  models::Result<Helper> update_memory(std::string_view key, const UpdateMemory& edit) const;
  models::Result<Helper> archive(std::string_view key, uint64_t revision, bool archived) const;
  // The one way a helper is written here: the next revision, now, checked, compared and saved.
  models::Result<Helper> save(Helper helper, uint64_t read_at) const;

  models::Result<HelperInterview> interview(std::string_view id) const;
  models::Result<HelperInterview> cancel_interview(std::string_view id, uint64_t revision) const;

  // The helper's identity, instructions, notes and short snapshots of its four latest tasks
  // (without the one left out), within a shared text budget.
  models::Result<models::json::Sorted> memory_excluding(
      std::string_view key, std::optional<std::string_view> left_out = std::nullopt) const;

 private:
  provider::OpenAi client_;
  std::string model_;
  std::shared_ptr<storage::HistoryStore> history_;
  std::shared_ptr<models::PermitPool> permits_;
  std::shared_ptr<const voice::language::PreferredLanguages> languages_;
};

// The user's text rule for instructions (8,000 bytes) and memory notes (16,000 bytes): within the
// limit and no control character but tab, line feed and carriage return; else the 400 naming it.
models::Status check_notes_text(std::string_view text, size_t limit);

}  // namespace helpers
