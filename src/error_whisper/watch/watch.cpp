/*
 * Runs the watcher's thread and hands its findings to polls. A poll extends a deadline and starts
 * a thread if none runs; the thread leaves its loop once the deadline has passed. Inside `body`, a
 * switch of app, a notification or a periodic sweep sets a due time, at which `check` reads the
 * dialog, has `decide` judge it and offers the event to the queue. The front app, the inspection,
 * the queue and the deadline have a mutex each, and these are taken one at a time.
 */
#include "error_whisper/watch/watch.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "error_whisper/journal/store.hpp"
#include "error_whisper/native/observer.hpp"
#include "error_whisper/native/read.hpp"
#include "error_whisper/text/redact.hpp"
#include "focused_app/focused_app.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace error_whisper::watch {

namespace {

using namespace std::chrono_literals;
using Duration = models::Clock::duration;

constexpr auto kFrontEvery = 500ms;
constexpr auto kLongestWait = 500ms;
constexpr auto kShortestWait = 20ms;
// The delay between a switch or notification and the check it causes.
constexpr auto kSettle = 160ms;
constexpr auto kSweepEvery = 1500ms;
// Both are measured from the switch of app, not from the check before.
constexpr Duration kRetries[] = {600ms, 1500ms};
constexpr uint32_t kOnScreen =
    platform::window_list::on_screen_only | platform::window_list::exclude_desktop_elements;

bool trusted() {
  return platform::current()->accessibility().is_process_trusted();
}

Outcome outcome_of(native::ReadError error) {
  switch (error) {
    case native::ReadError::accessibility:
      return Outcome::accessibility;
    case native::ReadError::no_dialog:
      return Outcome::no_dialog;
    case native::ReadError::secure:
      return Outcome::secure;
    case native::ReadError::unsupported:
      return Outcome::unsupported;
  }
  return Outcome::no_dialog;
}

// A snooze whose end equals `now` is over. Names match without regard to ASCII case, and the size
// comparison spares the lowering of names that can't match.
bool snooze_applies(const journal::Snooze& snooze, std::string_view app, uint64_t now) {
  return snooze.until > now && snooze.app.size() == app.size() &&
         models::text::to_lower_ascii(snooze.app) == models::text::to_lower_ascii(app);
}

}  // namespace

bool Queue::offer(Event event, const std::string& signature) {
  std::erase_if(recent_, [&](const auto& kept) {
    // A wall clock set back would make the subtraction wrap to a huge age and drop the entry, so
    // the age is then taken as zero.
    uint64_t age = event.at > kept.second ? event.at - kept.second : 0;
    return age >= kRepeatMs;
  });
  auto key = std::pair(event.pid, signature);
  // A repeat doesn't renew the stored time, so an error that stays on screen is queued again once
  // two minutes have passed.
  if (recent_.contains(key)) return false;
  recent_.emplace(std::move(key), event.at);
  // Ids start at 1, so a cursor of 0 gets all the events held. The count goes on when old events
  // are dropped, so ids are not reused.
  event.id = ++count_;
  events_.push_back(std::move(event));
  while (events_.size() > kQueued) events_.pop_front();
  return true;
}

std::vector<Event> Queue::after(uint64_t cursor) const {
  std::vector<Event> out;
  for (const Event& e : events_)
    if (e.id > cursor) out.push_back(e);
  return out;
}

Decision decide(const dialog::Dialog& dialog, const journal::Book& book, uint64_t now) {
  if (!dialog::is_error(dialog)) return Outcome::not_error;
  std::string_view app = models::text::trim(dialog.app);
  for (const journal::Snooze& snooze : book.snoozed)
    if (snooze_applies(snooze, app, now)) return Outcome::snoozed;
  // Has to be built exactly as `reading` builds it, or `find` would not recognise a recorded
  // error.
  std::string signature = text::signature(text::redact_lines(dialog::message(dialog)));
  if (signature.empty()) return Outcome::no_words;
  auto match = journal::find(book.entries, signature);
  Event event;
  event.at = now;
  event.pid = dialog.pid;
  event.app = journal::clip(dialog.app, journal::kAppChars);
  event.kind = dialog.kind;
  event.known = match.has_value();
  event.fixed = match && !book.entries[match->index].fix.empty();
  event.full_screen = dialog.full_screen;
  event.frame = dialog::valid_rect(dialog.frame);
  return std::pair(std::move(event), std::move(signature));
}

Watcher::Watcher(std::shared_ptr<JournalCell> journal, std::shared_ptr<const models::Clock> clock)
    : journal_(std::move(journal)), clock_(std::move(clock)) {}

Watcher::~Watcher() {
  shutdown();
}

PollReply Watcher::poll(uint64_t after) {
  PollReply reply;
  if (trusted()) {
    {
      // The deadline is set before the thread starts; a new thread that found none would leave its
      // loop at once.
      std::lock_guard lock(deadline_mu_);
      deadline_ = clock_->now() + kKeepAlive;
    }
    // The exchange lets just one of several simultaneous polls start the thread.
    if (!started_.exchange(true, std::memory_order_acq_rel)) start();
    // Read again because `start` clears the flag when the watcher is closed or no thread could be
    // created.
    reply.watching = started_.load(std::memory_order_acquire);
  } else {
    reply.reason = "accessibility";
  }
  if (reply.watching) {
    std::lock_guard lock(front_mu_);
    reply.front = front_;
  }
  {
    std::lock_guard lock(inspection_mu_);
    reply.inspected = inspection_;
  }
  std::lock_guard lock(queue_mu_);
  reply.latest = queue_.count();
  reply.events = queue_.after(after);
  return reply;
}

void Watcher::start() {
  // Declared outside the locked block, so its destructor joins the old thread after `thread_mu_`
  // is released.
  std::jthread ended;
  {
    std::lock_guard lock(thread_mu_);
    if (closed_) {
      started_.store(false, std::memory_order_release);
      return;
    }
    ended = std::move(thread_);
    try {
      thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    } catch (const std::system_error&) {
      started_.store(false, std::memory_order_release);
    }
  }
  // The thread before has ended its body already; it is joined here, outside the lock.
}

void Watcher::stop() {
  {
    // A poll may set a new deadline before the thread notices, but the stop request below still
    // ends that thread.
    std::lock_guard lock(deadline_mu_);
    deadline_.reset();
  }
  std::lock_guard lock(thread_mu_);
  thread_.request_stop();
}

void Watcher::shutdown() {
  std::jthread thread;
  {
    std::lock_guard lock(thread_mu_);
    // Set under the same lock that `start` checks, so no thread can appear after the one taken
    // here.
    closed_ = true;
    thread = std::move(thread_);
  }
  {
    std::lock_guard lock(deadline_mu_);
    deadline_.reset();
  }
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
}

void Watcher::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "error-whisper");
  try {
    body(std::move(stop));
  } catch (...) {
    // A failure ends this thread only; the next poll starts another.
  }
  // The front is cleared before the flag: in the other order a poll could start a new thread whose
  // front this call would wipe.
  set_front(std::nullopt, false);
  started_.store(false, std::memory_order_release);
}

bool Watcher::alive() const {
  std::lock_guard lock(deadline_mu_);
  return deadline_ && clock_->now() < *deadline_;
}

void Watcher::body(std::stop_token stop) {
  if (stop.stop_requested()) return;
  const models::Clock& clock = *clock_;
  native::Observer observer(clock);
  std::optional<int32_t> followed;
  bool observed = false;
  std::optional<models::Clock::time_point> due, switched;
  size_t retry = 0;
  // Set back by one interval so that the first pass looks up the front app at once.
  auto last_front = clock.now() - kFrontEvery;
  auto last_sweep = clock.now();
  while (true) {
    if (!alive() || !trusted()) break;
    auto now = clock.now();
    if (now - last_front >= kFrontEvery) {
      last_front = now;
      std::optional<int32_t> pid = focused_app::current_pid();
      if (pid && pid != followed) {
        observed = observer.watch(*pid);
        set_front(pid, observed);
        followed = pid;
        switched = now;
        // A check is due even without a notification, since the dialog may have been open before
        // the switch.
        due = now + kSettle;
        retry = 0;
      } else if (!pid && followed) {
        set_front(std::nullopt, false);
        followed.reset();
        observed = false;
        due.reset();
        switched.reset();
      }
    }
    Duration timeout = kLongestWait;
    if (due) {
      Duration left = *due > clock.now() ? *due - clock.now() : Duration::zero();
      // The lower bound keeps an overdue check from spinning; the upper one makes the loop look at
      // the deadline and front app at least every half second or so.
      timeout = std::clamp<Duration>(left, kShortestWait, kLongestWait);
    }
    bool notified = observer.wait(std::chrono::duration<double>(timeout).count(), stop);
    now = clock.now();
    // A notification can bring a check forward but not put it off, so a steady stream of them
    // can't starve it. With a check due at 1000 ms, one at 900 leaves it at 1000, not 1060.
    if (notified) due = due ? std::min(*due, now + kSettle) : now + kSettle;
    // The sweep stands in for notifications when the observer could not be attached.
    if (followed && !observed && now - last_sweep >= kSweepEvery) {
      last_sweep = now;
      if (!due) due = now;
    }
    if (due && now >= *due) {
      due.reset();
      if (followed) {
        std::optional<dialog::Kind> kind = check(*followed);
        if (switched) {
          if (kind) {
            // A dialog found ends the retries. Otherwise checks follow 600 and 1500 ms after the
            // switch, and the third miss gives up.
            switched.reset();
          } else if (++retry > 2) {
            switched.reset();
          } else {
            due = *switched + kRetries[retry - 1];
          }
        }
      }
    }
    if (stop.stop_requested()) break;
  }
  observer.unwatch();
}

std::optional<dialog::Kind> Watcher::check(int32_t pid) {
  const uint64_t at = clock_->wall_ms();
  Inspection inspection;
  inspection.at = at;
  inspection.pid = pid;
  auto read = native::read(pid);
  if (!read) {
    inspection.outcome = outcome_of(read.error());
  } else {
    inspection.kind = read->kind;
    // The decision owns its strings, so nothing of the book is needed once the `read` call
    // returns.
    Decision decision =
        journal_->read([&](const journal::Book& book) { return decide(*read, book, at); });
    if (auto* outcome = std::get_if<Outcome>(&decision)) {
      inspection.outcome = *outcome;
    } else {
      auto& [event, signature] = std::get<std::pair<Event, std::string>>(decision);
      std::lock_guard lock(queue_mu_);
      inspection.outcome =
          queue_.offer(std::move(event), signature) ? Outcome::queued : Outcome::repeat;
    }
  }
  {
    // Stored after the event is queued. As `poll` copies the inspection first and the queue
    // second, a reply that says "queued" comes from a queue that already took the event.
    std::lock_guard lock(inspection_mu_);
    inspection_ = inspection;
  }
  return inspection.kind;
}

void Watcher::set_front(std::optional<int32_t> pid, bool observed) {
  if (!pid) {
    std::lock_guard lock(front_mu_);
    front_.reset();
    return;
  }
  Front front;
  front.at = clock_->wall_ms();
  front.pid = *pid;
  front.observed = observed;
  // The windows are listed before the lock is taken, so a poll doesn't wait for it. The name comes
  // from the process's first window that has one, and stays empty if there is none.
  if (auto windows = platform::current()->windows().copy_window_info(kOnScreen, 0)) {
    for (const platform::WindowInfo& w : *windows) {
      if (w.owner_pid != pid || !w.owner_name) continue;
      front.app = journal::clip(*w.owner_name, journal::kAppChars);
      break;
    }
  }
  std::lock_guard lock(front_mu_);
  front_ = std::move(front);
}

}  // namespace error_whisper::watch
