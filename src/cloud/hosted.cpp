/*
 * Keeps request bodies in memory under short-lived tickets and hands each one back to whoever
 * presents its ticket. The overloads without a time argument read the clocks and pass on to the
 * ones that do the work. Age is measured on the steady clock, while the wall clock feeds just the
 * reported expiry. Copies of one client share a single table through a shared pointer, and its
 * mutex guards every access to it.
 */
#include "cloud/hosted.hpp"

#include "models/ids.hpp"

namespace cloud {

using models::json::Sorted;

Hosted Hosted::create(std::string origin) {
  Hosted h;
  h.origin = std::move(origin);
  h.voice_tickets = std::make_shared<VoiceTickets>();
  h.revoked_notice = std::make_shared<std::atomic<bool>>(false);
  return h;
}

models::Result<Sorted> Hosted::voice_ticket(const Sorted& body) const {
  int64_t wall = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return voice_ticket(body, VoiceTickets::Clock::now(), wall < 0 ? 0 : wall);
}

models::Result<Sorted> Hosted::voice_ticket(const Sorted& body, VoiceTickets::Clock::time_point now,
                                            int64_t wall_seconds) const {
  auto unavailable = [] {
    return std::unexpected(models::AppError::unavailable(kVoiceUnavailable));
  };
  if (!voice_tickets) return unavailable();
  std::lock_guard lock(voice_tickets->mutex);
  if (voice_tickets->broken) return unavailable();
  try {
    auto& table = voice_tickets->tickets;
    std::erase_if(table,
                  [&](const auto& entry) { return now - entry.second.first >= kVoiceTicketAge; });
    // Room is made before the insert: the loop stops at 7 entries, so the new one brings the table
    // to 8 at most. The scan compares creation times because the map is ordered by ticket text.
    while (table.size() > kMaxVoiceTickets - 1) {
      auto oldest = table.begin();
      for (auto it = table.begin(); it != table.end(); ++it)
        if (it->second.first < oldest->second.first) oldest = it;
      table.erase(oldest);
    }
    std::string ticket = "hosted_" + models::new_uuid();
    Sorted model = nullptr;
    if (body.is_object()) {
      auto session = body.find("session");
      if (session != body.end() && session->is_object()) {
        auto m = session->find("model");
        if (m != session->end()) model = *m;
      }
    }
    table.insert_or_assign(ticket, std::make_pair(now, body));
    Sorted answer = Sorted::object();
    answer["value"] = ticket;
    // The 60 matches kVoiceTicketAge, so change both together; a wall time of 1000 gives 1060.
    answer["expires_at"] = (wall_seconds < 0 ? 0 : wall_seconds) + 60;
    answer["session"] = Sorted{{"model", std::move(model)}};
    return answer;
  } catch (...) {
    // The lock is still held here, so the next caller in any copy already sees the flag and is
    // refused.
    voice_tickets->broken = true;
    return unavailable();
  }
}

std::optional<Sorted> Hosted::take(std::string_view ticket) const {
  return take(ticket, VoiceTickets::Clock::now());
}

std::optional<Sorted> Hosted::take(std::string_view ticket,
                                   VoiceTickets::Clock::time_point now) const {
  if (!voice_tickets) return std::nullopt;
  std::optional<std::pair<VoiceTickets::Clock::time_point, Sorted>> entry;
  {
    std::lock_guard lock(voice_tickets->mutex);
    if (voice_tickets->broken) return std::nullopt;
    auto it = voice_tickets->tickets.find(ticket);
    if (it == voice_tickets->tickets.end()) return std::nullopt;
    // Taking and erasing under one lock means that of two callers with the same ticket just one
    // gets the body. The age is checked after that, and exactly 60 seconds is already too old.
    entry = std::move(it->second);
    voice_tickets->tickets.erase(it);
  }
  if (now - entry->first >= kVoiceTicketAge) return std::nullopt;
  return std::move(entry->second);
}

size_t Hosted::ticket_count() const {
  if (!voice_tickets) return 0;
  std::lock_guard lock(voice_tickets->mutex);
  return voice_tickets->tickets.size();
}

}  // namespace cloud
