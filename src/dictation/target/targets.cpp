/*
 * Runs dictation's field work on one worker thread. Each public call wraps its arguments in a
 * message, queues it in the shared channel and, unless it only ends the watch, blocks on the
 * future paired with the message's promise. The worker takes one message at a time, runs the
 * adapter's due work first, then handles the message against its tickets and its single watch. A
 * capture stores a snapshot under a new id, an insert consumes it, and a successful direct insert
 * starts the watch that a later reread compares with the field. A message destroyed without an
 * answer breaks its promise, which the caller sees as busy or as no result.
 */
#include "dictation/target/targets.hpp"

#include <pthread.h>

#include <future>
#include <map>
#include <variant>

#include "dictation/cleanup/dictated_text.hpp"
#include "dictation/learn/learn.hpp"
#include "dictation/target/messages.hpp"
#include "dictation/target/native_adapter.hpp"
#include "models/ids.hpp"

namespace dictation::target {

namespace {

using models::AppError;

// The worker's name; the system keeps its first 15 bytes.
constexpr std::string_view kWorkerName = "ostrel-dictation-target";

struct CaptureMsg {
  Purpose purpose;
  CallerGone gone;
  std::promise<models::Result<TargetTicket>> reply;
};
struct ContextMsg {
  std::string target_id;
  std::promise<std::optional<Context>> reply;
};
struct InsertMsg {
  InsertRequest request;
  // When set, a failed direct insert is answered with its error even if the adapter would allow a
  // paste.
  bool copy_only;
  CallerGone gone;
  std::promise<models::Result<Placed>> reply;
};
struct RereadMsg {
  std::promise<std::optional<Reread>> reply;
};
// Carries no promise, so the sender has nothing to wait for.
struct EndWatchMsg {};

using Request = std::variant<CaptureMsg, ContextMsg, InsertMsg, RereadMsg, EndWatchMsg>;

AppError busy() {
  return AppError::unavailable(kBusy);
}

// Whole seconds from `then` to `now`; none when the clock reads earlier than `then`.
std::optional<int64_t> age_seconds(Clock::time_point now, Clock::time_point then) {
  if (now < then) return std::nullopt;
  // The cast truncates: 59.9 s counts as 59, so a 60 s limit is reached only after the full 60 s.
  return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

bool too_old(Clock::time_point now, Clock::time_point then, int64_t limit) {
  auto age = age_seconds(now, then);
  // The limit itself counts as too old. An unknown age does not, so a clock that stepped back
  // expires nothing.
  return age && *age >= limit;
}

bool caller_gone(const CallerGone& gone) {
  // The first test guards the call, because calling an empty std::function throws
  // std::bad_function_call.
  return gone && gone();
}

// The answer of a request that was queued, or the busy error when the worker dropped it.
template <class T>
std::optional<T> answer(std::future<T>& reply) {
  try {
    return reply.get();
  } catch (const std::future_error&) {
    // A promise destroyed before its value was set makes get() throw broken_promise; this is how a
    // dropped request reaches its caller instead of leaving it waiting.
    return std::nullopt;
  }
}

}  // namespace

// Shared by the handle and the worker thread, each holding a reference. The mutex guards both the
// queue and the closed flag, and a closed channel is not opened again.
struct NativeTargets::Channel {
  std::mutex m;
  std::condition_variable_any cv;
  std::deque<Request> queue;
  bool closed = false;

  // One attempt: false when the queue is full or the worker is gone.
  bool try_send(Request request) {
    {
      std::lock_guard lock(m);
      if (closed || queue.size() >= kChannelCapacity) return false;
      queue.push_back(std::move(request));
    }
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    cv.notify_all();
    return true;
  }

  void close() {
    {
      std::lock_guard lock(m);
      closed = true;
    }
    cv.notify_all();
  }
};

namespace {

// Lives on the worker thread alone, so the tickets and the watch need no lock; just the channel is
// shared with callers.
class Worker {
 public:
  Worker(std::shared_ptr<NativeTargets::Channel> channel, std::unique_ptr<Adapter> adapter,
         std::shared_ptr<Clock> clock, std::stop_token stop)
      : channel_(std::move(channel)),
        adapter_(std::move(adapter)),
        clock_(std::move(clock)),
        stop_(std::move(stop)) {}

  void run() {
    Clock::time_point idle = clock_->now() + kIdleWake;
    while (true) {
      std::optional<Request> request;
      bool closed = receive(idle, request);
      Clock::time_point now = clock_->now();
      // Comes before the request and the closed check, so a steady stream of requests cannot keep
      // overdue adapter work waiting.
      adapter_->run_due(now);
      if (closed) break;
      if (!request) {
        // A wake-up for adapter work ends up here too, before the idle time; it must not push that
        // time back, or pruning would be delayed.
        if (now >= idle) {
          prune(now);
          idle = now + kIdleWake;
        }
        continue;
      }
      std::visit([&](auto& message) { handle(message, now); }, *request);
      idle = clock_->now() + kIdleWake;
    }
    tickets_.clear();
    watch_.reset();
    adapter_->end();
  }

 private:
  struct Entry {
    platform::Snapshot snapshot;
    // When the capture request was taken off the queue, before the field was read.
    Clock::time_point captured_at;
  };

  // Waits for a request until the idle wake-up or the adapter's next due work; true when the
  // channel is closed.
  bool receive(Clock::time_point idle, std::optional<Request>& request) {
    Clock::time_point deadline = idle;
    // With the idle wake-up 30 s away and a restore due in 650 ms, the wait ends after 650 ms.
    if (auto due = adapter_->due()) deadline = std::min(deadline, *due);
    std::unique_lock lock(channel_->m);
    clock_->wait_until(channel_->cv, lock, deadline, stop_,
                       [&] { return channel_->closed || !channel_->queue.empty(); });
    // Closing wins over a filled queue: requests still in it are not served.
    if (channel_->closed || stop_.stop_requested()) return true;
    if (!channel_->queue.empty()) {
      request = std::move(channel_->queue.front());
      channel_->queue.pop_front();
    }
    return false;
  }

  void prune(Clock::time_point now) {
    std::erase_if(tickets_, [&](const auto& item) {
      return too_old(now, item.second.captured_at, kTicketLifetimeSeconds);
    });
    if (watch_ && too_old(now, watch_->inserted_at, kWatchLifetimeSeconds)) watch_.reset();
  }

  // A capture or an insert whose caller has gone is dropped untouched: its reply is never set,
  // so nothing waits for it, and no ticket is taken or used for it.
  void handle(CaptureMsg& m, Clock::time_point now) {
    if (caller_gone(m.gone)) return;
    prune(now);
    // Expired tickets were pruned just before, so they don't count here. With 8 live ones left,
    // all are dropped, even if the capture below then fails.
    if (tickets_.size() >= kMaxTickets) tickets_.clear();
    auto snapshot = adapter_->capture(m.purpose);
    if (!snapshot) return m.reply.set_value(std::unexpected(snapshot.error()));
    const Context& context = snapshot->context;
    TargetTicket ticket;
    ticket.target_id = models::new_uuid();
    ticket.category = context.category;
    ticket.app = context.app;
    ticket.tier = snapshot->value ? Tier::direct : Tier::paste;
    ticket.has_selection = context.selection && !context.selection->empty();
    // Moves the snapshot that `context` refers to, so the ticket's fields have to be filled in
    // before this.
    tickets_[ticket.target_id] = Entry{std::move(*snapshot), now};
    m.reply.set_value(std::move(ticket));
  }

  void handle(ContextMsg& m, Clock::time_point now) {
    prune(now);
    auto it = tickets_.find(m.target_id);
    if (it == tickets_.end()) return m.reply.set_value(std::nullopt);
    // Hands out the context while the ticket stays in place with its capture time unchanged.
    m.reply.set_value(it->second.snapshot.context);
  }

  void handle(InsertMsg& m, Clock::time_point now) {
    if (caller_gone(m.gone)) return;
    m.reply.set_value(insert(m, now));
  }

  models::Result<Placed> insert(InsertMsg& m, Clock::time_point now) {
    // The ticket is used up by this request, whatever happens next.
    auto it = tickets_.find(m.request.target_id);
    if (it == tickets_.end()) return std::unexpected(AppError::conflict(kMissingTicket));
    Entry entry = std::move(it->second);
    // Erased before any check, so a second insert with the same id is refused as missing even if
    // this one fails on its text.
    tickets_.erase(it);
    TRY_STATUS(validate_text(m.request.text));
    // Inserts don't prune first, so an overdue ticket still held gets the expired answer rather
    // than the missing one.
    if (too_old(now, entry.captured_at, kTicketLifetimeSeconds))
      return std::unexpected(AppError::conflict(kExpiredTicket));
    const std::string& text = m.request.text;
    DirectOutcome outcome = adapter_->insert(entry.snapshot, text);
    if (!outcome.error) {
      // Replaces any earlier watch. The snapshot is moved out on this branch only, since the paste
      // below still needs it.
      watch_ = Watch{std::move(entry.snapshot), text, now};
      return Placed{false, true};
    }
    if (!outcome.paste_allowed || m.copy_only) return std::unexpected(std::move(*outcome.error));
    // A paste that went out but was not seen to arrive is still a success, with `confirmed` false;
    // an error returns from here.
    bool confirmed = TRY(adapter_->paste(entry.snapshot, text));
    return Placed{true, confirmed};
  }

  void handle(RereadMsg& m, Clock::time_point now) {
    prune(now);
    m.reply.set_value(reread());
  }

  std::optional<Reread> reread() {
    if (!watch_ || !watch_->field.value) return std::nullopt;
    std::optional<std::string> current = adapter_->reread(*watch_);
    if (!current) return std::nullopt;
    const ::platform::TextRange& range = watch_->field.range;
    // The value and range date from the capture, before the text went in, and are set against the
    // field's current text.
    auto span = learn::edited_span(*watch_->field.value, static_cast<uint64_t>(range.location),
                                   static_cast<uint64_t>(range.length), *current);
    if (!span) return std::nullopt;
    return Reread{watch_->text, std::move(*span)};
  }

  void handle(EndWatchMsg&, Clock::time_point) { watch_.reset(); }

  std::shared_ptr<NativeTargets::Channel> channel_;
  std::unique_ptr<Adapter> adapter_;
  std::shared_ptr<Clock> clock_;
  std::stop_token stop_;
  std::map<std::string, Entry> tickets_;
  std::optional<Watch> watch_;
};

AdapterFactory factory_for(bool desktop_input) {
  if (desktop_input) return native_adapter;
  return [](std::shared_ptr<Clock>, std::stop_token) -> std::unique_ptr<Adapter> {
    return std::make_unique<Off>();
  };
}

}  // namespace

NativeTargets::NativeTargets(bool desktop_input, std::shared_ptr<Clock> clock)
    : NativeTargets(factory_for(desktop_input), std::move(clock)) {}

NativeTargets::NativeTargets(AdapterFactory adapter, std::shared_ptr<Clock> clock)
    : channel_(std::make_shared<Channel>()) {
  try {
    worker_ = std::jthread([channel = channel_, adapter = std::move(adapter),
                            clock = std::move(clock)](std::stop_token stop) {
      // On Linux a name longer than 15 bytes makes the call fail, so it is cut to
      // "ostrel-dictatio"; the copy also supplies the terminating null that a string_view lacks.
      std::string name(kWorkerName.substr(0, 15));
      pthread_setname_np(pthread_self(), name.c_str());
      Worker(channel, adapter(clock, stop), clock, stop).run();
    });
  } catch (const std::system_error&) {
    // Without a worker every request is refused as busy.
    channel_->close();
  }
}

NativeTargets::~NativeTargets() {
  // Closing refuses new requests and wakes an idle worker; the stop request then cuts short waits
  // inside the adapter that watch the token. The thread is not joinable if it could not be
  // started.
  channel_->close();
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

models::Result<TargetTicket> NativeTargets::capture(Purpose purpose, CallerGone gone) {
  std::promise<models::Result<TargetTicket>> promise;
  auto reply = promise.get_future();
  if (!channel_->try_send(CaptureMsg{purpose, std::move(gone), std::move(promise)}))
    return std::unexpected(busy());
  auto got = answer(reply);
  if (!got) return std::unexpected(busy());
  return std::move(*got);
}

std::optional<Context> NativeTargets::context(const std::string& target_id) {
  std::promise<std::optional<Context>> promise;
  auto reply = promise.get_future();
  if (!channel_->try_send(ContextMsg{target_id, std::move(promise)})) return std::nullopt;
  // Flattens two kinds of none into one: a dropped request and an id the worker does not hold.
  return answer(reply).value_or(std::nullopt);
}

models::Result<Placed> NativeTargets::insert(InsertRequest request, bool copy_only,
                                             CallerGone gone) {
  std::promise<models::Result<Placed>> promise;
  auto reply = promise.get_future();
  if (!channel_->try_send(
          InsertMsg{std::move(request), copy_only, std::move(gone), std::move(promise)}))
    return std::unexpected(busy());
  auto got = answer(reply);
  if (!got) return std::unexpected(busy());
  return std::move(*got);
}

std::optional<Reread> NativeTargets::reread() {
  std::promise<std::optional<Reread>> promise;
  auto reply = promise.get_future();
  if (!channel_->try_send(RereadMsg{std::move(promise)})) return std::nullopt;
  return answer(reply).value_or(std::nullopt);
}

void NativeTargets::end_watch() {
  (void)channel_->try_send(EndWatchMsg{});  // a full queue drops it, as a lost hint
}

}  // namespace dictation::target
