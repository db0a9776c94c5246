/*
 * Matches cancels with dictation work through two short lists and a generation counter. `cancel`
 * records ids and collects the history entries already linked to them, `cancelled` compares a
 * watch with the recorded ids and the generation, and `written` adds the links. Old and surplus
 * entries are dropped during these calls, not by a timer.
 */
#include "dictation/cancel/cancels.hpp"

#include <algorithm>

namespace dictation::cancel {

namespace {

// An entry from a later instant than `now` has no age yet and stays.
bool expired(Instant at, Instant now) {
  if (now < at) return false;
  // Cut to whole seconds: 1799.9 s counts as 1799 and stays, 1800 s goes.
  return std::chrono::duration_cast<std::chrono::seconds>(now - at) >= kKeepFor;
}

template <class List>
void tidy_list(List& list, Instant now) {
  std::erase_if(list, [&](const auto& entry) { return expired(entry.at, now); });
  while (list.size() > kMaxEntries) list.pop_front();
}

}  // namespace

void Cancels::tidy(Instant now) {
  tidy_list(cancelled_, now);
  tidy_list(written_, now);
}

Reached Cancels::cancel(const CancelRequest& request, Instant now) {
  tidy(now);
  Reached reached;
  for (const auto* id : {&request.dictation_id, &request.target_id, &request.session_id})
    if (*id) reached.ids.push_back(**id);
  // A request with only a history id does not cancel everything, so the generation stays.
  if (reached.ids.empty() && !request.history_id) ++generation_;
  if (request.history_id) reached.history_ids.push_back(*request.history_id);
  for (const auto& id : reached.ids) {
    for (const auto& record : written_)
      if (std::ranges::find(record.ids, id) != record.ids.end())
        reached.history_ids.push_back(record.history_id);
    cancelled_.push_back({id, now});
  }
  // Again, because up to three ids were just added.
  tidy(now);
  std::ranges::sort(reached.history_ids);
  // Finds only neighbouring repeats, hence the sort before it.
  const auto repeats = std::ranges::unique(reached.history_ids);
  reached.history_ids.erase(repeats.begin(), repeats.end());
  return reached;
}

bool Cancels::cancelled(const Watch& watch, Instant now) {
  tidy(now);
  if (watch.generation != generation_) return true;
  return std::ranges::any_of(cancelled_, [&](const CancelledId& entry) {
    return std::ranges::find(watch.ids, entry.id) != watch.ids.end();
  });
}

void Cancels::written(const Watch& watch, std::string history_id, Instant now) {
  if (watch.ids.empty()) return;
  written_.push_back({watch.ids, std::move(history_id), now});
  tidy(now);
}

}  // namespace dictation::cancel
