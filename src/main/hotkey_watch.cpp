#include "main/hotkey_watch.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "audio_output/audio_output.hpp"
#include "desktop/watchers/hotkey_watcher.hpp"
#include "desktop/watchers/screen_context_watcher.hpp"
#include "main/emit.hpp"
#include "main/one_shot.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "quiet_context/quiet_context.hpp"

namespace main_entry {

namespace {

namespace hotkeys = desktop::hotkeys;
namespace screen_context = desktop::screen_context;
using hotkeys::Channel;
using hotkeys::SteadyClock;
using models::json::Sorted;

constexpr auto kTick = std::chrono::milliseconds(500);
constexpr auto kRestartDelay = std::chrono::seconds(2);
constexpr uint32_t kQuietEvery = 4;

constexpr std::string_view kStopped = "Native shortcuts stopped; reconnecting.";
constexpr std::string_view kNeedsAccessibility =
    "Enable Ostrel in macOS Accessibility to use global shortcuts.";

models::Result<hotkeys::CoreShortcuts> configured_shortcuts() {
  const char* text = std::getenv("OSTREL_CORE_SHORTCUTS");
  if (!text) return hotkeys::CoreShortcuts::defaults();
  if (!models::text::is_valid_utf8(text))
    return std::unexpected(
        models::AppError::bad_request("Native shortcut configuration is invalid."));
  return hotkeys::CoreShortcuts::parse(text);
}

bool screen_context_enabled() {
  const char* v = std::getenv("OSTREL_SCREEN_CONTEXT_ENABLED");
  return v && std::string_view(v) == "1";
}

Sorted hotkey_line(std::string_view action) {
  return Sorted{{"action", action}, {"type", "hotkey"}};
}

Sorted change_line(const screen_context::Event& e) {
  return Sorted{{"point", screen_context::point_json(e)},
                {"reason", screen_context::reason_name(e.reason)},
                {"type", "screen-context-changed"}};
}

Sorted status_line(bool available, std::optional<std::string_view> message) {
  Sorted line{{"available", available}, {"type", "shortcut-status"}};
  if (message) line["message"] = *message;
  return line;
}

// The loop's state; every line goes through `write`.
class Loop {
 public:
  Loop(const HotkeyWatchIo& io, hotkeys::CoreShortcuts shortcuts)
      : io_(io), shortcuts_(std::move(shortcuts)) {}

  std::expected<void, std::string> run() {
    auto wakeup = std::make_shared<hotkeys::Wakeup>();
    screen_.emplace(screen_context::Watcher::start(screen_context_enabled()));
    screen_->messages()->attach(wakeup);
    auto requests = std::make_shared<Channel<uint64_t>>(0);
    auto closed = std::make_shared<Channel<std::monostate>>(1);
    requests->attach(wakeup);
    closed->attach(wakeup);
    ParentInputReader reader(io_.input_fd, requests, closed);

    audio_ = audio_output::current_output();
    TRY_STATUS(write(audio_output_line(audio_)));
    microphone_ = audio_output::input_running();
    TRY_STATUS(write(microphone_line(microphone_)));
    quiet_ = quiet_context::current();
    TRY_STATUS(write(quiet_context_line(quiet_)));

    next_start_ = SteadyClock::now();
    auto next_tick = SteadyClock::now();
    for (;;) {
      const uint64_t seen = wakeup->generation();
      if (closed->try_receive() || closed->ended()) return {};
      if (auto id = requests->try_receive()) {
        if (!screen_->request_baseline(*id))
          TRY_STATUS(
              write(Sorted{{"id", *id}, {"ok", false}, {"type", "screen-context-baseline"}}));
        continue;
      }
      if (shortcuts_watcher_) {
        const auto& actions = shortcuts_watcher_->actions();
        if (auto action = actions->try_receive()) {
          TRY_STATUS(on_action(*action));
          continue;
        }
        if (actions->ended()) {
          shortcuts_watcher_.reset();
          TRY_STATUS(write(hotkey_line("voice-stop")));
          TRY_STATUS(write_status(status_line(false, kStopped)));
          next_start_ = SteadyClock::now() + kRestartDelay;
          continue;
        }
      }
      if (auto message = screen_->messages()->try_receive()) {
        TRY_STATUS(on_screen_message(*message));
        continue;
      }
      if (SteadyClock::now() >= next_tick) {
        next_tick += kTick;
        if (next_tick < SteadyClock::now()) next_tick = SteadyClock::now() + kTick;
        TRY_STATUS(status_pass(wakeup));
        continue;
      }
      wakeup->wait_until(seen, next_tick);
    }
  }

 private:
  using Status = std::expected<void, std::string>;

  Status write(const Sorted& line) { return io_.write(line); }

  Status write_status(Sorted line) {
    if (last_status_ && *last_status_ == line) return {};
    TRY_STATUS(write(line));
    last_status_ = std::move(line);
    return {};
  }

  Status on_action(const hotkeys::Action& action) {
    if (action.kind == hotkeys::ActionKind::screen_context) {
      if (!action.context) return {};
      return write(change_line(*action.context));
    }
    return write(hotkey_line(hotkeys::action_name(action.kind)));
  }

  Status on_screen_message(const screen_context::Message& m) {
    if (m.kind == screen_context::Message::Kind::change) return write(change_line(m.event));
    return write(Sorted{{"available", m.available},
                        {"id", m.id},
                        {"ok", true},
                        {"type", "screen-context-baseline"}});
  }

  Status status_pass(const std::shared_ptr<hotkeys::Wakeup>& wakeup) {
    if (shortcuts_watcher_) {
      auto shield = shortcuts_watcher_->click_shield();
      if (shield.consumed != 0 && (!last_shield_ || *last_shield_ != shield)) {
        TRY_STATUS(
            write(Sorted{{"clickShield", hotkeys::to_json(shield)}, {"type", "click-shield"}}));
        last_shield_ = shield;
      }
    }
    auto audio = audio_output::current_output();
    if (audio != audio_) {
      TRY_STATUS(write(audio_output_line(audio)));
      audio_ = audio;
    }
    auto microphone = audio_output::input_running();
    if (microphone != microphone_) {
      TRY_STATUS(write(microphone_line(microphone)));
      microphone_ = microphone;
    }
    if (++ticks_ % kQuietEvery == 0) {
      auto quiet = quiet_context::current();
      if (quiet != quiet_) {
        TRY_STATUS(write(quiet_context_line(quiet)));
        quiet_ = std::move(quiet);
      }
    }
    return accessibility_pass(wakeup);
  }

  Status accessibility_pass(const std::shared_ptr<hotkeys::Wakeup>& wakeup) {
    bool trusted = ::platform::current()->accessibility().is_process_trusted();
    if (!trusted) {
      if (shortcuts_watcher_) {
        shortcuts_watcher_.reset();
        TRY_STATUS(write(hotkey_line("voice-stop")));
      }
      return write_status(status_line(false, kNeedsAccessibility));
    }
    if (shortcuts_watcher_ || SteadyClock::now() < next_start_) return {};
    next_start_ = SteadyClock::now() + kRestartDelay;
    auto started = hotkeys::native::Watcher::start(shortcuts_);
    if (!started) return write_status(status_line(false, started.error().message));
    shortcuts_watcher_.emplace(std::move(*started));
    shortcuts_watcher_->actions()->attach(wakeup);
    return write_status(status_line(true, std::nullopt));
  }

  const HotkeyWatchIo& io_;
  hotkeys::CoreShortcuts shortcuts_;
  std::optional<screen_context::Watcher> screen_;
  std::optional<hotkeys::native::Watcher> shortcuts_watcher_;
  SteadyClock::time_point next_start_;
  audio_output::AudioOutput audio_;
  audio_output::InputState microphone_ = audio_output::InputState::unknown;
  quiet_context::QuietContext quiet_;
  std::optional<Sorted> last_status_;
  std::optional<hotkeys::ClickShieldStatus> last_shield_;
  uint32_t ticks_ = 0;
};

}  // namespace

ParentInputReader::ParentInputReader(int fd, std::shared_ptr<Channel<uint64_t>> requests,
                                     std::shared_ptr<Channel<std::monostate>> closed)
    : reader_(
          fd,
          [requests,
           line = std::make_shared<screen_context::ParentInput>()](std::string_view bytes) {
            for (char byte : bytes)
              if (auto id = line->push(static_cast<uint8_t>(byte))) (void)requests->try_send(*id);
          },
          [requests, closed](bool ended) {
            if (ended) (void)closed->try_send(std::monostate{});
            requests->close();  // no more requests either way: the input or the loop is gone
          }) {}

std::expected<void, std::string> hotkey_watch(const HotkeyWatchIo& io) {
  auto shortcuts = configured_shortcuts();
  if (!shortcuts) return std::unexpected(shortcuts.error().message);
  Loop loop(io, std::move(*shortcuts));
  return loop.run();
}

std::expected<void, std::string> hotkey_watch() {
  // The Mac this mode watches: on this build the simulated one of OSTREL_SIM_DESKTOP.
  if (auto installed = platform::sim::install_from_environment(); !installed)
    return std::unexpected(installed.error().message);
  HotkeyWatchIo io{STDIN_FILENO, [](const Sorted& line) { return emit(line); }};
  return hotkey_watch(io);
}

}  // namespace main_entry
