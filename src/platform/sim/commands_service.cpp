// The simulated command-line tools: the screen-capture tool writes the scene's picture, `open`
// brings apps of the scene to the front, and any other tool answers as the scene says (or cannot
// be started when the scene does not provide it).

#include <charconv>
#include <cmath>

#include "models/clock.hpp"
#include "platform/sim/png_image.hpp"
#include "platform/sim/services.hpp"
#include "store/file_store.hpp"

namespace platform::sim {

namespace json = models::json;

namespace {

constexpr const char* kScreenCapture = "/usr/sbin/screencapture";
constexpr const char* kOpen = "/usr/bin/open";

// Takes exactly four comma-separated numbers, so "10,20,300,200" becomes a rectangle at 10,20 that
// is 300 wide and 200 high. The fourth part runs to the end of the text, so a fifth number leaves
// a comma in it and fails the full-length check.
std::optional<Rect> parse_region(std::string_view s) {
  double v[4];
  for (int i = 0; i < 4; ++i) {
    size_t comma = i < 3 ? s.find(',') : s.size();
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view part = s.substr(0, comma);
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v[i]);
    // from_chars also accepts words such as "inf" and "nan", hence the finite test; without it a
    // NaN width would slip past the comparison with zero below.
    if (ec != std::errc() || end != part.data() + part.size() || !std::isfinite(v[i]))
      return std::nullopt;
    s = i < 3 ? s.substr(comma + 1) : std::string_view();
  }
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return Rect{v[0], v[1], v[2], v[3]};
}

CommandResult ended(int status, std::string output = {}, std::string error_output = {}) {
  CommandResult r;
  r.started = true;
  r.exit_status = status;
  r.output = std::move(output);
  r.error_output = std::move(error_output);
  return r;
}

}  // namespace

CommandResult SimCommands::run(const CommandRequest& request) {
  if (request.argv.empty()) return {};
  const std::string& program = request.argv.front();
  // The two built-in tools are tried first, so a scene command with the same path is not reached.
  if (program == kScreenCapture) return screencapture(request);
  if (program == kOpen) return open(request);

  std::optional<Command> command;
  {
    std::lock_guard lock(core_->mu);
    core_->log.write("run", {{"argv", request.argv}});
    // The entry is copied out so that the delay below runs without the lock. When a program is
    // listed twice, the last entry wins.
    for (const Command& c : core_->scene.commands)
      if (c.program == program) command = c;
  }
  if (!command) return {};
  if (command->delay_ms > 0) {
    // The tool "runs" for its delay; a stop request or the time-out ends it first.
    auto delay = std::chrono::milliseconds(command->delay_ms);
    // With a delay of 500 ms and a time-out of 200 the wait lasts 200 and ends as timed out; equal
    // values count as a normal finish.
    bool timeout_first = request.timeout < delay;
    bool stopped = !models::sleep_for(std::min(delay, request.timeout), request.cancel);
    CommandResult r;
    r.started = true;
    if (stopped) {
      r.cancelled = true;
      return r;
    }
    if (timeout_first) {
      r.timed_out = true;
      return r;
    }
  }
  if (!request.capture_output) return ended(command->status);
  // The limit counts bytes of the standard output; the error output is passed on uncut.
  return ended(command->status, command->output.substr(0, request.output_limit),
               request.capture_error_output ? command->error_output : std::string());
}

CommandResult SimCommands::screencapture(const CommandRequest& request) {
  std::optional<Rect> region;
  std::optional<uint32_t> display_number;
  std::string format = "png";
  std::vector<std::string> rest;
  const auto& argv = request.argv;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "-x" || a == "-m") continue;  // no sound; the main display is the default
    if (a.starts_with("-R")) {
      std::string value = a.size() > 2 ? a.substr(2) : (i + 1 < argv.size() ? argv[++i] : "");
      region = parse_region(value);
      if (!region) return ended(1, {}, "screencapture: invalid region\n");
    } else if (a.starts_with("-D")) {
      std::string value = a.size() > 2 ? a.substr(2) : (i + 1 < argv.size() ? argv[++i] : "");
      uint32_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // Display numbers start at 1, because the index used further down is the number minus one.
      if (ec != std::errc() || end != value.data() + value.size() || n == 0)
        return ended(1, {}, "screencapture: invalid display\n");
      display_number = n;
    } else if (a == "-t") {
      if (i + 1 >= argv.size()) return ended(1, {}, "screencapture: missing format\n");
      format = argv[++i];
    } else if (a.starts_with("-")) {
      return ended(1, {}, "screencapture: unsupported option " + a + "\n");
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 1 || format != "png")
    return ended(1, {}, "screencapture: expected one PNG file\n");

  std::optional<RgbImage> picture;
  {
    std::lock_guard lock(core_->mu);
    const Scene& scene = core_->scene;
    // A region given with -R wins: the display number is then not even compared with the displays
    // of the scene.
    if (!region && !scene.displays.empty()) {
      const Display* chosen = &scene.displays.front();
      for (const Display& d : scene.displays)
        if (d.main) chosen = &d;
      if (display_number) {
        if (*display_number > scene.displays.size())
          return ended(1, {}, "screencapture: no such display\n");
        chosen = &scene.displays[*display_number - 1];
      }
      region = chosen->bounds;
    }
    json::Value m = json::Value::object();
    m["rect"] = region ? rect_json(*region) : json::Value(nullptr);
    // Logged before the permission test, so a refused attempt leaves its entry too, with a null
    // rect when there was no display to choose.
    core_->log.write("capture", std::move(m));
    if (!scene.permissions.screen_capture || !region)
      return ended(1, {}, "screencapture: could not create image from display\n");
    picture = core_->picture_of(*region);
  }
  if (!picture) return ended(1, {}, "screencapture: could not create image from display\n");
  // Encoding and writing the file are slow steps and need nothing from the scene, so they run
  // after the lock is released.
  auto png = encode_png(*picture);
  if (!png) return ended(1, {}, "screencapture: could not write the image\n");
  if (!store::write_atomic(rest.front(), *png))
    return ended(1, {}, "screencapture: could not write the image\n");
  return ended(0);
}

CommandResult SimCommands::open(const CommandRequest& request) {
  const auto& argv = request.argv;
  std::vector<Notice> notices;
  int status = 0;
  {
    std::lock_guard lock(core_->mu);
    core_->log.write("run", {{"argv", argv}});
    std::optional<int32_t> pid;
    bool asked_for_app = false;
    for (size_t i = 1; i + 1 < argv.size(); ++i) {
      if (argv[i] != "-a" && argv[i] != "-b") continue;
      asked_for_app = true;
      const std::string& wanted = argv[i + 1];
      for (const SimApp& a : core_->apps) {
        bool by_id = argv[i] == "-b" && a.bundle_id == wanted;
        // The added slash keeps the match on whole path parts: "/Apps/Demo.app" finds
        // "/Apps/Demo.app/Contents/demo" but not "/Apps/Demo.app2/demo".
        bool by_path = argv[i] == "-a" && a.path && a.path->starts_with(wanted + "/");
        bool by_name = argv[i] == "-a" && a.name == wanted;
        if (by_id || by_path || by_name) pid = a.pid;
      }
    }
    // A call with arguments but without -a or -b, such as a plain file path, ends with 0 and
    // activates nothing.
    if (argv.size() < 2)
      status = 1;
    else if (asked_for_app && !pid)
      status = 1;
    else if (pid)
      core_->activate(*pid, notices);
  }
  // Delivered once the desktop lock is free, because notify takes the locks of the observers.
  core_->notify(notices);
  return ended(status);
}

}  // namespace platform::sim
