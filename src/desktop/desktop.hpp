#pragma once
// The desktop interface: the only way agent tasks see and drive the Mac. Its operations keep this
// order: capture, perform, pointer, displays, capture_display, perform_background,
// watch_user_input, target_at, frontmost_app, input_idle, escape_held, veil.
//
// `NativeDesktop` implements it over the platform layer. A result of none (no pointer, no element,
// no app name) is an ordinary answer, never an error.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/displays.hpp"
#include "desktop/geometry.hpp"
#include "models/app_error.hpp"
#include "platform/geometry.hpp"
#include "records/screenshot.hpp"

namespace agents {
class Cancellation;
}
namespace look {
struct VeiledObservation;
}

namespace desktop {

struct DesktopAction;
struct BackgroundAction;

// The control under a screen point, as the one-way checks read it.
struct Target {
  std::optional<::platform::Rect> frame;
  std::string role;
  std::string name;                // at most 80 characters
  std::optional<std::string> app;  // at most 60 characters
  bool own = false;                // the point lies on this runtime or on the desktop app
  bool operator==(const Target&) const = default;
};

// A screenshot of one display and how its pixels map to the screen.
struct Capture {
  models::Screenshot screenshot;
  Geometry geometry;
};

namespace platform {

// Keeps a user-input watch running: it owns the watch's thread. Releasing it asks the thread to
// stop through its stop token and waits for it to end, so no callback of the watch runs after
// that. Not to be released from the watch's own callback.
class WatchHandle {
 public:
  explicit WatchHandle(std::jthread thread) : thread_(std::move(thread)) {}
  WatchHandle(WatchHandle&&) noexcept = default;
  // Stops and joins the watch it held before.
  WatchHandle& operator=(WatchHandle&&) noexcept = default;
  ~WatchHandle() = default;  // stops and joins

 private:
  std::jthread thread_;
};

}  // namespace platform

using CancellationRef = std::shared_ptr<agents::Cancellation>;
using UserInputCallback = std::shared_ptr<const std::function<void(const std::string& reason)>>;
using VeilResult = models::Result<std::shared_ptr<const look::VeiledObservation>>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual std::future<models::Result<Capture>> capture(CancellationRef cancellation) = 0;
  virtual models::Status perform(const DesktopAction& action, const Geometry& geometry,
                                 const CancellationRef& cancellation) = 0;
  virtual std::optional<ScreenPoint> pointer() = 0;
  virtual std::vector<platform::Display> displays() = 0;
  virtual std::future<models::Result<Capture>> capture_display(CancellationRef cancellation,
                                                               uint32_t display) = 0;
  virtual models::Result<std::string> perform_background(const BackgroundAction& action,
                                                         const Geometry& geometry,
                                                         const CancellationRef& cancellation) = 0;
  virtual std::optional<platform::WatchHandle> watch_user_input(UserInputCallback callback) = 0;
  virtual std::optional<Target> target_at(const Geometry& geometry, double x, double y) = 0;
  virtual std::optional<std::string> frontmost_app() = 0;
  virtual std::optional<std::chrono::duration<double>> input_idle() = 0;
  virtual bool escape_held() = 0;
  // The capture veiled for a model: the whole display when `display` holds true, else (and
  // without it) only the front window; with the Never Show list. No picture on any failure.
  virtual std::future<VeilResult> veil(Capture capture, std::optional<bool> display,
                                       std::vector<std::string> never_show) = 0;
};

// The macOS implementation over the platform layer. What it takes from modules built on top of
// the desktop layer (the control under a point, the veil of the screen-reading service) is handed
// in at start-up; without them `target_at` answers none and `veil` fails.
class NativeDesktop final : public Desktop {
 public:
  struct Senses {
    std::function<std::optional<Target>(double x, double y)> element_at;
    std::function<std::future<VeilResult>(Capture, std::optional<bool>, std::vector<std::string>)>
        veil;
  };

  NativeDesktop() = default;
  explicit NativeDesktop(Senses senses) : senses_(std::move(senses)) {}

  std::future<models::Result<Capture>> capture(CancellationRef cancellation) override;
  models::Status perform(const DesktopAction& action, const Geometry& geometry,
                         const CancellationRef& cancellation) override;
  std::optional<ScreenPoint> pointer() override;
  std::vector<platform::Display> displays() override;
  std::future<models::Result<Capture>> capture_display(CancellationRef cancellation,
                                                       uint32_t display) override;
  models::Result<std::string> perform_background(const BackgroundAction& action,
                                                 const Geometry& geometry,
                                                 const CancellationRef& cancellation) override;
  std::optional<platform::WatchHandle> watch_user_input(UserInputCallback callback) override;
  std::optional<Target> target_at(const Geometry& geometry, double x, double y) override;
  std::optional<std::string> frontmost_app() override;
  std::optional<std::chrono::duration<double>> input_idle() override;
  bool escape_held() override;
  std::future<VeilResult> veil(Capture capture, std::optional<bool> display,
                               std::vector<std::string> never_show) override;

 private:
  Senses senses_;
};

namespace platform {

// The name of the app a process belongs to: the outermost ".app" folder of its executable's path
// without that ending, else the path's last part; at most 60 characters. None for a pid of 0 or
// less or a process whose path cannot be read.
std::optional<std::string> app_name_for_pid(int32_t pid);

// How long no input device has been used, capped at one day; none when the system's answer is not
// a finite number of at least 0.
std::optional<std::chrono::duration<double>> input_idle();

}  // namespace platform

}  // namespace desktop
