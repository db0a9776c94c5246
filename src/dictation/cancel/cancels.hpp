#pragma once
// The registry where a cancel meets the work it cancels. A cancel records the ids it names (or,
// naming nothing, starts a new generation); work in flight asks, just before it records its
// result, whether it was cancelled; finished work links its ids to its history entry, so that a
// later cancel finds that entry. Entries last under 30 minutes and only the 16 newest of each
// list are kept. Nothing is saved.
//
// Not locked by itself: its owner keeps it behind one mutex, and every call here runs under it.
// Instants are the process's monotonic clock; the caller takes `now` once per operation.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dictation/cancel/cancel_request.hpp"

namespace dictation::cancel {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::seconds kKeepFor{1800};
inline constexpr size_t kMaxEntries = 16;

// What a piece of work takes when it starts: the ids its request named (absent ones left out) and
// the generation at that moment.
struct Watch {
  std::vector<std::string> ids;
  uint64_t generation = 0;
  bool operator==(const Watch&) const = default;
};

// What a cancel reached: the history entries to mark (sorted, each once) and the ids it named
// (dictation, target and session id, those present, in this order).
struct Reached {
  std::vector<std::string> history_ids;
  std::vector<std::string> ids;
  bool operator==(const Reached&) const = default;
};

class Cancels {
 public:
  // The watch of work that starts now under these ids.
  Watch watch(std::vector<std::string> ids) const { return {std::move(ids), generation_}; }
  uint64_t generation() const { return generation_; }

  // Records a validated cancel.
  Reached cancel(const CancelRequest& request, Instant now);
  // Whether the work under this watch was cancelled since it started.
  bool cancelled(const Watch& watch, Instant now);
  // Links the watch's ids to the history entry of its finished work; a watch without ids links
  // nothing.
  void written(const Watch& watch, std::string history_id, Instant now);

 private:
  struct CancelledId {
    std::string id;
    Instant at;
  };
  struct Written {
    std::vector<std::string> ids;
    std::string history_id;
    Instant at;
  };

  // Drops entries 30 minutes old or older, then all but the 16 newest of each list.
  void tidy(Instant now);

  std::deque<CancelledId> cancelled_;  // oldest first
  std::deque<Written> written_;        // oldest first
  uint64_t generation_ = 0;
};

}  // namespace dictation::cancel
