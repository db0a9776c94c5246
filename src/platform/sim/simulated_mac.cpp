/*
 * Builds the simulated desktop around one Core and runs up to two threads on it. The input thread
 * delivers the scene's inputs at their times; the watch thread, started only by open(), polls the
 * scene file and loads each replacement. A load changes Core::generation, which is how the input
 * thread learns that its list is out of date. Both threads hold the Core rather than the
 * SimulatedMac, whose destructor stops and joins them. Direct reads of the desktop's state here
 * take Core::mu.
 */
#include "platform/sim/simulated_mac.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>

#include "models/clock.hpp"
#include "platform/sim/core.hpp"
#include "platform/sim/services.hpp"
#include "store/file_store.hpp"

namespace platform::sim {

namespace {

// 16 × 1,048,576 = 16,777,216 bytes. The message in read_scene_file spells the limit out, so
// change both together.
constexpr uint64_t kMaxSceneBytes = 16ull << 20;
// Five polls fit into the 100 ms that the header allows for a reload; the rest of that time is
// left for reading the scene.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

// Tells one version of the file from the next. A rename over the old file normally shows as
// another inode, a write in place as a new time or size; one differing field is enough to count as
// a change.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  off_t size = -1;
  bool operator==(const FileIdentity&) const = default;
};

// A failed stat gives none, whatever the cause. The seconds are widened to 64 bits before the
// multiplication, and the nanoseconds are kept so that two writes within one second still differ:
// 2 s and 5 ns become 2,000,000,005.
std::optional<FileIdentity> identity_of(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino,
                      int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size};
}

// Watches the scene file for replacement and loads each new version that reads well.
std::jthread watch(std::shared_ptr<Core> core, std::filesystem::path file,
                   std::optional<FileIdentity> seen) {
  return std::jthread(
      [core = std::move(core), file = std::move(file), seen](std::stop_token stop) mutable {
        while (!stop.stop_requested()) {
          if (!models::sleep_for(kWatchInterval, stop)) return;
          auto now = identity_of(file);
          if (!now || now == seen) continue;  // missing for a moment while it is being replaced
          // Recorded before the read, for two reasons. A bad file is logged once and not at each
          // poll, and a replacement that arrives during the read still differs from this identity
          // and is picked up next time.
          seen = now;
          auto scene = read_scene_file(file);
          if (!scene) {
            core->log.write("scene-error", {{"error", scene.error().message}});
            // The previous scene stays loaded, and the file is tried again only once its identity
            // changes.
            continue;
          }
          core->load(std::move(*scene));
          core->log.write("reload");
        }
      });
}

}  // namespace

models::Result<Scene> read_scene_file(const std::filesystem::path& scene_file) {
  auto bytes = store::read_bounded(scene_file, kMaxSceneBytes);
  if (!bytes) {
    if (bytes.error().kind == store::ReadError::Kind::too_large)
      return std::unexpected(
          models::AppError::bad_request("The scene file is larger than 16 MiB."));
    return std::unexpected(models::AppError::unavailable("The scene file cannot be read."));
  }
  // The result has two layers: an error means that the read failed, an empty optional inside a
  // success that there is no file.
  if (!*bytes)
    return std::unexpected(models::AppError::unavailable("The scene file does not exist."));
  return read_scene(**bytes, scene_file.parent_path());
}

// core_ is declared first in the header, so it exists before the services that copy it. Input
// delivery starts last, after the "load" line, so that no delivered input can be logged ahead of
// it.
SimulatedMac::SimulatedMac(Scene scene, Options options)
    : core_(std::make_shared<Core>(std::move(scene), std::move(options.log_path))),
      accessibility_(std::make_unique<SimAccessibility>(core_)),
      events_(std::make_unique<SimEvents>(core_)),
      windows_(std::make_unique<SimWindows>(core_)),
      pasteboard_(std::make_unique<SimPasteboard>(core_)),
      apps_(std::make_unique<SimApps>(core_)),
      text_(std::make_unique<SimText>(core_)),
      audio_(std::make_unique<SimAudio>(core_)),
      system_(std::make_unique<SimSystem>(core_)),
      commands_(std::make_unique<SimCommands>(core_)),
      files_(std::make_unique<SimFiles>(core_)) {
  core_->log.write("load");
  start_input_delivery();
}

models::Result<std::shared_ptr<SimulatedMac>> SimulatedMac::open(
    const std::filesystem::path& scene_file) {
  // The file's identity is taken before it is read, so a replacement racing this start is still
  // seen as a change.
  auto seen = identity_of(scene_file);
  Scene scene = TRY(read_scene_file(scene_file));
  std::filesystem::path log = scene_file;
  log += ".log";
  auto mac = std::make_shared<SimulatedMac>(std::move(scene), Options{log});
  // The thread is given the Core and not the Mac, so it does not keep the Mac alive and the
  // destructor can still run.
  mac->watch_thread_ = watch(mac->core_, scene_file, seen);
  return mac;
}

// Both stops are requested before the first join, so the threads wind down side by side. A Mac
// built from a scene in code has no watch thread, hence the joinable checks.
SimulatedMac::~SimulatedMac() {
  watch_thread_.request_stop();
  input_thread_.request_stop();
  if (watch_thread_.joinable()) watch_thread_.join();
  if (input_thread_.joinable()) input_thread_.join();
}

void SimulatedMac::start_input_delivery() {
  input_thread_ = std::jthread([core = core_](std::stop_token stop) {
    std::unique_lock lock(core->mu);
    while (!stop.stop_requested()) {
      uint64_t generation = core->generation;
      // A copy, because the lock is released during each delivery and a reload may then replace
      // the scene. The stable sort keeps the listed order for equal times: 50, 10, 50 becomes 10,
      // then the first 50, then the second.
      std::vector<UserInput> inputs = core->scene.user_input;
      std::stable_sort(inputs.begin(), inputs.end(), [](const UserInput& a, const UserInput& b) {
        return a.after_ms < b.after_ms;
      });
      Clock::time_point base = core->loaded_at;
      auto reloaded = [&] { return core->generation != generation; };
      size_t next = 0;
      while (next < inputs.size() && !stop.stop_requested() && !reloaded()) {
        // Counted from the load and not from the previous input, so slow deliveries do not add up:
        // inputs at 100 and 250 are due 100 ms and 250 ms after loaded_at.
        auto due = base + std::chrono::milliseconds(inputs[next].after_ms);
        // True means that a reload came, so the rest of this list is dropped. False means that the
        // time is up or a stop was requested, which the next lines tell apart.
        if (core->changed.wait_until(lock, stop, due, reloaded)) break;
        if (stop.stop_requested()) return;
        if (Clock::now() < due) continue;
        UserInput input = inputs[next++];
        // Delivery runs without the lock, so other threads can use the Core meanwhile. A reload in
        // that gap is noticed by the loop condition once the lock is held again.
        lock.unlock();
        deliver_user_input(*core, input);
        lock.lock();
      }
      if (stop.stop_requested()) return;
      // Everything of this scene was delivered (or a reload came): wait for the next scene.
      core->changed.wait(lock, stop, reloaded);
    }
  });
}

ax::Accessibility& SimulatedMac::accessibility() {
  return *accessibility_;
}
events::Events& SimulatedMac::events() {
  return *events_;
}
Windows& SimulatedMac::windows() {
  return *windows_;
}
Pasteboard& SimulatedMac::pasteboard() {
  return *pasteboard_;
}
Apps& SimulatedMac::apps() {
  return *apps_;
}
TextRecognition& SimulatedMac::text_recognition() {
  return *text_;
}
SpellChecker& SimulatedMac::spell_checker() {
  return *text_;
}
audio::Audio& SimulatedMac::audio() {
  return *audio_;
}
FocusStatus& SimulatedMac::focus_status() {
  return *system_;
}
ScreenWatcher& SimulatedMac::screen_watcher() {
  return *system_;
}
Power& SimulatedMac::power() {
  return *system_;
}
Reachability& SimulatedMac::reachability() {
  return *system_;
}
Preferences& SimulatedMac::preferences() {
  return *system_;
}
CommandRunner& SimulatedMac::commands() {
  return *commands_;
}
Files& SimulatedMac::files() {
  return *files_;
}

void SimulatedMac::load(Scene scene) {
  core_->load(std::move(scene));
  core_->log.write("reload");
}

uint64_t SimulatedMac::reloads() const {
  std::lock_guard lock(core_->mu);
  return core_->generation;
}

std::vector<std::string> SimulatedMac::log_lines() const {
  return core_->log.lines();
}

std::optional<std::string> SimulatedMac::value_of(std::string_view element_id) const {
  std::lock_guard lock(core_->mu);
  auto it = core_->node_index.find(std::string(element_id));
  if (it == core_->node_index.end()) return std::nullopt;
  return core_->text_value(it->second);
}

// The text is checked first, so an element without a text value gives none and not a meaningless
// range.
std::optional<TextRange> SimulatedMac::selection_of(std::string_view element_id) const {
  std::lock_guard lock(core_->mu);
  auto it = core_->node_index.find(std::string(element_id));
  if (it == core_->node_index.end() || !core_->text_value(it->second)) return std::nullopt;
  return core_->selection_of(it->second);
}

std::optional<std::string> SimulatedMac::focused_element() const {
  std::lock_guard lock(core_->mu);
  // A negative index stands for no focused element and must be ruled out before nodes is indexed.
  int n = core_->focused_node();
  if (n < 0) return std::nullopt;
  return core_->nodes[n].key;
}

models::Status install_from_environment() {
  const char* path = std::getenv("OSTREL_SIM_DESKTOP");
  if (!path || !*path) {
    install(std::make_shared<SimulatedMac>(Scene{}));
    return {};
  }
  auto mac = SimulatedMac::open(path);
  if (!mac) {
    // Code and status are carried over, so callers can treat the failure as they would the
    // original one; only the message gains the variable's name.
    return std::unexpected(models::AppError(
        mac.error().code,
        "The simulated desktop in OSTREL_SIM_DESKTOP cannot be used: " + mac.error().message,
        mac.error().status));
  }
  install(std::move(*mac));
  return {};
}

}  // namespace platform::sim
