// The platform of a process that installed none: every service answers that nothing is there.

#include <unistd.h>

#include "platform/platform.hpp"

namespace platform {

namespace {

// The create methods give none, so no element originates here. The methods that take an element
// still have to answer, and they all give the same error.
class NoAccessibility final : public ax::Accessibility {
 public:
  bool is_process_trusted() override { return false; }
  std::optional<ax::Element> create_system_wide() override { return std::nullopt; }
  std::optional<ax::Element> create_application(int32_t) override { return std::nullopt; }
  ax::Status set_messaging_timeout(const ax::Element&, float) override { return fail(); }
  ax::Result<ax::Value> copy_attribute(const ax::Element&, std::string_view) override {
    return fail();
  }
  ax::Result<std::vector<ax::Result<ax::Value>>> copy_attributes(
      const ax::Element&, const std::vector<std::string>&) override {
    return fail();
  }
  ax::Result<bool> is_attribute_settable(const ax::Element&, std::string_view) override {
    return fail();
  }
  ax::Status set_attribute(const ax::Element&, std::string_view, const ax::Value&) override {
    return fail();
  }
  ax::Result<std::vector<std::string>> copy_action_names(const ax::Element&) override {
    return fail();
  }
  ax::Status perform_action(const ax::Element&, std::string_view) override { return fail(); }
  ax::Result<ax::Element> copy_element_at_position(const ax::Element&, float, float) override {
    return fail();
  }
  ax::Result<int32_t> pid(const ax::Element&) override { return fail(); }
  ax::Result<std::unique_ptr<ax::Observer>> create_observer(int32_t,
                                                            ax::NotificationCallback) override {
    return fail();
  }

 private:
  // A std::unexpected converts to a std::expected with any value type, so this one helper serves
  // the status methods and the results alike. The error agrees with is_process_trusted() being
  // false.
  static std::unexpected<ax::Error> fail() { return std::unexpected(ax::Error::api_disabled); }
};

// Creating an event or a tap yields nothing, while the state queries, which have no way to fail,
// return fixed values.
class NoEvents final : public events::Events {
 public:
  std::optional<events::Event> create_event() override { return std::nullopt; }
  std::optional<events::Event> create_keyboard_event(uint16_t, bool) override {
    return std::nullopt;
  }
  std::optional<events::Event> create_mouse_event(events::EventType, Point,
                                                  events::MouseButton) override {
    return std::nullopt;
  }
  std::optional<events::Event> create_scroll_wheel_event(events::ScrollUnit, uint32_t, int32_t,
                                                         int32_t) override {
    return std::nullopt;
  }
  // The event is dropped without a sign, since a void method cannot report it. Callers that need
  // to know must look at the answers of the create methods.
  void post(events::TapLocation, const events::Event&) override {}
  std::unique_ptr<events::EventTap> create_tap(events::TapLocation, events::TapPlacement,
                                               events::TapOption, uint64_t,
                                               events::TapCallback) override {
    // Null is this method's form of "none", because it returns a unique_ptr and not an optional.
    return nullptr;
  }
  uint64_t flags_state(events::SourceState) override { return 0; }
  bool key_state(events::SourceState, uint16_t) override { return false; }
  // No real waiting time is negative, so this can be told from 0, which would mean input just now.
  // A test such as "at least 30 seconds idle" is false for -1, so the user does not pass for idle.
  double seconds_since_last_input(events::SourceState) override { return -1; }
};

// The lists are none and not empty, so a caller can tell a missing window service from a desktop
// without windows.
class NoWindows final : public Windows {
 public:
  std::optional<std::vector<WindowInfo>> copy_window_info(uint32_t, int64_t) override {
    return std::nullopt;
  }
  std::optional<RgbImage> create_window_image(Rect, uint32_t, int64_t, uint32_t) override {
    return std::nullopt;
  }
  std::optional<std::vector<uint32_t>> active_displays(uint32_t) override { return std::nullopt; }
  uint32_t main_display() override { return 0; }
  // The same value-initialised rectangle for any id, including the 0 that main_display() returns.
  Rect display_bounds(uint32_t) override { return {}; }
  bool preflight_screen_capture_access() override { return false; }
};

// The count is 0 from both change_count() and clear_contents(), so code that compares counts sees
// no change, even after a clear. A write reports false, and nothing is kept from it.
class NoPasteboard final : public Pasteboard {
 public:
  int64_t change_count() override { return 0; }
  std::optional<std::vector<PasteboardItem>> items() override { return std::nullopt; }
  int64_t clear_contents() override { return 0; }
  bool write_objects(const std::vector<PasteboardItem>&) override { return false; }
};

// Methods that return a plain vector can only answer with an empty one; those with an optional
// answer none. An empty running_apps() therefore does not show whether a platform is installed.
class NoApps final : public Apps {
 public:
  std::vector<RunningApp> running_apps() override { return {}; }
  std::optional<RunningApp> running_app(int32_t) override { return std::nullopt; }
  std::vector<RunningApp> running_apps_with_bundle_id(std::string_view) override { return {}; }
  std::optional<RunningApp> frontmost_app() override { return std::nullopt; }
  std::optional<std::string> bundle_identifier(std::string_view) override { return std::nullopt; }
  // The process's own ids are real even here, because they come from POSIX and need no platform
  // service. Both are asked for on each call, which matters for the parent: its id changes when
  // the parent exits and the process is adopted.
  int32_t self_pid() override { return static_cast<int32_t>(::getpid()); }
  int32_t self_parent_pid() override { return static_cast<int32_t>(::getppid()); }
  std::optional<std::vector<int32_t>> list_all_pids(size_t) override { return std::nullopt; }
  std::optional<std::string> process_path(int32_t) override { return std::nullopt; }
  std::optional<std::string> process_name(int32_t) override { return std::nullopt; }
  std::optional<int32_t> process_parent(int32_t) override { return std::nullopt; }
  bool secure_input_enabled() override { return false; }
  std::optional<int64_t> secure_input_pid() override { return std::nullopt; }
};

// Serves both text interfaces, as Unavailable hands out the one object for either.
class NoText final : public TextRecognition, public SpellChecker {
 public:
  std::expected<std::vector<TextObservation>, RecognitionError> recognize(const RgbImage&,
                                                                          PixelRegion) override {
    // Says unavailable and not failed, so a caller can tell a missing recogniser from one that
    // could not read this picture.
    return std::unexpected(RecognitionError::unavailable);
  }
  bool available() override { return false; }
  // None means that the check did not take place. An empty list would say that the text has no
  // misspellings.
  std::optional<std::vector<TextRange>> check_spelling(std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> guesses(std::string_view, TextRange) override {
    return std::nullopt;
  }
};

// The size query already gives none and not 0, so a caller that asks for the size first can stop
// there without reserving a buffer.
class NoAudio final : public audio::Audio {
 public:
  std::optional<uint32_t> property_data_size(uint32_t, audio::Address) override {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> property_data(uint32_t, audio::Address, uint32_t) override {
    return std::nullopt;
  }
  std::optional<std::string> property_string(uint32_t, audio::Address) override {
    return std::nullopt;
  }
};

// Answers for five interfaces at once. Where an interface gives none a meaning of its own, that is
// used here, so "cannot be read" is not mixed up with "off" or "nobody".
class NoSystem final : public FocusStatus,
                       public ScreenWatcher,
                       public Power,
                       public Reachability,
                       public Preferences {
 public:
  bool available() override { return false; }
  // The value for "not determined", not the one for "denied": no user has decided anything. It
  // differs from kFocusAuthorized, which is 3, so a test for authorisation fails.
  int authorization_status() override { return 0; }
  std::optional<bool> is_focused() override { return std::nullopt; }
  // The completion is dropped without being called, so callers should consult available() first
  // and not wait for an answer.
  void request_authorization(std::function<void(int)>) override {}
  // None says that the query does not exist here; false would claim that nothing watches the
  // screen.
  std::optional<bool> present() override { return std::nullopt; }
  std::optional<uint32_t> create_assertion(std::string_view, std::string_view, uint32_t) override {
    return std::nullopt;
  }
  // create_assertion() hands out no ids, so there is none that could be released.
  bool release_assertion(uint32_t) override { return false; }
  std::optional<uint32_t> any_address_flags() override { return std::nullopt; }
  std::optional<PreferenceValue> copy_app_value(std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

class NoCommands final : public CommandRunner {
 public:
  // Nothing is started. The caller gets a CommandResult with its default values, so a change to
  // those defaults also changes what a process without a platform reports for each command.
  CommandResult run(const CommandRequest&) override { return {}; }
};

// Holds one object of each kind by value, so the references it returns stay valid as long as it
// lives. text_ and system_ each stand behind several accessors.
class Unavailable final : public Platform {
 public:
  ax::Accessibility& accessibility() override { return ax_; }
  events::Events& events() override { return events_; }
  Windows& windows() override { return windows_; }
  Pasteboard& pasteboard() override { return pasteboard_; }
  Apps& apps() override { return apps_; }
  TextRecognition& text_recognition() override { return text_; }
  SpellChecker& spell_checker() override { return text_; }
  audio::Audio& audio() override { return audio_; }
  FocusStatus& focus_status() override { return system_; }
  ScreenWatcher& screen_watcher() override { return system_; }
  Power& power() override { return system_; }
  Reachability& reachability() override { return system_; }
  Preferences& preferences() override { return system_; }
  CommandRunner& commands() override { return commands_; }

 private:
  NoAccessibility ax_;
  NoEvents events_;
  NoWindows windows_;
  NoPasteboard pasteboard_;
  NoApps apps_;
  NoText text_;
  NoAudio audio_;
  NoSystem system_;
  NoCommands commands_;
};

}  // namespace

std::shared_ptr<Platform> unavailable_platform() {
  // Created on the first call; the language guarantees that this happens once even when threads
  // race. The static keeps its own reference, so the object outlasts callers that let theirs go,
  // and all callers share it, which is fine for services that hold no state.
  static std::shared_ptr<Platform> p = std::make_shared<Unavailable>();
  return p;
}

}  // namespace platform
