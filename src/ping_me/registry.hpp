#pragma once
// The watches the runtime knows, in memory only: each started watch's record as the app sees it,
// with the wake-up signal and stop flag its thread shares, behind one lock held only for
// in-memory work. Finished watches stay visible for 15 minutes, and at most 10 of them are kept.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "look/rect.hpp"
#include "models/json.hpp"
#include "ping_me/condition.hpp"
#include "ping_me/pixels.hpp"

namespace ping_me {

inline constexpr size_t kMaxActive = 3;
inline constexpr uint32_t kMaxChecks = 20;
inline constexpr uint64_t kMaxMinutes = 120;
inline constexpr uint64_t kEveryMin = 5;
inline constexpr uint64_t kEveryMax = 15;
inline constexpr uint32_t kHold = 2;
inline constexpr uint64_t kFinishedKeepMs = 900'000;
inline constexpr size_t kFinishedKept = 10;

enum class Status { watching, paused, hidden, fired, already, ended };
enum class Reason { stopped, expired, window_closed, lost };
enum class How { reading, looking };

bool active(Status s);

struct Watch {
  std::string id;
  Status status = Status::watching;
  std::optional<Reason> reason;
  condition::Condition condition;
  std::string label;
  How how = How::looking;
  std::string app;
  uint32_t windowId = 0;
  look::veil::Rect rect;
  look::veil::Rect offset;
  uint64_t everySeconds = 10;
  uint64_t startedAt = 0;
  uint64_t endsAt = 0;
  std::optional<uint64_t> checkedAt;
  uint32_t samples = 1;
  uint32_t checks = 0;
  uint32_t maxChecks = kMaxChecks;
  std::optional<std::string> note;
  std::optional<std::string> seen;
  std::optional<Picture> before;
  std::optional<Picture> after;
  std::optional<std::string> beforeValue;
  std::optional<std::string> afterValue;
  std::optional<uint64_t> firedAt;
  std::optional<uint64_t> endedAt;

  models::json::Value to_json() const;
};

// What a watch thread shares with its entry: the stop flag and the signal that wakes its wait.
struct Signal {
  std::mutex mu;
  std::condition_variable_any cv;
  bool pending = false;
  std::atomic<bool> stopped{false};

  // Sets the flag, then leaves one notification pending for the next wait.
  void stop();
};

struct Progress {
  uint32_t samples = 0;
  uint32_t checks = 0;
  std::optional<std::string> note;
  std::optional<std::string> seen;
  How how = How::looking;
  look::veil::Rect rect;
  enum class Outcome { none, fired, already, ended } outcome = Outcome::none;
  std::optional<Picture> after;
  std::optional<std::string> after_value;
  Reason reason = Reason::stopped;
  uint64_t now = 0;
};

class Registry {
 public:
  // Housekeeping at `now`, then copies of every record.
  std::vector<Watch> list(uint64_t now);
  size_t active_count();
  // Housekeeping at `now`, the active limit again, and the append; the entry's signal, or none
  // when the limit is reached.
  std::optional<std::shared_ptr<Signal>> add(Watch record, uint64_t now);
  size_t stop(const std::optional<std::string>& id, uint64_t now);
  bool forget(const std::string& id);
  void update(const std::string& id, const Progress& progress);
  void set_status(const std::string& id, Status status, uint64_t now);

 private:
  struct Entry {
    Watch watch;
    std::shared_ptr<Signal> signal;
  };
  void housekeeping(uint64_t now);

  std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace ping_me
