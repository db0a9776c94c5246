/*
 * Starts, counts and stops the screen watches. `start` resolves a request to one window and an
 * area inside it, takes a first sample, records the watch and hands it to a thread of its own
 * unless the condition already holds. The threads sit in `runners_`, which `threads_mu_` guards
 * together with `closed_`. Finished threads are joined by the next `start` or `threads` call, and
 * `shutdown` ends the rest.
 */
#include "ping_me/ping_me.hpp"

#include <algorithm>
#include <cmath>

#include "look/never_show.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "ping_me/watcher.hpp"

namespace ping_me {

namespace {

using look::veil::Rect;
using models::AppError;

constexpr size_t kConditionChars = 400;
constexpr size_t kNeverShowNames = 100;
constexpr double kFreeCoordinate = 1'000'000;
constexpr double kFreeSide = 100'000;
constexpr double kSmallest = 8;

std::unexpected<AppError> refuse(std::string_view m) {
  return std::unexpected(AppError::bad_request(m));
}

bool in(std::string_view role, std::initializer_list<std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

bool value_role(std::string_view r) {
  return in(r, {"AXSlider", "AXLevelIndicator", "AXValueIndicator", "AXProgressIndicator"});
}

bool text_role(std::string_view r) {
  return in(r, {"AXButton", "AXHeading", "AXTextArea", "AXTextField", "AXStaticText",
                "AXMenuButton", "AXPopUpButton", "AXLink", "AXCell"});
}

double area_of(const Rect& r) {
  return r.width * r.height;
}

// Whether the element under the area can be read instead of looking at pixels.
bool readable(const std::optional<native::Element>& e, const condition::Condition& c,
              const Rect& area) {
  // A colour condition needs pixels, and a secure text field is never sampled through its element.
  if (!e || c.kind == condition::Kind::color || e->role == "AXSecureTextField") return false;
  auto common = look::veil::intersection(e->frame, area);
  if (!common || !(common->width > 0) || !(common->height > 0)) return false;
  // For a value control, at least half of the control must lie in the area, and the area may be at
  // most six times its size. A 200 x 20 slider (4,000) thus allows an area of up to 24,000.
  if (value_role(e->role))
    return e->value && area_of(*common) >= area_of(e->frame) / 2 &&
           area_of(area) <= 6 * area_of(e->frame);
  // For text the overlap is measured against the area instead: a 100 x 40 area (4,000) needs 2,000
  // of it covered by an element no larger than 16,000. A huge text area around a small selection
  // is therefore looked at, not read.
  if (text_role(e->role))
    return e->text && area_of(*common) >= area_of(area) / 2 &&
           area_of(e->frame) <= 4 * area_of(area);
  return false;
}

bool free_rect_ok(const Rect& r) {
  return look::veil::finite(r) && std::fabs(r.x) < kFreeCoordinate &&
         std::fabs(r.y) < kFreeCoordinate && r.width > 0 && r.width <= kFreeSide && r.height > 0 &&
         r.height <= kFreeSide;
}

}  // namespace

models::json::Value limits() {
  models::json::Value v = models::json::Value::object();
  v["maxActive"] = kMaxActive;
  v["maxChecks"] = kMaxChecks;
  v["maxMinutes"] = kMaxMinutes;
  v["everyMin"] = kEveryMin;
  v["everyMax"] = kEveryMax;
  v["hold"] = kHold;
  return v;
}

PingMe::PingMe(std::shared_ptr<Eyes> eyes, std::shared_ptr<const models::Clock> clock)
    : eyes_(std::move(eyes)), clock_(std::move(clock)) {}

// Each watcher holds a plain pointer to `registry_`, so the threads must end before the members
// go.
PingMe::~PingMe() {
  shutdown();
}

void PingMe::reap() {
  std::vector<Runner> finished;
  {
    std::lock_guard lock(threads_mu_);
    // Running threads move to the front in their old order; the finished tail is moved out and
    // then erased.
    auto split = std::stable_partition(runners_.begin(), runners_.end(),
                                       [](const Runner& r) { return !r.done->load(); });
    std::move(split, runners_.end(), std::back_inserter(finished));
    runners_.erase(split, runners_.end());
  }
  // Joined here, outside the lock: each has ended its loop already.
  for (Runner& r : finished) r.thread.join();
}

size_t PingMe::threads() {
  reap();
  std::lock_guard lock(threads_mu_);
  return runners_.size();
}

void PingMe::shutdown() {
  std::vector<Runner> all;
  {
    std::lock_guard lock(threads_mu_);
    // `start` tests this flag under the same lock before adding a runner, so a concurrent start is
    // either in the list taken here or refused.
    closed_ = true;
    all = std::move(runners_);
    runners_.clear();
  }
  // All are asked to stop before the first join, so the waits overlap instead of adding up. A
  // second call finds the list empty and does nothing.
  for (Runner& r : all) r.thread.request_stop();
  for (Runner& r : all)
    if (r.thread.joinable()) r.thread.join();
}

models::Result<Watch> PingMe::start(const StartRequest& request, std::shared_ptr<Judge> judge) {
  reap();
  if (models::text::char_count(request.condition) > kConditionChars)
    return refuse(kConditionTooLong);
  if (request.neverShow.size() > kNeverShowNames) return refuse(kNeverShowTooLong);
  // An early refusal that spares the screen work. Another start may still take the last place
  // meanwhile, so `registry_.add` below has the final word.
  if (registry_.active_count() >= kMaxActive) return refuse(kThreeWatches);
  const condition::Condition parsed = condition::parse(request.condition);
  if (!eyes_->screen_access()) return std::unexpected(AppError::forbidden(kNoScreenRecording));
  const std::vector<int32_t> own = eyes_->own();
  const std::vector<native::Win> windows = eyes_->windows();

  native::Win win;
  Rect area;
  // A window takes precedence over a bare rectangle, and a rectangle over a point.
  if (request.window) {
    if (!request.rect) return refuse(kChooseArea);
    auto it = std::find_if(windows.begin(), windows.end(), [&](const native::Win& w) {
      return w.id == *request.window && std::find(own.begin(), own.end(), w.pid) == own.end();
    });
    if (it == windows.end()) return refuse(kWindowGone);
    win = *it;
    // Here the rectangle is relative to the window: with the window at (100, 50), a rectangle at
    // (10, 20) starts at (110, 70) on the screen.
    area = Rect{win.bounds.x + request.rect->x, win.bounds.y + request.rect->y, request.rect->width,
                request.rect->height};
  } else if (request.rect) {
    if (!free_rect_ok(*request.rect)) return refuse(kBadArea);
    const Rect& r = *request.rect;
    // The centre of the rectangle picks the window, so a drag that spills over an edge still finds
    // the one it is mostly about.
    auto under = window_at(windows, own, r.x + r.width / 2, r.y + r.height / 2);
    if (!under) return refuse(kDragInside);
    win = *under;
    area = r;
  } else if (request.point) {
    const double x = request.point->x, y = request.point->y;
    if (!std::isfinite(x) || !std::isfinite(y)) return refuse(kBadPoint);
    auto under = window_at(windows, own, x, y);
    if (!under) return refuse(kClickInside);
    win = *under;
    auto element = eyes_->element_at(win.pid, x, y);
    // An element of plausible size becomes the area. Otherwise a 240 x 80 box centred on the point
    // is used: a click at (500, 300) gives x 380 to 620 and y 260 to 340.
    if (element && element->frame.width >= 8 && element->frame.width <= 900 &&
        element->frame.height >= 8 && element->frame.height <= 400)
      area = element->frame;
    else
      area = Rect{x - 120, y - 40, 240, 80};
  } else {
    return refuse(kChooseArea);
  }

  // All three ways of choosing have set `win` by now, so one check covers them, and it comes
  // before any picture is captured.
  for (const std::string& name : request.neverShow)
    if (look::veil::app_matches(win.owner, name)) {
      const std::string app = win.owner.empty() ? "That app" : win.owner;
      return std::unexpected(
          AppError::forbidden(app + " is on your Never Show list, so Tarvik won't watch it."));
    }

  auto clipped = look::veil::intersection(area, win.bounds);
  // Written as negated comparisons so that a NaN side is refused too. An area that hangs over the
  // window's edge is judged by what remains: 50 wide with 10 inside passes.
  if (!clipped || !(clipped->width >= kSmallest) || !(clipped->height >= kSmallest))
    return refuse(kTooSmall);
  area = *clipped;
  const Rect offset{area.x - win.bounds.x, area.y - win.bounds.y, area.width, area.height};

  // Looked up afresh at the centre of the clipped area, which may differ from the point or
  // rectangle that was requested.
  const auto element =
      eyes_->element_at(win.pid, area.x + area.width / 2, area.y + area.height / 2);
  const How how = readable(element, parsed, area) ? How::reading : How::looking;
  Sample first;
  std::optional<look::Picture> picture;
  // Reading takes no picture, so such a watch starts without a `before` image.
  if (how == How::reading) {
    first = element_sample(*element);
  } else {
    picture = eyes_->capture(win.id, area);
    if (!picture) return std::unexpected(AppError::unavailable(kCouldNotSee));
    first = picture_sample(*eyes_, *picture, parsed, std::nullopt);
  }

  const uint64_t now = clock_->wall_ms();
  // The interval is clamped into its range. A missing duration means the maximum, 0 becomes 1
  // minute, and larger values are capped.
  const uint64_t every = std::clamp<uint64_t>(request.everySeconds, kEveryMin, kEveryMax);
  uint64_t minutes = kMaxMinutes;
  if (request.minutes)
    minutes = *request.minutes == 0 ? 1 : std::min(*request.minutes, kMaxMinutes);

  Core core(parsed, first);
  // These two kinds rely on model checks; without permission or an available judge the core falls
  // back. This must precede the reads of `already` and `note` below.
  if (parsed.kind == condition::Kind::done || parsed.kind == condition::Kind::asks) {
    if (!request.modelChecks)
      core.fall_back(kChecksOff);
    else if (!judge || !judge->available())
      core.fall_back(kNoModelAccess);
  }
  const bool held = core.already();

  Watch w;
  // A failure to make an id returns here, before anything is recorded.
  std::string uuid = TRY(models::try_new_uuid());
  std::erase(uuid, '-');
  w.id = "watch-" + uuid;
  w.status = held ? Status::already : Status::watching;
  w.condition = parsed;
  w.label = parsed.label();
  w.how = how;
  w.app = std::string(models::text::first_chars(win.owner, 120));
  w.windowId = win.id;
  w.rect = area;
  w.offset = offset;
  w.everySeconds = every;
  w.startedAt = now;
  w.endsAt = now + minutes * 60'000;
  w.checkedAt = now;
  w.note = core.note;
  w.seen = value_label(first);
  if (picture) w.before = pixels::jpeg(*picture, 320, 80);
  w.beforeValue = value_label(first);
  if (held) {
    w.afterValue = w.beforeValue;
    w.endedAt = now;
  }

  // Held until the runner is stored, so `shutdown` can't come between the `closed_` test and the
  // new thread and miss it.
  std::lock_guard lock(threads_mu_);
  if (closed_) return std::unexpected(AppError::unavailable(kStartStopped));
  auto signal = registry_.add(w, now);
  if (!signal) return refuse(kThreeWatches);
  // A condition that held from the start is recorded as already ended and needs no thread.
  if (held) return w;

  Watcher watcher{.core = std::move(core),
                  .id = w.id,
                  .every = std::chrono::seconds(every),
                  .registry = &registry_,
                  .eyes = eyes_,
                  .judge = std::move(judge),
                  .signal = *signal,
                  .clock = clock_,
                  .offset = offset,
                  .area = area,
                  .ends_at = w.endsAt,
                  .window = win.id,
                  .pid = win.pid,
                  .how = how};
  // Shared because the `Runner` may be moved within the vector while its thread still has to set
  // the flag. Setting it is the thread's last step, so `reap` joins without a long wait.
  auto done = std::make_shared<std::atomic<bool>>(false);
  runners_.push_back(
      Runner{std::jthread([watcher = std::move(watcher), done](std::stop_token stop) mutable {
               watcher.run(std::move(stop));
               done->store(true);
             }),
             done});
  return w;
}

}  // namespace ping_me
