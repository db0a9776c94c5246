#pragma once
// The screen-context sampler: a thread that looks at the focused window every 250 ms and reports
// when it moved, changed or was replaced, or can no longer be read; and that answers the desktop
// app's baseline requests, after which it compares against the window as it is then.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "desktop/watchers/channel.hpp"
#include "desktop/watchers/screen_context.hpp"

namespace desktop::screen_context {

inline constexpr size_t kRequestCapacity = 4;
inline constexpr size_t kMessageCapacity = 4;

// The focused window, as cheap stamps: its place and size in tenths of a point, and hashes of its
// element, title and document.
struct Snapshot {
  int32_t pid = 0;
  size_t window = 0;
  int64_t x = 0, y = 0, width = 0, height = 0;
  size_t title = 0;     // 0: no title
  size_t document = 0;  // 0: no document
  bool operator==(const Snapshot&) const = default;
};

// What the sampler sees: nothing readable, the runtime's own app (or the desktop app), or a window.
struct Seen {
  enum class Kind { none, own, window };
  Kind kind = Kind::none;
  Snapshot window;
};

Seen snapshot();

// What the sampler reports: a change, or the answer to a baseline request.
struct Message {
  enum class Kind { change, baseline };
  Kind kind = Kind::change;
  Event event;
  uint64_t id = 0;
  bool available = false;
};

class Watcher {
 public:
  // Starts the sampler; a watcher that is not enabled still answers baselines (never available)
  // and never samples.
  static Watcher start(bool enabled);

  Watcher(Watcher&&) noexcept = default;
  Watcher& operator=(Watcher&&) noexcept = default;
  ~Watcher();

  // Queues a baseline request without waiting; false when the queue is full or the sampler ended.
  bool request_baseline(uint64_t id);

  // The sampler's messages; the channel closes when the sampler has ended.
  const std::shared_ptr<hotkeys::Channel<Message>>& messages() const { return messages_; }

 private:
  Watcher() = default;

  std::shared_ptr<hotkeys::Channel<uint64_t>> requests_;
  std::shared_ptr<hotkeys::Channel<Message>> messages_;
  std::jthread thread_;
};

}  // namespace desktop::screen_context
