// The simulated input events: posted events change the desktop at once and are shown to the taps;
// the user's events (the scene's user-input list) are offered to the active taps first, which may
// swallow them.

#include <cmath>

#include "platform/sim/services.hpp"

namespace platform::sim {

namespace json = models::json;
using events::Event;
using events::EventType;

namespace {

bool is_mouse_down(EventType t) {
  return t == EventType::left_mouse_down || t == EventType::right_mouse_down ||
         t == EventType::other_mouse_down;
}

// Drags count as moves, so in apply a dragged event also sets the pointer and, when posted, is
// logged as "mouse-move".
bool is_mouse_move(EventType t) {
  return t == EventType::mouse_moved || t == EventType::left_mouse_dragged ||
         t == EventType::right_mouse_dragged || t == EventType::other_mouse_dragged;
}

bool is_mouse_up(EventType t) {
  return t == EventType::left_mouse_up || t == EventType::right_mouse_up ||
         t == EventType::other_mouse_up;
}

json::Value point_json(Point p) {
  return json::Value::array({p.x, p.y});
}

// Handle to a TapState that the core's tap list shares. Other code queues events into that state;
// run_for takes them out, runs the callback on the calling thread and hands the verdict back to
// whoever waits on the entry.
class SimTap final : public events::EventTap {
 public:
  explicit SimTap(std::shared_ptr<TapState> state) : state_(std::move(state)) {}

  ~SimTap() override {
    // Whoever waits for this tap's answer need not wait for the time-out.
    std::lock_guard lock(state_->m);
    // Only entries with a verdict object have someone waiting. Setting done without touching the
    // verdict field leaves the answer at the value it already held. The lock order here is the tap
    // state first, then the verdict.
    for (auto& pending : state_->queue)
      if (pending.verdict) {
        std::lock_guard slock(pending.verdict->m);
        pending.verdict->done = true;
        pending.verdict->cv.notify_all();
      }
    state_->queue.clear();
    // The state can outlive this handle through the core's list, so it is marked disabled as well
    // as emptied.
    state_->enabled = false;
  }

  void enable(bool on) override {
    std::lock_guard lock(state_->m);
    state_->enabled = on;
  }

  bool enabled() const override {
    std::lock_guard lock(state_->m);
    return state_->enabled;
  }

  void run_for(std::chrono::duration<double> slice) override {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(slice);
    std::unique_lock lock(state_->m);
    // The predicate is tested before the clock, so the deadline ends the loop only once the queue
    // is empty. A slice of 0 still handles everything already queued and then returns.
    while (state_->cv.wait_until(lock, deadline, [&] { return !state_->queue.empty(); })) {
      TapState::Pending pending = std::move(state_->queue.front());
      state_->queue.pop_front();
      // The entry has left the queue, so the lock can be dropped while the callback runs. The
      // callback may then call enable() or enabled(), which take this same lock, and new events
      // can be queued meanwhile.
      lock.unlock();
      events::TapVerdict verdict =
          state_->callback ? state_->callback(pending.event) : events::TapVerdict::pass;
      // A tap that is not active still has its callback run, but its answer is replaced, so it can
      // watch events and not swallow them.
      if (state_->option != events::TapOption::active) verdict = events::TapVerdict::pass;
      if (pending.verdict) {
        std::lock_guard slock(pending.verdict->m);
        // The first answer stands: if done is already set, a late verdict is discarded and only
        // the wake-up is repeated.
        if (!pending.verdict->done) {
          pending.verdict->done = true;
          pending.verdict->verdict = verdict;
        }
        pending.verdict->cv.notify_all();
      }
      lock.lock();
    }
  }

 private:
  std::shared_ptr<TapState> state_;
};

// The desktop's response to one event; `posted` tells the runtime's own events from the user's.
void apply(Core& core, const Event& e, bool posted, std::vector<Notice>& notices) {
  // Both callers hold core.mu here. Notices are only collected, and the callers send them after
  // unlocking. An event type without a branch, such as key_up, changes nothing here.
  if (is_mouse_down(e.type)) {
    core.mouse_down(e.location, e.button, posted, notices);
  } else if (is_mouse_move(e.type) || is_mouse_up(e.type)) {
    // A button release also moves the pointer to where it happened, but only posted moves are
    // logged.
    core.pointer = e.location;
    if (posted && is_mouse_move(e.type))
      core.log.write("mouse-move", {{"point", point_json(e.location)}});
  } else if (e.type == EventType::key_down) {
    if (posted) {
      // The tag records only whether user_data is non-zero, not its value.
      json::Value m = {{"keyCode", e.key_code}, {"flags", e.flags}, {"tag", e.user_data != 0}};
      if (!e.text.empty()) m["text"] = to_utf8(e.text);
      core.log.write("key", std::move(m));
    }
    core.key_down(e, notices);
  } else if (e.type == EventType::scroll_wheel) {
    if (posted)
      core.log.write("scroll", {{"wheels", json::Value::array({e.wheel1, e.wheel2})},
                                {"units", e.units == events::ScrollUnit::pixel ? "pixel" : "line"},
                                {"tag", e.user_data != 0}});
  } else if (e.type == EventType::flags_changed) {
    // Posted flags are logged and nothing more; hid_flags is set in deliver_user_input, from the
    // user's own events.
    if (posted) core.log.write("flags", {{"flags", e.flags}, {"tag", e.user_data != 0}});
  }
}

}  // namespace

std::optional<Event> SimEvents::create_event() {
  std::lock_guard lock(core_->mu);
  // With no known pointer position there is no event at all, whereas the keyboard and scroll
  // constructors fall back to Point{}.
  if (!core_->pointer) return std::nullopt;
  Event e;
  e.location = *core_->pointer;
  return e;
}

std::optional<Event> SimEvents::create_keyboard_event(uint16_t key_code, bool key_down) {
  std::lock_guard lock(core_->mu);
  Event e;
  e.type = key_down ? EventType::key_down : EventType::key_up;
  e.key_code = key_code;
  e.location = core_->pointer.value_or(Point{});
  return e;
}

std::optional<Event> SimEvents::create_mouse_event(EventType type, Point at,
                                                   events::MouseButton button) {
  // NaN and infinite coordinates are refused here, before they can become a pointer position. No
  // lock is needed, as no core state is read.
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) return std::nullopt;
  Event e;
  e.type = type;
  e.location = at;
  e.button = button;
  return e;
}

std::optional<Event> SimEvents::create_scroll_wheel_event(events::ScrollUnit units,
                                                          uint32_t wheel_count, int32_t wheel1,
                                                          int32_t wheel2) {
  if (wheel_count < 1 || wheel_count > 3) return std::nullopt;
  std::lock_guard lock(core_->mu);
  Event e;
  e.type = EventType::scroll_wheel;
  e.units = units;
  e.wheel1 = wheel1;
  // The second wheel counts only if the caller declared it: wheel_count 1 with wheel2 5 gives 0. A
  // count of 3 is accepted, but there is no third value to carry.
  e.wheel2 = wheel_count >= 2 ? wheel2 : 0;
  e.location = core_->pointer.value_or(Point{});
  return e;
}

void SimEvents::post(events::TapLocation, const Event& event) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(core_->mu);
    // Without accessibility trust the system drops posted events without a word.
    if (!core_->scene.permissions.accessibility) {
      core_->log.write("dropped-event", {{"type", static_cast<uint32_t>(event.type)}});
      // A dropped event reaches neither the desktop nor the taps; the log entry is its only trace.
      return;
    }
    apply(*core_, event, true, notices);
  }
  core_->notify(notices);
  // The taps see a posted event after the desktop has already changed, so they cannot hold it
  // back. core_->mu is released by now, which matters because the other SimEvents methods take it.
  core_->offer_to_taps(event);
}

std::unique_ptr<events::EventTap> SimEvents::create_tap(events::TapLocation,
                                                        events::TapPlacement placement,
                                                        events::TapOption option,
                                                        uint64_t event_mask,
                                                        events::TapCallback callback) {
  {
    std::lock_guard lock(core_->mu);
    if (!core_->scene.permissions.accessibility) return nullptr;
  }
  auto state = std::make_shared<TapState>();
  state->option = option;
  state->mask = event_mask;
  state->callback = std::move(callback);
  // The state is filled in completely before it enters the shared list, so no other thread can
  // find it half set up.
  state->enabled = true;
  std::lock_guard lock(core_->taps_mu);
  // The list order follows the placement: with taps A, B, a new head tap C gives C, A, B, and any
  // other placement gives A, B, C.
  if (placement == events::TapPlacement::head)
    core_->taps.insert(core_->taps.begin(), state);
  else
    core_->taps.push_back(state);
  return std::make_unique<SimTap>(state);
}

uint64_t SimEvents::flags_state(events::SourceState) {
  std::lock_guard lock(core_->mu);
  return core_->hid_flags;
}

bool SimEvents::key_state(events::SourceState, uint16_t key_code) {
  std::lock_guard lock(core_->mu);
  return core_->keys_down.contains(key_code);
}

double SimEvents::seconds_since_last_input(events::SourceState) {
  std::lock_guard lock(core_->mu);
  // deliver_user_input restarts this clock for each event, including those a tap swallowed.
  return std::chrono::duration<double>(Clock::now() - core_->last_input).count();
}

namespace {

const char* input_name(InputKind k) {
  switch (k) {
    case InputKind::mouse_move:
      return "mouse-move";
    case InputKind::mouse_drag:
      return "mouse-drag";
    case InputKind::mouse_down:
      return "mouse-down";
    case InputKind::mouse_up:
      return "mouse-up";
    case InputKind::click:
      return "click";
    case InputKind::key_down:
      return "key-down";
    case InputKind::key_up:
      return "key-up";
    case InputKind::key:
      return "key";
    case InputKind::flags:
      return "flags";
    case InputKind::scroll:
      return "scroll";
    case InputKind::tap_disabled:
      return "tap-disabled";
  }
  return "";
}

EventType button_event(events::MouseButton b, bool down) {
  switch (b) {
    case events::MouseButton::left:
      return down ? EventType::left_mouse_down : EventType::left_mouse_up;
    case events::MouseButton::right:
      return down ? EventType::right_mouse_down : EventType::right_mouse_up;
    case events::MouseButton::center:
      return down ? EventType::other_mouse_down : EventType::other_mouse_up;
  }
  return EventType::null;
}

EventType drag_event(events::MouseButton b) {
  switch (b) {
    case events::MouseButton::left:
      return EventType::left_mouse_dragged;
    case events::MouseButton::right:
      return EventType::right_mouse_dragged;
    case events::MouseButton::center:
      return EventType::other_mouse_dragged;
  }
  return EventType::null;
}

// Turns one scene input into the events it stands for, in order: a click or a key gives a down and
// then an up, tap_disabled gives none, and the other kinds give one.
std::vector<Event> events_of(Core& core, const UserInput& in) {
  std::vector<Event> out;
  Event e;
  e.button = in.button;
  {
    std::lock_guard lock(core.mu);
    // Keyboard and flags events keep this pointer position; mouse events replace it with the
    // input's own point.
    e.location = core.pointer.value_or(Point{});
  }
  switch (in.kind) {
    case InputKind::mouse_move:
    case InputKind::mouse_drag:
      e.type = in.kind == InputKind::mouse_move ? EventType::mouse_moved : drag_event(in.button);
      e.location = in.at;
      out.push_back(e);
      break;
    case InputKind::mouse_down:
    case InputKind::mouse_up:
    case InputKind::click:
      e.location = in.at;
      // The two tests overlap on purpose: a click passes both and yields down then up, while
      // mouse_down passes only the first and mouse_up only the second.
      if (in.kind != InputKind::mouse_up) {
        e.type = button_event(in.button, true);
        out.push_back(e);
      }
      if (in.kind != InputKind::mouse_down) {
        e.type = button_event(in.button, false);
        out.push_back(e);
      }
      break;
    case InputKind::key_down:
    case InputKind::key_up:
    case InputKind::key:
      e.key_code = in.key_code;
      e.flags = in.flags;
      e.text = to_utf16(in.text);
      if (in.kind != InputKind::key_up) {
        e.type = EventType::key_down;
        e.autorepeat = in.autorepeat;
        out.push_back(e);
      }
      if (in.kind != InputKind::key_down) {
        e.type = EventType::key_up;
        // The same Event object is reused for the release, so the autorepeat set for the press has
        // to be cleared.
        e.autorepeat = false;
        out.push_back(e);
      }
      break;
    case InputKind::flags:
      e.type = EventType::flags_changed;
      e.flags = in.flags;
      out.push_back(e);
      break;
    case InputKind::scroll:
      e.type = EventType::scroll_wheel;
      // The wheel values have the opposite sign to the scene's deltas: dy 3 becomes wheel1 -3.
      e.wheel1 = -in.dy;
      e.wheel2 = -in.dx;
      // A point equal to Point{} counts as not given, and the scroll then happens at the current
      // pointer.
      if (in.at != Point{}) e.location = in.at;
      out.push_back(e);
      break;
    case InputKind::tap_disabled:
      break;
  }
  return out;
}

}  // namespace

void deliver_user_input(Core& core, const UserInput& in) {
  if (in.kind == InputKind::tap_disabled) {
    core.log.write("user-input", {{"type", input_name(in.kind)}});
    core.notice_to_taps(EventType::tap_disabled_by_user_input);
    return;
  }
  // Each event is offered on its own, so a tap may swallow the press of a click and let the
  // release through.
  for (const Event& e : events_of(core, in)) {
    // This must come before core.mu is taken: a tap's callback may call SimEvents methods that
    // lock it, and waiting for the verdict with the lock held would block them.
    bool swallowed = core.offer_user_event(e);
    std::vector<Notice> notices;
    {
      std::lock_guard lock(core.mu);
      json::Value m = {{"type", input_name(in.kind)}, {"event", static_cast<uint32_t>(e.type)}};
      if (swallowed) m["swallowed"] = true;
      core.log.write("user-input", std::move(m));
      core.last_input = Clock::now();
      // A swallowed event is logged and counts as recent input, but leaves the flags, the held
      // keys and the desktop as they were.
      if (!swallowed) {
        switch (e.type) {
          case EventType::flags_changed:
            core.hid_flags = e.flags;
            break;
          case EventType::key_down:
            core.keys_down.insert(e.key_code);
            break;
          case EventType::key_up:
            core.keys_down.erase(e.key_code);
            break;
          default:
            break;
        }
        apply(core, e, false, notices);
      }
    }
    core.notify(notices);
  }
}

}  // namespace platform::sim
