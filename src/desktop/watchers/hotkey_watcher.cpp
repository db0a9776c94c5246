/*
 * Turns the events of one system event tap into shortcut actions and screen-context samples. `run`
 * owns the tap on a thread of its own and pumps it in short slices, looking between slices for a
 * stop request and for a modifier that seems stuck. During a slice the tap calls `TapHandler`,
 * which feeds the gesture state machine, sends its actions to the bounded channel and decides
 * whether the event passes on or is swallowed. `Watcher::start` waits on a promise until that
 * thread has reported success or failure. The click-shield status is shared with the owner under a
 * mutex.
 */
#include "desktop/watchers/hotkey_watcher.hpp"

#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <string_view>

#include "desktop/actions.hpp"
#include "models/app_error.hpp"
#include "platform/platform.hpp"

namespace desktop::hotkeys::native {

namespace {

namespace ev = ::platform::events;
using ev::EventType;
using std::chrono::milliseconds;

constexpr std::chrono::duration<double> kRunLoopSlice{0.05};
// Measured from the last key or flags event; mouse and scroll events do not extend it.
constexpr Duration kStuckQuietTime = milliseconds(150);
constexpr Duration kScrollSpacing = milliseconds(80);

constexpr uint64_t kActiveMask = 0x401CDE;  // buttons, drags, keys, flags, scroll wheel
// This is the active mask without 0xDE, the bits of the buttons and drags, so under the
// listen-only tap `on_mouse` is not reached and no pointer samples are sent.
constexpr uint64_t kListenMask = 0x401C00;  // keys, flags, scroll wheel

constexpr std::string_view kUnavailable =
    "Native shortcuts are unavailable. Check Ostrel's macOS Accessibility permission.";
constexpr std::string_view kStoppedDuringStartup =
    "Native shortcut watcher stopped during startup.";

// Every bit of the chord must be set, and extra modifiers do not matter: chord 0b110 is down in
// flags 0b111 but not in 0b010.
bool fully_down(uint64_t chord, uint64_t flags) {
  return (flags & chord) == chord;
}

// Clamps before the cast, because converting an out-of-range double to an integer is undefined.
// The negated comparison also catches NaN, which becomes the minimum. For example 2.5 gives 3 and
// 1e12 gives 2147483647.
int32_t rounded(double v) {
  double r = std::round(v);
  if (!(r >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

std::pair<int32_t, int32_t> point_of(const ev::Event& e) {
  return {rounded(e.location.x), rounded(e.location.y)};
}

// Everything the tap callback works with; owned by the watcher thread and touched only there.
class TapHandler {
 public:
  TapHandler(const CoreShortcuts& shortcuts, ev::Events& events,
             std::shared_ptr<Channel<Action>> out, std::shared_ptr<Watcher::SharedStatus> status,
             bool samples)
      : events_(events),
        gestures_(shortcuts, events.flags_state(ev::SourceState::hid_system)),
        start_(SteadyClock::now()),
        out_(std::move(out)),
        status_(std::move(status)),
        samples_(samples) {}

  // The callback needs the handler before the tap exists, so the tap is handed over afterwards and
  // must be attached before it is enabled. The pointer is not owned.
  void attach(ev::EventTap* tap, bool active) {
    tap_ = tap;
    active_ = active;
  }
  bool stopped() const { return stopped_; }

  ev::TapVerdict on_event(ev::Event& e) {
    const Duration now = since_start();
    switch (e.type) {
      case EventType::tap_disabled_by_timeout:
      case EventType::tap_disabled_by_user_input:
        // Events may have been missed while the tap was off, so the gesture state starts afresh
        // before the tap is switched on again; without that call no further events would arrive.
        send(gestures_.handle(Input::reset(), now));
        if (tap_) tap_->enable(true);
        return ev::TapVerdict::pass;
      default:
        break;
    }
    // Tagged events leave before the gestures and `last_keyboard_` see them, so input the runtime
    // posts can neither form a shortcut nor postpone the stuck-modifier check.
    if (e.user_data == OWN_EVENT_TAG) return ev::TapVerdict::pass;  // the runtime's own input
    switch (e.type) {
      case EventType::left_mouse_down:
      case EventType::left_mouse_dragged:
      case EventType::left_mouse_up:
      case EventType::right_mouse_down:
      case EventType::right_mouse_dragged:
      case EventType::right_mouse_up:
        return on_mouse(e);
      case EventType::key_down: {
        last_keyboard_ = now;
        // Key repeats and keys pressed during the talk hold do not count as a change of the
        // screen.
        if (!e.autorepeat && !gestures_.hold_active(kTalk))
          sample(screen_context::Event{std::nullopt, screen_context::Reason::keyboard});
        // The verdict comes first because it depends on the hold state from before this key, which
        // `handle` may change.
        ev::TapVerdict verdict = escape_verdict(e);
        send(gestures_.handle(Input::key_down(e.key_code, e.autorepeat), now));
        return verdict;
      }
      case EventType::key_up: {
        last_keyboard_ = now;
        ev::TapVerdict verdict = escape_verdict(e);
        send(gestures_.handle(Input::key_up(e.key_code), now));
        return verdict;
      }
      case EventType::flags_changed:
        last_keyboard_ = now;
        send(gestures_.handle(Input::flags_of(e.flags), now));
        return ev::TapVerdict::pass;
      case EventType::scroll_wheel:
        // With scrolls at 0, 50 and 90 ms, the first and third are sampled, and the next sample is
        // due from 170 ms on. The gestures still get every scroll.
        if (samples_ && (!last_scroll_ || now - *last_scroll_ >= kScrollSpacing)) {
          last_scroll_ = now;
          sample(screen_context::Event{point_of(e), screen_context::Reason::scroll});
        }
        send(gestures_.handle(Input::scroll(), now));
        return ev::TapVerdict::pass;
      default:
        return ev::TapVerdict::pass;
    }
  }

  // Repairs a modifier release the tap missed, once the keyboard has been quiet for a while.
  void check_stuck_modifiers() {
    if (!gestures_.believes_something_down()) return;
    if (since_start() - last_keyboard_ < kStuckQuietTime) return;
    uint64_t system = events_.flags_state(ev::SourceState::hid_system);
    // The modifier flags do not include Escape, so its state is asked for separately.
    bool escape = events_.key_state(ev::SourceState::hid_system, kEscapeKey);
    send(gestures_.repair(system, escape));
  }

 private:
  Duration since_start() const { return SteadyClock::now() - start_; }

  // The initial values stand for a left button press; the switch changes only what differs from
  // that.
  ev::TapVerdict on_mouse(ev::Event& e) {
    ShieldButton button = ShieldButton::left;
    ClickPhase phase = ClickPhase::down;
    switch (e.type) {
      case EventType::left_mouse_dragged:
        phase = ClickPhase::drag;
        break;
      case EventType::left_mouse_up:
        phase = ClickPhase::up;
        break;
      case EventType::right_mouse_down:
        button = ShieldButton::right;
        break;
      case EventType::right_mouse_dragged:
        button = ShieldButton::right;
        phase = ClickPhase::drag;
        break;
      case EventType::right_mouse_up:
        button = ShieldButton::right;
        phase = ClickPhase::up;
        break;
      default:
        break;
    }
    const bool talking = gestures_.hold_active(kTalk);
    ClickFacts facts;
    // The system is asked for its flags only if the shield could need them; for an ordinary click
    // the facts keep their defaults.
    if (talking || shield_.shielding(button)) {
      const uint64_t chord = gestures_.chord(kTalk);
      facts.modifiers = events_.flags_state(ev::SourceState::hid_system) & kModifierMask;
      // Either source is enough: the chord counts as down if the system state or the event's own
      // flags show it, so one lagging behind the other does not look like a release.
      facts.chordDown =
          fully_down(chord, facts.modifiers) || fully_down(chord, e.flags & kModifierMask);
      facts.voiceHoldActive = talking;
    }
    // A listen-only tap cannot hold events back, so `active_` is tested first and the shield is
    // then not consulted. When a click is consumed, its status is copied out for `click_shield`.
    if (active_ && shield_.consume(button, phase, facts, models::now_ms())) {
      std::lock_guard lock(status_->m);
      status_->status = shield_.status();
      return ev::TapVerdict::swallow;
    }
    if (phase == ClickPhase::down && !talking)
      sample(screen_context::Event{point_of(e), screen_context::Reason::pointer});
    return ev::TapVerdict::pass;
  }

  // Escape is swallowed only while it cancels a hold, and then with its repeats and its key-up.
  ev::TapVerdict escape_verdict(const ev::Event& e) {
    if (e.key_code != kEscapeKey || !active_) return ev::TapVerdict::pass;
    // Decided once, at the first key-down, and kept for the repeats and the key-up, so that other
    // apps see either the whole key press or none of it, even if the hold ends in between.
    if (e.type == EventType::key_down && !e.autorepeat)
      escape_swallowed_ = gestures_.any_hold_active() || gestures_.cancelled_hold().has_value();
    // Read before the key-up clears the flag, so the key-up gets the same verdict as its key-down.
    bool swallow = escape_swallowed_;
    if (e.type == EventType::key_up) escape_swallowed_ = false;
    return swallow ? ev::TapVerdict::swallow : ev::TapVerdict::pass;
  }

  void sample(screen_context::Event e) {
    if (!samples_) return;
    send({Action::screen(e)});
  }

  // After a failed send the remaining actions are dropped, `stopped_` stays set, and `run` leaves
  // its loop after the current slice.
  void send(const std::vector<Action>& actions) {
    for (const Action& a : actions) {
      if (stopped_) return;
      // A reader that fell behind or went away stops the watcher; the tap never waits for it.
      if (out_->try_send(a) != Channel<Action>::Sent::ok) stopped_ = true;
    }
  }

  ev::Events& events_;
  Gestures gestures_;
  SteadyClock::time_point start_;
  Duration last_keyboard_{0};
  std::optional<Duration> last_scroll_;
  std::shared_ptr<Channel<Action>> out_;
  std::shared_ptr<Watcher::SharedStatus> status_;
  ClickShield shield_;
  ev::EventTap* tap_ = nullptr;
  bool active_ = false;
  bool escape_swallowed_ = false;
  bool samples_ = false;
  bool stopped_ = false;
};

bool screen_context_enabled() {
  const char* v = std::getenv("OSTREL_SCREEN_CONTEXT_ENABLED");
  // Only the exact text "1" enables sampling; "true" or an unset variable leaves it off.
  return v && std::string_view(v) == "1";
}

void run(std::stop_token stop, CoreShortcuts shortcuts, std::shared_ptr<Channel<Action>> out,
         std::shared_ptr<Watcher::SharedStatus> status,
         std::promise<std::optional<std::string>> report) {
  // The channel closes however the thread ends, so the owner always sees the end.
  struct CloseAtEnd {
    Channel<Action>& channel;
    ~CloseAtEnd() { channel.close(); }
  } close_at_end{*out};

  auto os = ::platform::current();
  auto& events = os->events();
  // Declared before the tap and so destroyed after it, because the tap's callback refers to the
  // handler. `close_at_end` comes earlier still, so the channel closes once both are gone.
  TapHandler handler(shortcuts, events, out, std::move(status), screen_context_enabled());
  auto callback = [&handler](ev::Event& e) { return handler.on_event(e); };
  bool active = true;
  auto tap = events.create_tap(ev::TapLocation::session, ev::TapPlacement::head,
                               ev::TapOption::active, kActiveMask, callback);
  // If the active tap is refused, a listening one still recognises the gestures, but clicks and
  // Escape then reach other apps.
  if (!tap) {
    active = false;
    tap = events.create_tap(ev::TapLocation::session, ev::TapPlacement::head,
                            ev::TapOption::listen_only, kListenMask, callback);
  }
  if (!tap) {
    report.set_value(std::string(kUnavailable));
    return;
  }
  handler.attach(tap.get(), active);
  tap->enable(true);
  // Reported only after the tap is attached and enabled, so a successful `start` means that events
  // are already being served.
  report.set_value(std::nullopt);

  while (!stop.stop_requested() && !handler.stopped()) {
    // Callbacks run inside this call, on this thread, which is why the handler needs no lock for
    // its own state.
    tap->run_for(kRunLoopSlice);
    handler.check_stuck_modifiers();
  }
  tap->enable(false);
}

}  // namespace

models::Result<Watcher> Watcher::start(CoreShortcuts shortcuts) {
  Watcher w;
  w.actions_ = std::make_shared<Channel<Action>>(kActionCapacity);
  w.status_ = std::make_shared<SharedStatus>();
  std::promise<std::optional<std::string>> report;
  auto reported = report.get_future();
  // The jthread passes its own stop token as the first argument. The promise moves into the
  // thread, so if the thread ends without setting it, `get` below throws instead of waiting
  // forever.
  w.thread_ = std::jthread(run, std::move(shortcuts), w.actions_, w.status_, std::move(report));
  std::optional<std::string> failure;
  try {
    failure = reported.get();
  } catch (const std::future_error&) {
    failure = std::string(kStoppedDuringStartup);  // the thread ended without a word
  }
  // `w` stops and joins its thread.
  if (failure) return std::unexpected(models::AppError::unavailable(*failure));
  return w;
}

// Locks because the tap thread may be writing the status at the same time. A moved-from watcher
// has no status and must not be asked.
ClickShieldStatus Watcher::click_shield() const {
  std::lock_guard lock(status_->m);
  return status_->status;
}

}  // namespace desktop::hotkeys::native
