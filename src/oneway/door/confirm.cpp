#include "oneway/door/confirm.hpp"

#include <condition_variable>
#include <mutex>
#include "oneway/classify/fill.hpp"

#include "cancellation/cancellation.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace oneway::door {

namespace {

struct Waiting {
  const ConfirmRequest& request;
  const models::Clock& clock;
  const std::string& id;
  const Channel& channel;
  std::chrono::steady_clock::time_point deadline;

  Decision until_decided() {
    auto& cancellation = *request.cancellation;
    Senses* senses = request.senses.get();
    bool escape_released = senses ? !senses->escape() : false;
    bool control_released = senses ? !senses->control_only() : false;
    while (true) {
      if (cancellation.is_cancelled()) return Decision::Closed;
      auto received = channel.peek();
      if (received.closed) return received.decision.value_or(Decision::Closed);
      if (clock.now() >= deadline) return Decision::TimedOut;
      if (cancellation.yielded()) return Decision::Closed;
      if (senses) {
        if (auto d = request.doors->sense(id, *senses, escape_released, control_released,
                                          clock.wall_ms()))
          return *d;
      }
      channel.wait_until(cancellation.cancelled(), std::chrono::steady_clock::now() + kTick);
    }
  }

  // A step must not run while Control is still down: the keys it posts would reach the app as
  // Control shortcuts. So a Control go-ahead waits for the key to come up, at most until the
  // door's deadline; still down then, or cancelled meanwhile, the step is stopped.
  Decision after_control_hold() {
    auto& cancellation = *request.cancellation;
    while (true) {
      if (cancellation.is_cancelled()) return Decision::Closed;
      if (!request.senses || !request.senses->control_only()) return Decision::Held;
      if (clock.now() >= deadline) return Decision::Closed;
      // One tick of the poll; a cancel cuts it short.
      models::sleep_for(kTick, cancellation.cancelled());
    }
  }
};

}  // namespace

models::Result<Decision> confirm(const ConfirmRequest& request) {
  const models::SystemClock system;
  const models::Clock& clock = request.clock ? *request.clock : system;
  auto id = TRY(models::try_new_uuid());
  if (request.report) request.report(fill("Waiting for you to confirm. {}", request.step.caption));

  auto [channel, sender] = Channel::make();
  Pending door;
  door.id = id;
  door.task_id = request.task_id;
  door.kind = request.kind;
  door.verb = request.step.verb;
  door.caption = request.step.caption;
  door.label = request.step.label;
  door.place = std::string(models::text::first_chars(request.place, 80));
  door.frame = request.frame;
  door.opened_at = clock.wall_ms();
  door.expires_at = door.opened_at + kDoorMs;
  if (request.frame && request.senses) door.origin = request.senses->pointer();
  door.waiter.emplace(std::move(sender));
  request.doors->open(std::move(door));

  Decision decision;
  {
    Close close(*request.doors, id);
    Waiting waiting{request, clock, id, *channel, clock.now() + std::chrono::milliseconds(kDoorMs)};
    decision = waiting.until_decided();
    request.doors->remove(id);
    if (decision == Decision::Held) decision = waiting.after_control_hold();
  }
  // A step whose site could not be read waits at its door without a lease to end.
  if (goes_ahead(decision) && request.lease_scope &&
      !request.leases->covers(request.task_id, request.lease_kind, request.lease_scope,
                              clock.wall_ms()))
    decision = Decision::Ended;
  if (request.report) request.report(status_line(decision));
  return decision;
}

}  // namespace oneway::door
