#pragma once
// The screen watches as the runtime holds them: the registry, the screen they look at, the clock
// they pause on, and one thread per running watch, owned here and joined when its watch is over
// or when the server stops.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "models/app_error.hpp"
#include "models/clock.hpp"
#include "ping_me/eyes.hpp"
#include "ping_me/judge.hpp"
#include "ping_me/registry.hpp"
#include "ping_me/requests.hpp"

namespace ping_me {

inline constexpr std::string_view kConditionTooLong = "Say what to wait for in a few words.";
inline constexpr std::string_view kNeverShowTooLong = "Never Show holds up to 100 apps.";
inline constexpr std::string_view kThreeWatches =
    "Tarvik is already watching three areas. Stop one first.";
inline constexpr std::string_view kNoScreenRecording =
    "Turn on Screen Recording for Tarvik in System Settings \u203A Privacy & Security, then try "
    "again.";
inline constexpr std::string_view kChooseArea = "Choose an area to watch.";
inline constexpr std::string_view kWindowGone = "That window isn't on screen anymore.";
inline constexpr std::string_view kBadArea = "The area to watch is invalid.";
inline constexpr std::string_view kDragInside = "Drag around something inside an app window.";
inline constexpr std::string_view kBadPoint = "The place to watch is invalid.";
inline constexpr std::string_view kClickInside = "Click something inside an app window.";
inline constexpr std::string_view kTooSmall =
    "That area is too small to watch. Drag around a little more of it.";
inline constexpr std::string_view kCouldNotSee =
    "Tarvik couldn't see that area. Check Screen Recording in System Settings, then try again.";
inline constexpr std::string_view kStartStopped =
    "Starting the watch stopped unexpectedly. Try again.";
inline constexpr std::string_view kInvalidWatch = "Invalid watch.";
inline constexpr std::string_view kSwitchedToLooking =
    "Tarvik couldn't read this area anymore, so it is looking at it instead.";
inline constexpr std::string_view kFinishQuestion =
    "it has finished (done, complete, failed or stopped)";

// The limits object of GET /ping-me.
models::json::Value limits();

class PingMe {
 public:
  PingMe(std::shared_ptr<Eyes> eyes, std::shared_ptr<const models::Clock> clock);
  ~PingMe();
  PingMe(const PingMe&) = delete;
  PingMe& operator=(const PingMe&) = delete;

  Registry& registry() { return registry_; }
  const models::Clock& clock() const { return *clock_; }
  uint64_t now() const { return clock_->wall_ms(); }

  // Checks the request, takes the first sample, records the watch and, unless its condition
  // holds already, starts its thread. Blocks on the screen.
  models::Result<Watch> start(const StartRequest& request, std::shared_ptr<Judge> judge);

  // Stops every watch thread and joins it; no watch starts after.
  void shutdown();
  // The watch threads still running; those that finished are joined first.
  size_t threads();

 private:
  struct Runner {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap();

  std::shared_ptr<Eyes> eyes_;
  std::shared_ptr<const models::Clock> clock_;
  Registry registry_;
  std::mutex threads_mu_;
  std::vector<Runner> runners_;
  bool closed_ = false;
};

}  // namespace ping_me
