/*
 * Runs one watch on its thread by alternating a wait with a round of checking. A round looks at
 * the time limit and the window first, then takes a sample, gets a verdict from the core or the
 * model, and returns an outcome that is reported to the registry. The core carries the streak, the
 * model check count and the earlier sample from round to round. Any outcome but none ends the
 * loop, as does a stop.
 */
#include "ping_me/watcher.hpp"

#include "look/redact.hpp"
#include "ping_me/ping_me.hpp"

namespace ping_me {

namespace {

constexpr uint32_t kLostRounds = 5;  // more than this many in a row ends the watch
// The least time between two model checks; rounds in between get no new answer from the model.
constexpr uint64_t kCheckGapMs = 30'000;

// The picture is empty when the sample came from an element, and ask_model uses that to choose
// between sending an image and sending words.
struct Taken {
  Sample sample;
  std::optional<look::Picture> picture;
};

// The default is a round with nothing to end the watch. The reason counts only with the outcome
// ended, since Registry::update ignores it otherwise.
struct Round {
  Progress::Outcome outcome = Progress::Outcome::none;
  Reason reason = Reason::lost;
  std::optional<Picture> after;
  std::optional<std::string> after_value;
};

Round ended(Reason r) {
  Round out;
  out.outcome = Progress::Outcome::ended;
  out.reason = r;
  return out;
}

class Loop {
 public:
  Loop(Watcher& w, std::stop_token stop) : w_(w), stop_(std::move(stop)) {}

  void run() {
    while (wait()) {
      Round round = one_round();
      // A stop can arrive while a round is capturing or asking the model. The result is then
      // thrown away, so nothing is reported after the stop has been seen.
      if (w_.signal->stopped.load(std::memory_order_acquire) || stop_.stop_requested()) return;
      ++samples_;
      report(round);
      if (round.outcome != Progress::Outcome::none) return;
    }
  }

 private:
  // Waits `every` or for the stop signal; false when the watch or the thread is to stop.
  bool wait() {
    std::unique_lock lock(w_.signal->mu);
    w_.clock->wait_until(w_.signal->cv, lock, w_.clock->now() + w_.every, stop_,
                         [&] { return w_.signal->pending; });
    // Read and cleared under the lock, which is then released before the loop goes on to call the
    // registry. Registry::stop takes the two locks in the order registry, then signal, so holding
    // this one during such a call could deadlock.
    const bool woken = w_.signal->pending;
    w_.signal->pending = false;
    lock.unlock();
    if (woken || stop_.stop_requested()) return false;
    return !w_.signal->stopped.load(std::memory_order_acquire);
  }

  void report(const Round& round) {
    Progress p;
    p.samples = samples_;
    p.checks = w_.core.checks;
    p.note = w_.core.note;
    p.seen = w_.core.seen;
    p.how = w_.how;
    p.rect = w_.area;
    p.outcome = round.outcome;
    p.reason = round.reason;
    p.after = round.after;
    p.after_value = round.after_value;
    p.now = w_.clock->wall_ms();
    w_.registry->update(w_.id, p);
  }

  void set_status(Status s) { w_.registry->set_status(w_.id, s, w_.clock->wall_ms()); }

  // Five lost rounds in a row are tolerated and the sixth ends the watch, as lost_ is then 6. A
  // sample that succeeds sets the count back to 0.
  Round lost_round() {
    w_.core.streak = 0;
    ++lost_;
    return lost_ > kLostRounds ? ended(Reason::lost) : Round{};
  }

  std::optional<Taken> take(const look::veil::Rect& clipped) {
    try {
      if (w_.how == How::looking) {
        auto picture = w_.eyes->capture(w_.window, clipped);
        if (!picture) return std::nullopt;
        Sample s = picture_sample(*w_.eyes, *picture, w_.core.working, w_.core.previous);
        return Taken{std::move(s), std::move(picture)};
      }
      // The element is looked up at the centre of the visible part, so an area partly outside the
      // window is still probed at a point inside it.
      auto element = w_.eyes->element_at(w_.pid, clipped.x + clipped.width / 2,
                                         clipped.y + clipped.height / 2);
      // An element without a value or text gives nothing to judge, so it counts as a failed
      // reading.
      if (!element || (!element->value && !element->text)) return std::nullopt;
      return Taken{element_sample(*element), std::nullopt};
    } catch (...) {
      return std::nullopt;
    }
  }

  // An element that can no longer be read: the area is looked at instead, with a fresh core.
  Round switch_to_looking(const look::veil::Rect& clipped) {
    std::optional<look::Picture> picture;
    try {
      picture = w_.eyes->capture(w_.window, clipped);
    } catch (...) {
    }
    if (!picture) return ended(Reason::lost);
    Sample first = picture_sample(*w_.eyes, *picture, w_.core.condition, std::nullopt);
    Core next(w_.core.condition, std::move(first));
    // The check count is carried over so that switching doesn't grant a new budget of kMaxChecks.
    // The working condition is kept too, along with an earlier note if there is one.
    next.checks = w_.core.checks;
    next.working = w_.core.working;
    next.note = w_.core.note ? w_.core.note : std::optional<std::string>(kSwitchedToLooking);
    w_.core = std::move(next);
    w_.how = How::looking;
    return {};
  }

  Verdict ask_model(const Taken& taken, const look::veil::Rect& clipped,
                    const look::veil::Rect& frame) {
    Core& core = w_.core;
    // The remembered verdict comes before the budget and the time gap, so a sample the core
    // already has an answer for needs no new model call.
    if (auto r = core.remembered(taken.sample); r != Verdict::undecided) return r;
    if (core.checks >= kMaxChecks) {
      core.fall_back(kBudgetSpent);
      return Verdict::undecided;
    }
    const uint64_t now = w_.clock->wall_ms();
    // With a last check at 100,000 ms, a round at 120,000 stays undecided and one at 130,000 may
    // ask.
    if (core.last_check && now - core.last_check_at < kCheckGapMs) return Verdict::undecided;
    const std::string question = core.condition.kind == condition::Kind::done
                                     ? std::string(kFinishQuestion)
                                     : core.condition.label();
    judge::Input input;
    if (taken.picture) {
      std::optional<Picture> jpeg;
      try {
        jpeg = pixels::jpeg(veil_check(*w_.eyes, *taken.picture, clipped, w_.pid, frame), 512, 75);
      } catch (...) {
      }
      // If covering or encoding fails, nothing is sent and the round stays undecided; the
      // uncovered picture is not used in its place.
      if (!jpeg) return Verdict::undecided;
      input = judge::PictureUrl{jpeg->dataUrl};
    } else {
      auto words = taken.sample.text ? taken.sample.text : value_label(taken.sample);
      if (!words) return Verdict::undecided;
      input = judge::Words{*words};
    }
    auto answer = w_.judge->check(question, input, stop_);
    return core.record(taken.sample, answer, now);
  }

  Round one_round() {
    Core& core = w_.core;
    if (w_.clock->wall_ms() >= w_.ends_at) return ended(Reason::expired);
    bool sharing = false;
    native::Presence presence;
    try {
      sharing = w_.eyes->sharing();
      presence = w_.eyes->window(w_.window);
    } catch (...) {
      // A failed look at the screen leaves the status, the streak and the lost count as they were,
      // and the next round tries again.
      return {};
    }
    // Checked before any capture, so no sample is taken while sharing is on. The streak is cleared
    // because the rounds that confirm a result must follow each other without a break.
    if (sharing) {
      core.streak = 0;
      set_status(Status::paused);
      return {};
    }
    if (presence.state == native::Presence::State::gone) return ended(Reason::window_closed);
    if (presence.state == native::Presence::State::hidden) {
      core.streak = 0;
      set_status(Status::hidden);
      return {};
    }
    set_status(Status::watching);
    const look::veil::Rect frame = presence.frame;
    // Worked out again each round from the window's present position, so the area follows a window
    // that moves. A window at x 300 with an offset of 20 puts the area at 320.
    w_.area = look::veil::Rect{frame.x + w_.offset.x, frame.y + w_.offset.y, w_.offset.width,
                               w_.offset.height};
    auto clipped = look::veil::intersection(w_.area, frame);
    if (!clipped || !(clipped->width > 0) || !(clipped->height > 0)) return lost_round();

    auto taken = take(*clipped);
    if (!taken) {
      // While reading an element, the first two failures count as lost rounds and the third
      // switches to pictures. While looking there is nothing to switch to, so failures add up
      // until lost_round ends the watch.
      if (w_.how == How::looking || lost_ < 2) return lost_round();
      return switch_to_looking(*clipped);
    }
    lost_ = 0;
    if (auto label = value_label(taken->sample)) core.seen = label;

    Verdict v;
    switch (core.local(taken->sample)) {
      case Local::met:
        v = Verdict::met;
        break;
      case Local::not_yet:
        v = Verdict::not_met;
        break;
      default:
        v = ask_model(*taken, *clipped, frame);
        // Once the working condition differs from the original, an undecided sample is settled
        // locally. The previous sample is cleared first, so this second call to local has none to
        // compare with. If the two conditions are equal, undecided is treated below as not met.
        if (v == Verdict::undecided && !(core.working == core.condition)) {
          core.previous.reset();
          v = core.local(taken->sample) == Local::met ? Verdict::met : Verdict::not_met;
        }
    }
    if (v != Verdict::met) {
      core.streak = 0;
      return {};
    }
    // Comes before the streak is counted, so this outcome ends the watch at once without a second
    // confirming round.
    if (core.already_by_model(taken->sample)) {
      Round r;
      r.outcome = Progress::Outcome::already;
      return r;
    }
    // With kHold at 2, the first met round brings the streak to 1 and waits; a second one in a row
    // fires. A round that isn't met in between starts the count again.
    if (++core.streak < kHold) return {};
    Round r;
    r.outcome = Progress::Outcome::fired;
    if (taken->picture) r.after = pixels::jpeg(*taken->picture, 320, 80);
    r.after_value = value_label(taken->sample);
    return r;
  }

  // A reference, so the Watcher must outlive the Loop; changes to its core, area and how are made
  // in place.
  Watcher& w_;
  std::stop_token stop_;
  uint32_t lost_ = 0;
  // Starts at 1 like Watch::samples, so the first reported round shows 2.
  uint32_t samples_ = 1;
};

}  // namespace

// Blocks until the watch ends or is stopped, so it needs a thread of its own.
void Watcher::run(std::stop_token stop) {
  Loop(*this, std::move(stop)).run();
}

}  // namespace ping_me
