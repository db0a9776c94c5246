/*
 * Keeps who may use what, and until when, as three in-memory collections: leases, planned accesses
 * and declines. An access usually starts as a plan, is taken out when the question is answered,
 * and then becomes either a lease through grant or an entry among the declines. Granting removes
 * the matching decline and revoking adds one, each while the leases lock is still held, so the two
 * collections change together. Time comes in as a millisecond argument, and expired leases stay in
 * the list until grant or live sweeps them out.
 */
#include "oneway/lease/leases.hpp"

#include <algorithm>
#include <limits>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace oneway::lease {

namespace {

// A scope asked for is met by an entry without scope or one equal to it ignoring ASCII case.
bool scope_meets(const std::optional<std::string>& held, const std::optional<std::string>& asked) {
  // An access asked for without a scope is met by whatever is held, even an entry limited to one
  // scope.
  if (!asked) return true;
  return !held || same_ascii(*held, *asked);
}

// A wrapped sum would give an expiry in the past, so a sum too large stays at the largest value.
uint64_t add_saturating(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

bool same_ascii(std::string_view a, std::string_view b) {
  return models::text::to_lower_ascii(a) == models::text::to_lower_ascii(b);
}

models::json::Sorted view(const Lease& lease) {
  models::json::Sorted v = models::json::Sorted::object();
  v["expiresAt"] = lease.expires_at;
  v["grantedAt"] = lease.granted_at;
  v["id"] = lease.id;
  v["kind"] = std::string(models::json::spelling(lease.kind));
  v["label"] = lease.label;
  v["scope"] = lease.scope ? models::json::Sorted(*lease.scope) : models::json::Sorted();
  v["taskId"] = lease.task_id;
  v["untilJobEnd"] = lease.until_job_end;
  return v;
}

void Leases::plan(std::string_view task, Planned planned) {
  std::lock_guard lock(planned_mu_);
  planned_.insert_or_assign(std::string(task), std::move(planned));
}

// The plan is moved out and erased under one lock, so one answer can use it once; a second call
// finds nothing.
std::optional<Planned> Leases::take_plan(std::string_view task) {
  std::lock_guard lock(planned_mu_);
  auto it = planned_.find(task);
  if (it == planned_.end()) return std::nullopt;
  Planned p = std::move(it->second);
  planned_.erase(it);
  return p;
}

models::Result<Lease> Leases::grant(std::string_view task, const Planned& planned, uint32_t minutes,
                                    uint64_t now) {
  // Drawn before the lock and before any change, so a failure leaves leases and declines as they
  // were.
  auto id = TRY(models::try_new_uuid());
  std::lock_guard lock(leases_mu_);
  // Expired leases go first so that they do not count towards the limit. An earlier lease for the
  // same task, kind and scope is then replaced rather than doubled, and if 64 still remain the
  // front one, the oldest, makes room.
  std::erase_if(leases_, [&](const Lease& l) { return l.expires_at <= now; });
  std::erase_if(leases_, [&](const Lease& l) {
    return l.task_id == task && l.kind == planned.kind && l.scope == planned.scope;
  });
  while (leases_.size() >= kMaxLeases) leases_.erase(leases_.begin());
  Lease lease;
  lease.id = std::move(id);
  lease.task_id = std::string(task);
  lease.kind = planned.kind;
  lease.scope = planned.scope;
  lease.label = std::string(models::text::first_chars(planned.label, 60));
  lease.granted_at = now;
  lease.until_job_end = minutes == 0;
  // 15 minutes adds 900,000 ms to now; 0 is taken as 240 minutes, which adds 14,400,000 ms, so a
  // job that never reports its end does not keep the lease for good.
  const uint64_t lasting = lease.until_job_end ? kUntilJobEndMinutes : minutes;
  lease.expires_at = add_saturating(now, lasting * 60'000);
  {
    // The user's new yes overrides an earlier no for exactly this task, kind and scope; a decline
    // of the whole kind stays when the grant has a scope.
    std::lock_guard declines(declines_mu_);
    declines_.erase(Decline{lease.task_id, lease.kind, lease.scope});
  }
  leases_.push_back(lease);
  return lease;
}

bool Leases::covers(std::string_view task, LeaseKind kind, const std::optional<std::string>& scope,
                    uint64_t now) const {
  std::lock_guard lock(leases_mu_);
  for (const auto& l : leases_) {
    // A lease ends at the very millisecond of its expiry. Expired entries may still be in the
    // list, so the time is tested here and not left to the sweep.
    if (l.task_id == task && l.kind == kind && l.expires_at > now && scope_meets(l.scope, scope))
      return true;
  }
  return false;
}

bool Leases::declined(std::string_view task, LeaseKind kind,
                      const std::optional<std::string>& scope) const {
  std::lock_guard lock(declines_mu_);
  // With a scope asked for, a decline of that scope or of the whole kind refuses; a decline of
  // another scope does not.
  for (const auto& [t, k, s] : declines_) {
    if (t != task || k != kind) continue;
    // Asked without a scope, only a decline of the whole kind refuses.
    if (!scope ? !s : scope_meets(s, scope)) return true;
  }
  return false;
}

void Leases::decline(std::string_view task, LeaseKind kind,
                     const std::optional<std::string>& scope) {
  std::lock_guard lock(declines_mu_);
  declines_.insert(Decline{std::string(task), kind, scope});
}

// The decline recorded here makes the gate refuse the access instead of asking for it again, until
// the task's declines are cleared or the access is granted anew.
std::optional<Lease> Leases::revoke(std::string_view id) {
  std::lock_guard lock(leases_mu_);
  auto it =
      std::find_if(leases_.begin(), leases_.end(), [&](const Lease& l) { return l.id == id; });
  if (it == leases_.end()) return std::nullopt;
  Lease lease = std::move(*it);
  leases_.erase(it);
  {
    std::lock_guard declines(declines_mu_);
    declines_.insert(Decline{lease.task_id, lease.kind, lease.scope});
  }
  return lease;
}

std::vector<Lease> Leases::live(uint64_t now) {
  std::lock_guard lock(leases_mu_);
  std::erase_if(leases_, [&](const Lease& l) { return l.expires_at <= now; });
  return leases_;
}

// The three locks are taken one after the other, not nested, so the result may mix slightly
// different moments. A task counts even if all it has left is a decline.
std::set<std::string> Leases::tasks() const {
  std::set<std::string> ids;
  {
    std::lock_guard lock(leases_mu_);
    for (const auto& l : leases_) ids.insert(l.task_id);
  }
  {
    std::lock_guard lock(planned_mu_);
    for (const auto& [task, _] : planned_) ids.insert(task);
  }
  {
    std::lock_guard lock(declines_mu_);
    for (const auto& d : declines_) ids.insert(std::get<0>(d));
  }
  return ids;
}

std::vector<Leases::Holder> Leases::holders() const {
  std::lock_guard lock(leases_mu_);
  std::vector<Holder> out;
  out.reserve(leases_.size());
  for (const auto& l : leases_) out.push_back({l.id, l.task_id, l.until_job_end});
  return out;
}

void Leases::drop_ids(const std::set<std::string>& ids) {
  if (ids.empty()) return;
  std::lock_guard lock(leases_mu_);
  std::erase_if(leases_, [&](const Lease& l) { return ids.contains(l.id); });
}

// Leases granted for a set number of minutes outlive the job and run to their expiry.
void Leases::end_job(std::string_view task) {
  std::lock_guard lock(leases_mu_);
  std::erase_if(leases_, [&](const Lease& l) { return l.task_id == task && l.until_job_end; });
}

// Gives the number of leases dropped. The task's declines stay; clear_declines removes those.
size_t Leases::end_task(std::string_view task) {
  std::lock_guard lock(leases_mu_);
  size_t removed = std::erase_if(leases_, [&](const Lease& l) { return l.task_id == task; });
  {
    std::lock_guard planned(planned_mu_);
    if (auto it = planned_.find(task); it != planned_.end()) planned_.erase(it);
  }
  return removed;
}

void Leases::forget_task(std::string_view task) {
  std::lock_guard lock(planned_mu_);
  if (auto it = planned_.find(task); it != planned_.end()) planned_.erase(it);
}

void Leases::clear_declines(std::string_view task) {
  std::lock_guard lock(declines_mu_);
  std::erase_if(declines_, [&](const Decline& d) { return std::get<0>(d) == task; });
}

}  // namespace oneway::lease
