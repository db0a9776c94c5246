#pragma once
// The handle to the target worker, the one thread that captures fields of other apps, keeps their
// tickets and puts dictated text into them.
//
// Callers never wait for room: each call makes one attempt to queue its request (at most 16 wait
// at a time) and then waits for the worker's one-shot reply. The worker serves the requests one at
// a time in arrival order, so accessibility and pasteboard work for dictation never overlaps.
//
// A capture or an insert carries the caller's own word on whether it still wants the answer: one
// whose caller has gone by the time the worker reaches it (the app gave up while a paste held the
// worker, say) is dropped without any work, so no text is typed for nobody, and then typed again
// by paste-last. Its caller, if it still looks, gets the busy refusal.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "dictation/target/adapter.hpp"
#include "dictation/target/context.hpp"
#include "dictation/target/insert_request.hpp"
#include "dictation/target/ticket.hpp"
#include "models/app_error.hpp"

namespace dictation::target {

inline constexpr size_t kChannelCapacity = 16;
inline constexpr size_t kMaxTickets = 8;
inline constexpr int64_t kTicketLifetimeSeconds = 1'500;
inline constexpr int64_t kWatchLifetimeSeconds = 60;
inline constexpr std::chrono::seconds kIdleWake{30};

// Makes the worker's adapter on the worker thread, with the clock and the worker's stop token.
using AdapterFactory =
    std::function<std::unique_ptr<Adapter>(std::shared_ptr<Clock>, std::stop_token)>;

// What a reread finds: the inserted text, and the text that now stands in its place.
using Reread = std::pair<std::string, std::string>;

// Whether the caller of a request has gone away and will read no answer; empty: a caller that
// never goes. Asked on the worker thread while the caller waits for the reply.
using CallerGone = std::function<bool()>;

class NativeTargets {
 public:
  // The native adapter when typing into other apps is on, `Off` when it is off.
  explicit NativeTargets(bool desktop_input,
                         std::shared_ptr<Clock> clock = std::make_shared<models::SystemClock>());
  // Any adapter (tests).
  NativeTargets(AdapterFactory adapter, std::shared_ptr<Clock> clock);
  // Stops the worker, which releases every ticket and runs a pending restore once it is due (at
  // most 650 ms later), and joins it.
  ~NativeTargets();

  NativeTargets(const NativeTargets&) = delete;
  NativeTargets& operator=(const NativeTargets&) = delete;

  models::Result<TargetTicket> capture(Purpose purpose, CallerGone gone = {});
  // Never an error: a busy or missing worker gives no context.
  std::optional<Context> context(const std::string& target_id);
  models::Result<Placed> insert(InsertRequest request, bool copy_only, CallerGone gone = {});
  std::optional<Reread> reread();
  // Without waiting; a full queue drops it.
  void end_watch();

  struct Channel;

 private:
  std::shared_ptr<Channel> channel_;
  std::jthread worker_;
};

}  // namespace dictation::target
