#pragma once
// Time-limited grants of access per task (leases), the accesses a task's waiting question would
// grant (its planned access) and the accesses the user declined, each keyed by task, kind and
// optional scope. Nothing is stored on disk.
//
// Three parts, each behind its own mutex. The leases lock may be held while the declines or the
// planned lock is taken, never the other way round.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace oneway::lease {

enum class LeaseKind { Drive, Chrome, Connector };

constexpr models::json::EnumTable<LeaseKind, 3> spellings(LeaseKind) {
  return {{{LeaseKind::Drive, "drive"},
           {LeaseKind::Chrome, "chrome"},
           {LeaseKind::Connector, "connector"}}};
}

inline constexpr size_t kMaxLeases = 64;
inline constexpr uint64_t kUntilJobEndMinutes = 240;

struct Lease {
  std::string id;
  std::string task_id;
  LeaseKind kind = LeaseKind::Connector;
  std::optional<std::string> scope;
  std::string label;
  uint64_t granted_at = 0;
  uint64_t expires_at = 0;
  bool until_job_end = false;
  bool operator==(const Lease&) const = default;
};

// The lease view: keys in byte order, `scope` null when none.
models::json::Sorted view(const Lease& lease);

struct Planned {
  LeaseKind kind = LeaseKind::Connector;
  std::string label;
  std::optional<std::string> scope;
  std::string question;
  bool operator==(const Planned&) const = default;
};

class Leases {
 public:
  // The task's planned access, replacing any earlier one.
  void plan(std::string_view task, Planned planned);
  // Takes the task's planned access out (none when it has none).
  std::optional<Planned> take_plan(std::string_view task);
  // A new lease for the planned access; lease minutes 0 lasts until the job ends, at most 240
  // minutes. 503 when no id can be drawn.
  models::Result<Lease> grant(std::string_view task, const Planned& planned, uint32_t minutes,
                              uint64_t now);
  bool covers(std::string_view task, LeaseKind kind, const std::optional<std::string>& scope,
              uint64_t now) const;
  bool declined(std::string_view task, LeaseKind kind,
                const std::optional<std::string>& scope) const;
  void decline(std::string_view task, LeaseKind kind, const std::optional<std::string>& scope);
  // Takes the lease out and records a decline of its access; none when no such lease.
  std::optional<Lease> revoke(std::string_view id);
  // Drops the leases no longer in force at `now`; copies of the others, oldest first.
  std::vector<Lease> live(uint64_t now);
  std::set<std::string> tasks() const;
  void end_job(std::string_view task);
  size_t end_task(std::string_view task);
  void forget_task(std::string_view task);
  void clear_declines(std::string_view task);
  // Who holds each lease, for a caller that must decide about them without the leases lock.
  struct Holder {
    std::string id;
    std::string task_id;
    bool until_job_end = false;
  };
  std::vector<Holder> holders() const;
  // Drops the leases with these ids (a lease granted since they were read is never among them).
  void drop_ids(const std::set<std::string>& ids);
  // Drops every lease for which `gone(task, until_job_end)` holds.
  template <class Gone>
  void drop_if(Gone gone) {
    std::lock_guard lock(leases_mu_);
    std::erase_if(leases_, [&](const Lease& l) { return gone(l.task_id, l.until_job_end); });
  }

 private:
  using Decline = std::tuple<std::string, LeaseKind, std::optional<std::string>>;

  mutable std::mutex leases_mu_;
  std::vector<Lease> leases_;
  mutable std::mutex declines_mu_;
  std::set<Decline> declines_;
  mutable std::mutex planned_mu_;
  std::map<std::string, Planned, std::less<>> planned_;
};

// Equal ignoring ASCII case.
bool same_ascii(std::string_view a, std::string_view b);

}  // namespace oneway::lease
