#pragma once
// The relay state that a hosted model client carries: the relay origin, the one-time voice
// tickets, the flag that says whether the relay has refused this Mac's sign-in, and the switch
// that lets this client tell the desktop app about it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace cloud {

inline constexpr std::string_view kVoiceUnavailable = "Voice is unavailable. Reopen Tarvik.";
inline constexpr size_t kMaxVoiceTickets = 8;
inline constexpr std::chrono::seconds kVoiceTicketAge{60};

// The tickets of every copy of one hosted client: ticket text to (creation time, the stored
// client-secret request body).
struct VoiceTickets {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  // Set when an operation failed while holding the lock; the table is not used again.
  bool broken = false;
  std::map<std::string, std::pair<Clock::time_point, models::json::Sorted>, std::less<>> tickets;
};

struct Hosted {
  std::string origin;
  std::shared_ptr<VoiceTickets> voice_tickets;
  std::shared_ptr<std::atomic<bool>> revoked_notice;
  bool sign_in_notice = false;

  // A fresh state: no tickets, the flag clear, the notice switch off.
  static Hosted create(std::string origin);

  // Stores the body under a new ticket and answers in the shape of a client-secret answer:
  // {expires_at, session: {model}, value}.
  models::Result<models::json::Sorted> voice_ticket(const models::json::Sorted& body) const;
  models::Result<models::json::Sorted> voice_ticket(const models::json::Sorted& body,
                                                    VoiceTickets::Clock::time_point now,
                                                    int64_t wall_seconds) const;

  // The stored body of a ticket younger than 60 seconds; the ticket is gone afterwards, valid or
  // not, so it works once.
  std::optional<models::json::Sorted> take(std::string_view ticket) const;
  std::optional<models::json::Sorted> take(std::string_view ticket,
                                           VoiceTickets::Clock::time_point now) const;

  size_t ticket_count() const;
};

}  // namespace cloud
