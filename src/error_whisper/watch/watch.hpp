#pragma once
// The error-dialog watcher. While the desktop app keeps polling, one thread ("error-whisper")
// follows the app the user works in, waits on an accessibility observer attached to it, reads
// that app's dialog shortly after a window, sheet or focus change, judges it against the journal
// and queues an event when it is an error not reported in the last two minutes. The thread ends
// 8 seconds after the last poll, on `stop`, or when accessibility trust is withdrawn; the next
// poll starts a new one. The queue and the latest inspection outlive the threads.
//
// The watcher only reads the journal: sightings are recorded by the full reading of a dialog.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "error_whisper/dialog/dialog.hpp"
#include "error_whisper/journal/book.hpp"
#include "models/clock.hpp"
#include "models/codec.hpp"

namespace error_whisper {
class JournalCell;
}

namespace error_whisper::watch {

inline constexpr std::chrono::seconds kKeepAlive{8};
inline constexpr size_t kQueued = 8;
inline constexpr uint64_t kRepeatMs = 120'000;

// How the latest check of a dialog ended.
enum class Outcome {
  accessibility,
  no_dialog,
  secure,
  unsupported,
  not_error,
  snoozed,
  no_words,
  repeat,
  queued
};

constexpr models::json::EnumTable<Outcome, 9> spellings(Outcome) {
  return {{{Outcome::accessibility, "accessibility"},
           {Outcome::no_dialog, "no-dialog"},
           {Outcome::secure, "secure"},
           {Outcome::unsupported, "unsupported"},
           {Outcome::not_error, "not-error"},
           {Outcome::snoozed, "snoozed"},
           {Outcome::no_words, "no-words"},
           {Outcome::repeat, "repeat"},
           {Outcome::queued, "queued"}}};
}

struct Event {
  uint64_t id = 0;
  uint64_t at = 0;
  int32_t pid = 0;
  std::string app;
  dialog::Kind kind = dialog::Kind::alert;
  bool known = false;
  bool fixed = false;
  bool full_screen = false;
  std::optional<dialog::Rect> frame;
  bool operator==(const Event&) const = default;
};

constexpr auto fields(models::json::Of<Event>) {
  namespace json = models::json;
  using R = Event;
  std::tuple members{
      json::required("id", &R::id),       json::required("at", &R::at),
      json::required("pid", &R::pid),     json::required("app", &R::app),
      json::required("kind", &R::kind),   json::required("known", &R::known),
      json::required("fixed", &R::fixed), json::required("fullScreen", &R::full_screen),
      json::optional("frame", &R::frame),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The app the watcher follows.
struct Front {
  uint64_t at = 0;
  int32_t pid = 0;
  std::string app;
  bool observed = false;
  bool operator==(const Front&) const = default;
};

constexpr auto fields(models::json::Of<Front>) {
  namespace json = models::json;
  using R = Front;
  std::tuple members{
      json::required("at", &R::at),
      json::required("pid", &R::pid),
      json::required("app", &R::app),
      json::required("observed", &R::observed),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The latest check of a dialog.
struct Inspection {
  uint64_t at = 0;
  int32_t pid = 0;
  std::optional<dialog::Kind> kind;
  Outcome outcome = Outcome::no_dialog;
  bool operator==(const Inspection&) const = default;
};

constexpr auto fields(models::json::Of<Inspection>) {
  namespace json = models::json;
  using R = Inspection;
  std::tuple members{
      json::required("at", &R::at),
      json::required("pid", &R::pid),
      json::optional("kind", &R::kind),
      json::required("outcome", &R::outcome),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct PollReply {
  bool watching = false;
  std::optional<std::string> reason;
  uint64_t latest = 0;
  std::vector<Event> events;
  std::optional<Front> front;
  std::optional<Inspection> inspected;
};

constexpr auto fields(models::json::Of<PollReply>) {
  namespace json = models::json;
  using R = PollReply;
  std::tuple members{
      json::required("watching", &R::watching), json::optional("reason", &R::reason),
      json::required("latest", &R::latest),     json::required("events", &R::events),
      json::optional("front", &R::front),       json::optional("inspected", &R::inspected),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The events waiting for the desktop app, at most 8, and the errors queued in the last two
// minutes by app and signature.
class Queue {
 public:
  // Queues the event under the next id unless the same app's same error was queued less than
  // two minutes before its time; true when it was queued.
  bool offer(Event event, const std::string& signature);
  std::vector<Event> after(uint64_t cursor) const;
  uint64_t count() const { return count_; }

 private:
  struct KeyHash {
    size_t operator()(const std::pair<int32_t, std::string>& k) const {
      return std::hash<std::string>()(k.second) ^ (std::hash<int32_t>()(k.first) << 1);
    }
  };
  std::deque<Event> events_;
  std::unordered_map<std::pair<int32_t, std::string>, uint64_t, KeyHash> recent_;
  uint64_t count_ = 0;
};

// What the check of one dialog decides: an outcome, or an event (id 0) with its signature.
using Decision = std::variant<Outcome, std::pair<Event, std::string>>;
Decision decide(const dialog::Dialog& dialog, const journal::Book& book, uint64_t now);

class Watcher {
 public:
  Watcher(std::shared_ptr<JournalCell> journal, std::shared_ptr<const models::Clock> clock);
  // Stops the thread and joins it.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Keeps the watcher alive for 8 seconds (starting it when it is not running) while the process
  // is trusted for accessibility, and reports the events after `after`.
  PollReply poll(uint64_t after);
  // Asks the thread to end; does not wait for it.
  void stop();
  // Ends the thread and joins it; no poll starts another afterwards.
  void shutdown();

  // Whether a thread runs (from the poll that starts it until its body has ended).
  bool running() const { return started_.load(std::memory_order_acquire); }

 private:
  void start();
  void run(std::stop_token stop);
  void body(std::stop_token stop);
  bool alive() const;
  void set_front(std::optional<int32_t> pid, bool observed);
  // Reads the followed app's dialog and records the inspection; the dialog's kind when one was
  // read.
  std::optional<dialog::Kind> check(int32_t pid);

  std::shared_ptr<JournalCell> journal_;
  std::shared_ptr<const models::Clock> clock_;

  mutable std::mutex deadline_mu_;
  std::optional<models::Clock::time_point> deadline_;
  mutable std::mutex inspection_mu_;
  std::optional<Inspection> inspection_;
  mutable std::mutex queue_mu_;
  Queue queue_;
  mutable std::mutex front_mu_;
  std::optional<Front> front_;
  std::atomic<bool> started_{false};
  // The running thread (its stop token is the stop flag); replaced, and the ended one joined
  // outside the lock, by the poll that starts the next.
  std::mutex thread_mu_;
  bool closed_ = false;
  std::jthread thread_;
};

}  // namespace error_whisper::watch
