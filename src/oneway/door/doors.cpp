/*
 * Keeps the waiting doors and turns input into decisions by two routes. Answers from the app and
 * the end of a task or an access go through `resolve`, which takes the door out of the list and
 * sends the decision down its channel. The keyboard and pointer go through `sense`, which the
 * waiting step polls; it returns the decision and leaves the door listed until the caller removes
 * it. `mu_` guards the list and is not recursive, so the bulk closers collect ids under it and
 * resolve them after releasing it.
 */
#include "oneway/door/doors.hpp"

#include <algorithm>
#include <cmath>

#include "models/text.hpp"

namespace oneway::door {

namespace {

double distance(::platform::Point a, ::platform::Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

models::json::Sorted view(const Pending& door) {
  using models::json::Sorted;
  Sorted v = Sorted::object();
  v["caption"] = door.caption;
  v["engaged"] = door.engaged;
  v["expiresAt"] = door.expires_at;
  if (door.frame) {
    v["frame"] = Sorted{{"height", door.frame->height},
                        {"width", door.frame->width},
                        {"x", door.frame->x},
                        {"y", door.frame->y}};
  } else {
    v["frame"] = nullptr;
  }
  v["holdMs"] = door.hold_ms;
  // Null while no hold is being counted; `sense` sets and clears it.
  v["holdingSince"] = door.holding_since ? Sorted(*door.holding_since) : Sorted();
  v["id"] = door.id;
  v["kind"] = std::string(models::json::spelling(door.kind));
  v["label"] = door.label;
  v["openedAt"] = door.opened_at;
  v["place"] = door.place;
  v["taskId"] = door.task_id;
  v["verb"] = std::string(models::json::spelling(door.verb));
  return v;
}

bool typed_confirms(std::string_view typed) {
  std::string_view s = models::text::trim(typed);
  while (s.ends_with('.')) s.remove_suffix(1);
  // " Confirm.. " passes, but "confirm ." does not: the blank left before the full stop is not
  // trimmed again.
  return models::text::to_lower_ascii(s) == "confirm";
}

void Doors::open(Pending door) {
  std::lock_guard lock(mu_);
  doors_.push_back(std::move(door));
}

void Doors::remove(std::string_view id) {
  // Declared outside the locked block so that it is destroyed after the unlock. An unknown id is
  // harmless, which matters because `confirm` removes its door and `Close` then does so again.
  std::vector<Pending> gone;
  {
    std::lock_guard lock(mu_);
    for (auto it = doors_.begin(); it != doors_.end();) {
      if (it->id == id) {
        gone.push_back(std::move(*it));
        it = doors_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // `gone` closes its channels here, outside the lock.
}

std::vector<models::json::Sorted> Doors::views() const {
  std::lock_guard lock(mu_);
  std::vector<models::json::Sorted> out;
  out.reserve(doors_.size());
  for (const auto& d : doors_) out.push_back(view(d));
  return out;
}

bool Doors::contains(std::string_view id) const {
  return task_of(id).has_value();
}

std::optional<std::string> Doors::task_of(std::string_view id) const {
  std::lock_guard lock(mu_);
  for (const auto& d : doors_)
    if (d.id == id) return d.task_id;
  return std::nullopt;
}

std::optional<std::string_view> Doors::act(std::string_view id, Action action,
                                           std::string_view typed) {
  switch (action) {
    case Action::Confirm:
      // Checked before the door is looked up, so a wrong word leaves the door waiting.
      if (!typed_confirms(typed)) return kTypeConfirm;
      if (!resolve(id, Decision::Typed)) return kNoLongerWaiting;
      return std::nullopt;
    case Action::Cancel:
      if (!resolve(id, Decision::Cancelled)) return kNoLongerWaiting;
      return std::nullopt;
    case Action::Engage: {
      std::lock_guard lock(mu_);
      for (auto& d : doors_) {
        if (d.id == id) {
          // From now on `sense` no longer takes pointer movement as a refusal.
          d.engaged = true;
          return std::nullopt;
        }
      }
      return kNoLongerWaiting;
    }
  }
  return kNoLongerWaiting;
}

bool Doors::resolve(std::string_view id, Decision decision) {
  std::lock_guard lock(mu_);
  auto it =
      std::find_if(doors_.begin(), doors_.end(), [&](const Pending& d) { return d.id == id; });
  if (it == doors_.end()) return false;
  // Moved out before the erase: erasing the entry with its sender still inside would close the
  // channel without a decision.
  Pending door = std::move(*it);
  doors_.erase(it);
  // Sent under the lock, so no one else can find this door and decide it a second time.
  if (door.waiter) door.waiter->send(decision);
  return true;
}

std::optional<Decision> Doors::sense(std::string_view id, Senses& senses, bool& escape_released,
                                     bool& control_released, uint64_t now) {
  {
    std::lock_guard lock(mu_);
    if (doors_.empty() || doors_.front().id != id) {
      // A door behind the front one forgets earlier releases, so a key still down when it reaches
      // the front must come up before it counts.
      escape_released = false;
      control_released = false;
      return std::nullopt;
    }
  }
  const bool escape = senses.escape();
  const bool control = senses.control_only();
  if (!control) control_released = true;
  // Escape is tested before the hold, so it wins when both would decide on the same tick.
  if (escape) {
    if (escape_released) return Decision::Escape;
  } else {
    escape_released = true;
  }
  std::optional<::platform::Rect> frame;
  std::optional<::platform::Point> origin;
  {
    std::lock_guard lock(mu_);
    // Looked up again because the lock was released while the senses were read, and the door may
    // have been resolved meanwhile.
    auto it =
        std::find_if(doors_.begin(), doors_.end(), [&](const Pending& d) { return d.id == id; });
    if (it == doors_.end()) return std::nullopt;
    if (control && control_released) {
      if (!it->holding_since) it->holding_since = now;
      // A wall clock set back gives 0 instead of wrapping around. With a hold begun at 5000 and
      // `hold_ms` 1000, a tick at 5975 keeps waiting and one at 6000 returns `Held`.
      const uint64_t held = now > *it->holding_since ? now - *it->holding_since : 0;
      if (held >= it->hold_ms) return Decision::Held;
    } else {
      it->holding_since.reset();
    }
    if (it->frame && it->origin && !it->engaged) {
      frame = it->frame;
      origin = it->origin;
    }
  }
  if (frame && origin) {
    if (auto p = senses.pointer()) {
      const ::platform::Point centre{frame->x + frame->width / 2, frame->y + frame->height / 2};
      // Both tests must hold, so a long move towards the target is no refusal. With the centre at
      // (50, 20) and the origin at (350, 20), a pointer at (600, 20) is 250 from the origin and
      // 550 from the centre, over 220 and 410, so it is `Away`; at (110, 20) it has moved 240 but
      // is only 60 from the centre.
      if (distance(*p, *origin) > kAwayFromOrigin &&
          distance(*p, centre) > distance(*origin, centre) + kAwayMargin)
        return Decision::Away;
    }
  }
  return std::nullopt;
}

size_t Doors::resolve_all(const std::vector<std::string>& ids, Decision decision) {
  size_t ended = 0;
  // A door decided since its id was collected is not counted.
  for (const auto& id : ids) ended += resolve(id, decision) ? 1 : 0;
  return ended;
}

size_t Doors::close_task(std::string_view task) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    for (const auto& d : doors_)
      if (d.task_id == task) ids.push_back(d.id);
  }
  return resolve_all(ids, Decision::Closed);
}

size_t Doors::end_access(std::string_view task, lease::LeaseKind kind,
                         const std::optional<std::string>& place) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    for (const auto& d : doors_) {
      if (d.task_id != task || !kind_matches(d.kind, kind)) continue;
      // Without a place, doors of the task and kind end whatever their place.
      if (place && !lease::same_ascii(d.place, models::text::trim(*place))) continue;
      ids.push_back(d.id);
    }
  }
  return resolve_all(ids, Decision::Ended);
}

}  // namespace oneway::door
