/*
 * Keeps the list of watch records under one mutex and turns each record into JSON. A record enters
 * through add, which hands back the Signal shared with its entry; update and set_status then
 * change it until it reaches a final state. Housekeeping runs inside list and add, so old finished
 * records go away on those calls and not on a timer. Finished records are never made active again
 * by the methods here.
 */
#include "ping_me/registry.hpp"

#include <algorithm>
#include <array>

namespace ping_me {

namespace {

// The table is indexed by the enum's value, so its order must follow Status: fired is 3 and gives
// the fourth word. A new Status needs a word at the same position.
std::string_view status_word(Status s) {
  static constexpr std::array<std::string_view, 6> k{"watching", "paused",  "hidden",
                                                     "fired",    "already", "ended"};
  return k[static_cast<size_t>(s)];
}

// Indexed like status_word, so the order must match Reason; window_closed is 2 and is written with
// a hyphen.
std::string_view reason_word(Reason r) {
  static constexpr std::array<std::string_view, 4> k{"stopped", "expired", "window-closed", "lost"};
  return k[static_cast<size_t>(r)];
}

}  // namespace

// The dividing line for the whole registry: active records count towards kMaxActive and accept
// changes, while the others can be forgotten or aged out.
bool active(Status s) {
  return s == Status::watching || s == Status::paused || s == Status::hidden;
}

models::json::Value Watch::to_json() const {
  models::json::Value v = models::json::Value::object();
  v["id"] = id;
  v["status"] = std::string(status_word(status));
  // Optional members are left out of the object when empty, not written as null, so a reader must
  // test for the key.
  if (reason) v["reason"] = std::string(reason_word(*reason));
  v["condition"] = condition.to_json();
  v["label"] = label;
  v["how"] = how == How::reading ? "reading" : "looking";
  v["app"] = app;
  v["windowId"] = windowId;
  v["rect"] = rect.to_json();
  v["offset"] = offset.to_json();
  v["everySeconds"] = everySeconds;
  v["startedAt"] = startedAt;
  v["endsAt"] = endsAt;
  if (checkedAt) v["checkedAt"] = *checkedAt;
  v["samples"] = samples;
  v["checks"] = checks;
  v["maxChecks"] = maxChecks;
  if (note) v["note"] = *note;
  if (seen) v["seen"] = *seen;
  if (before) v["before"] = before->to_json();
  if (after) v["after"] = after->to_json();
  if (beforeValue) v["beforeValue"] = *beforeValue;
  if (afterValue) v["afterValue"] = *afterValue;
  if (firedAt) v["firedAt"] = *firedAt;
  if (endedAt) v["endedAt"] = *endedAt;
  return v;
}

// The flag is stored first, so a thread that is between waits sees it at its next check. Setting
// pending under mu means a thread about to sleep cannot miss the wake-up: it either sees pending
// or is already waiting when notify_all runs.
void Signal::stop() {
  stopped.store(true, std::memory_order_seq_cst);
  {
    std::lock_guard lock(mu);
    pending = true;
  }
  cv.notify_all();
}

// The caller must hold mu_; this method doesn't lock it, since a second lock of a std::mutex on
// the same thread is undefined.
void Registry::housekeeping(uint64_t now) {
  std::erase_if(entries_, [&](const Entry& e) {
    if (active(e.watch.status)) return false;
    auto end = e.watch.endedAt ? e.watch.endedAt : e.watch.firedAt;
    if (!end) return false;
    // The times are unsigned, so an end later than now would wrap to a huge age and drop the
    // record at once; it counts as age 0 instead. With an end at 1,000,000 and now at 1,900,000
    // the age is 900,000, which is just enough to drop it.
    const uint64_t age = *end > now ? 0 : now - *end;
    return age >= kFinishedKeepMs;
  });
  size_t finished = std::count_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return !active(e.watch.status); });
  if (finished <= kFinishedKept) return;
  size_t drop = finished - kFinishedKept;
  // Entries stand in the order they were added, so the earliest added finished ones go first: with
  // 13 finished, drop starts at 3 and the last 10 stay. The lambda captures drop by reference so
  // that the countdown is shared if the algorithm copies the predicate.
  std::erase_if(entries_, [&](const Entry& e) {
    if (drop == 0 || active(e.watch.status)) return false;
    --drop;
    return true;
  });
}

std::vector<Watch> Registry::list(uint64_t now) {
  std::lock_guard lock(mu_);
  housekeeping(now);
  std::vector<Watch> out;
  for (const Entry& e : entries_) out.push_back(e.watch);
  return out;
}

size_t Registry::active_count() {
  std::lock_guard lock(mu_);
  return std::count_if(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return active(e.watch.status); });
}

std::optional<std::shared_ptr<Signal>> Registry::add(Watch record, uint64_t now) {
  std::lock_guard lock(mu_);
  housekeeping(now);
  // Counted here instead of through active_count, which would lock mu_ again. With three active
  // records a fourth active one is refused, while a record that is already finished is added
  // regardless of the limit.
  const size_t running = std::count_if(entries_.begin(), entries_.end(),
                                       [](const Entry& e) { return active(e.watch.status); });
  if (active(record.status) && running >= kMaxActive) return std::nullopt;
  auto signal = std::make_shared<Signal>();
  entries_.push_back(Entry{std::move(record), signal});
  return signal;
}

// Without an id every active watch is stopped. The record is closed here without waiting for the
// watch's thread, and a late update from that thread is ignored because the record is no longer
// active.
size_t Registry::stop(const std::optional<std::string>& id, uint64_t now) {
  std::lock_guard lock(mu_);
  size_t count = 0;
  for (Entry& e : entries_) {
    if (!active(e.watch.status) || (id && e.watch.id != *id)) continue;
    // This takes the signal's mutex while mu_ is held, so a thread must not call the registry
    // while it holds its signal's mutex, or the two could deadlock.
    e.signal->stop();
    e.watch.status = Status::ended;
    e.watch.reason = Reason::stopped;
    e.watch.endedAt = now;
    ++count;
  }
  return count;
}

bool Registry::forget(const std::string& id) {
  std::lock_guard lock(mu_);
  // An active watch is not removed, and the result is false just as for an unknown id; it has to
  // be stopped first.
  return std::erase_if(entries_, [&](const Entry& e) {
           return !active(e.watch.status) && e.watch.id == id;
         }) > 0;
}

void Registry::update(const std::string& id, const Progress& p) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.watch.id == id; });
  if (it == entries_.end() || !active(it->watch.status)) return;
  Watch& w = it->watch;
  w.samples = p.samples;
  w.checks = p.checks;
  w.note = p.note;
  // An empty seen keeps the last label, whereas note is overwritten each time and so can be
  // cleared.
  if (p.seen) w.seen = p.seen;
  w.how = p.how;
  w.rect = p.rect;
  switch (p.outcome) {
    case Progress::Outcome::none:
      break;
    case Progress::Outcome::fired:
      w.status = Status::fired;
      w.firedAt = p.now;
      w.endedAt = p.now;
      w.after = p.after;
      w.afterValue = p.after_value;
      break;
    case Progress::Outcome::already:
      w.status = Status::already;
      w.endedAt = p.now;
      break;
    case Progress::Outcome::ended:
      w.status = Status::ended;
      w.reason = p.reason;
      w.endedAt = p.now;
      break;
  }
}

// The check for an active record keeps a late call from reviving a watch that was stopped in the
// meantime. This is also where checkedAt is set; update leaves it alone.
void Registry::set_status(const std::string& id, Status status, uint64_t now) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.watch.id == id; });
  if (it == entries_.end() || !active(it->watch.status)) return;
  it->watch.status = status;
  it->watch.checkedAt = now;
}

}  // namespace ping_me
