/*
 * Takes a picture of one display by running the macOS capture tool, then reads the file back under
 * a size limit and takes the pixel size from the picture's own header. The result pairs the
 * encoded picture with the display's bounds in screen points, which later turns picture positions
 * into places to click. Cancellation is checked again around each slow step and reported ahead of
 * other failures of the tool. The asynchronous entry point runs the same blocking function on
 * another thread.
 */
#include "desktop/capture.hpp"

#include <stdlib.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "agents/records/picture_header.hpp"
#include "cancellation/cancellation.hpp"
#include "desktop/displays.hpp"
#include "models/ids.hpp"
#include "platform/platform.hpp"
#include "store/file_store.hpp"
#include "store/private_folder.hpp"

namespace desktop {

namespace {

constexpr const char* kTool = "/usr/sbin/screencapture";
constexpr auto kToolLimit = std::chrono::seconds(10);
// 8 shifted left by 20 is 8,388,608 bytes, the 8 MiB named in the error message below; change both
// together.
constexpr uint64_t kMaxPictureBytes = 8ull << 20;

constexpr std::string_view kNoPermission =
    "Enable Ostrel in macOS System Settings > Privacy & Security > Screen & System Audio "
    "Recording, then restart the app and enable screen sharing.";
constexpr std::string_view kToolFailed =
    "Screen capture failed. Check macOS Screen Recording permission and that a display is "
    "available.";

models::AppError unavailable(std::string_view message) {
  return models::AppError::unavailable(message);
}

// Builds the tool's region option as x, y, width and height in screen points, not pixels. A
// display at 1440,0 of 1920 by 1080 points asks for the region 1440,0,1920,1080. The origin may be
// negative for a display left of or above the main one.
std::string region_argument(const platform::Display& d) {
  return "-R" + format_number(d.x) + "," + format_number(d.y) + "," + format_number(d.width) + "," +
         format_number(d.height);
}

}  // namespace

models::Result<Capture> capture_blocking(const CancellationRef& cancellation, uint32_t display) {
  // Without a caller's record a fresh one is used that nobody else holds, so the checks below need
  // no null test and never fire.
  auto record = cancellation ? cancellation : std::make_shared<agents::Cancellation>();
  auto os = ::platform::current();
  if (record->is_cancelled()) return std::unexpected(models::AppError::cancelled());
  // Asked before the tool runs, so a missing permission is answered with the setting to change
  // instead of a general capture failure.
  if (!os->windows().preflight_screen_capture_access())
    return std::unexpected(models::AppError::forbidden(kNoPermission));

  // Stays empty for displays 0 and 1. That choice is used twice below, for the tool's arguments
  // and for the bounds, and the two must agree or clicks would land on the wrong display.
  std::optional<platform::Display> numbered;
  if (display >= 2) {
    std::vector<platform::Display> list = platform::displays();
    for (const platform::Display& d : list)
      if (d.index == display) numbered = d;
    if (!numbered)
      return std::unexpected(
          models::AppError::bad_request("There is no display " + std::to_string(display) +
                                        ". Displays: " + describe_displays(list) + "."));
  }

  auto folder = store::PrivateFolder::create("ostrel-screen-");
  if (!folder)
    return std::unexpected(unavailable("Could not create private temporary screen storage."));
  std::filesystem::path file = folder->path() / "screen.png";
  if (record->is_cancelled()) return std::unexpected(models::AppError::cancelled());

  ::platform::CommandRequest request;
  // The option -x silences the shutter sound, -m limits the capture to the main display and -t
  // sets the file format. The picture arrives through the file, so the tool's output is not
  // collected.
  request.argv = {kTool, "-x",  numbered ? region_argument(*numbered) : "-m",
                  "-t",  "png", file.string()};
  request.timeout = kToolLimit;
  request.capture_output = false;
  request.cancel = record->cancelled();
  ::platform::CommandResult ran = os->commands().run(request);
  // Tested first, because a tool stopped by cancellation may also look like one that timed out or
  // failed.
  if (ran.cancelled || record->is_cancelled())
    return std::unexpected(models::AppError::cancelled());
  if (ran.timed_out) return std::unexpected(unavailable("Screen capture timed out."));
  if (!ran.started || !ran.exit_status)
    return std::unexpected(unavailable("The macOS screen capture utility could not start."));
  // A non-zero exit is reported as forbidden, not unavailable, as the message points to the
  // permission first.
  if (*ran.exit_status != 0) return std::unexpected(models::AppError::forbidden(kToolFailed));
  if (record->is_cancelled()) return std::unexpected(models::AppError::cancelled());

  // The limit holds for the bytes actually read: a file that grows after any size check is still
  // cut off at the limit.
  auto bytes = store::read_bounded(file, kMaxPictureBytes);
  // The read has two layers: an error when reading failed or hit the limit, and inside it an
  // optional that is empty when there was no picture to read. A file with no bytes is a third
  // case, refused separately.
  if (!bytes) {
    if (bytes.error().kind == store::ReadError::Kind::too_large)
      return std::unexpected(models::AppError::bad_request(
          "Captured screen exceeds 8 MiB. Lower the display resolution and try again."));
    return std::unexpected(unavailable("Could not read the captured screen."));
  }
  if (!*bytes) return std::unexpected(unavailable("Screen capture produced no image."));
  const std::string& picture = **bytes;
  if (picture.empty()) return std::unexpected(unavailable("Screen capture format is invalid."));
  auto header = agents::attachment::read_picture_header(picture);
  if (!header) return std::unexpected(unavailable("Screen capture image is invalid."));

  ::platform::Rect bounds;
  if (numbered)
    bounds = {numbered->x, numbered->y, numbered->width, numbered->height};
  else
    bounds = os->windows().display_bounds(os->windows().main_display());

  // The tool is asked for a PNG; should it ever write a JPEG the data URL still names what it is.
  const char* prefix = header->format == agents::attachment::PictureFormat::Jpeg
                           ? "data:image/jpeg;base64,"
                           : "data:image/png;base64,";
  Capture out;
  out.screenshot.data_url = prefix + models::base64::encode(picture);
  out.screenshot.width = header->width;
  out.screenshot.height = header->height;
  TRY_STATUS(out.screenshot.validate());
  // Keeps points and pixels side by side, since they differ on a Retina display: with bounds of
  // 1440 by 900 points and a picture of 2880 by 1800 pixels, pixel 1000 lies 500 points from the
  // display's left edge.
  out.geometry =
      Geometry{bounds.x, bounds.y, bounds.width, bounds.height, header->width, header->height};
  return out;
}

std::future<models::Result<Capture>> screen_capture(CancellationRef cancellation,
                                                    uint32_t display) {
  // With the async policy, std::async throws std::system_error when no thread can be started.
  try {
    // Its own thread, so the caller can wait with a limit of its own or do other work meanwhile.
    // The thread belongs to the future: dropping the future waits for the capture to end, which
    // the task's cancellation and the tool's time limit keep short.
    return std::async(std::launch::async, [cancellation = std::move(cancellation), display] {
      return capture_blocking(cancellation, display);
    });
  } catch (const std::system_error&) {
    // The failure is handed back as a future that is already filled, so callers handle it like any
    // other capture error and need no catch of their own.
    std::promise<models::Result<Capture>> failed;
    failed.set_value(
        std::unexpected(unavailable("The macOS screen capture utility could not start.")));
    return failed.get_future();
  }
}

}  // namespace desktop
