/*
 * Each class here answers one or more platform interfaces from a single Core and holds nothing but
 * a shared pointer to it. SimulatedMac hands the same Core to each service, so they all work on
 * one desktop and one scene, and a reload needs no service to be rebuilt. User input from the
 * scene comes in by another way: the delivery thread calls deliver_user_input on that Core
 * directly, having released Core::mu first.
 */
#pragma once
// The simulated Mac's services, each a thin face over the shared core. Internal to the simulation.

#include <memory>

#include "platform/platform.hpp"
#include "platform/sim/core.hpp"

namespace platform::sim {

class SimAccessibility final : public ax::Accessibility {
 public:
  // The pointer is taken by value and moved into place, so each service adds one reference to the
  // Core. The constructor is explicit, so a bare Core pointer does not turn into a service
  // unnoticed.
  explicit SimAccessibility(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  bool is_process_trusted() override;
  std::optional<ax::Element> create_system_wide() override;
  std::optional<ax::Element> create_application(int32_t pid) override;
  ax::Status set_messaging_timeout(const ax::Element& element, float seconds) override;
  ax::Result<ax::Value> copy_attribute(const ax::Element& element,
                                       std::string_view attribute) override;
  // Errors come at two levels. An error in the outer result fails the whole call, while an inner
  // one concerns a single attribute and leaves the other entries usable, so a caller has to check
  // both.
  ax::Result<std::vector<ax::Result<ax::Value>>> copy_attributes(
      const ax::Element& element, const std::vector<std::string>& attributes) override;
  ax::Result<bool> is_attribute_settable(const ax::Element& element,
                                         std::string_view attribute) override;
  ax::Status set_attribute(const ax::Element& element, std::string_view attribute,
                           const ax::Value& value) override;
  ax::Result<std::vector<std::string>> copy_action_names(const ax::Element& element) override;
  ax::Status perform_action(const ax::Element& element, std::string_view action) override;
  ax::Result<ax::Element> copy_element_at_position(const ax::Element& element, float x,
                                                   float y) override;
  ax::Result<int32_t> pid(const ax::Element& element) override;
  // The observer passes to the caller through the unique_ptr; the service's only member is its
  // Core pointer, so it has no place of its own to keep one.
  ax::Result<std::unique_ptr<ax::Observer>> create_observer(
      int32_t pid, ax::NotificationCallback callback) override;

 private:
  // Shared ownership keeps the Core alive for as long as a service or one of SimulatedMac's
  // threads still holds it, whichever goes last.
  std::shared_ptr<Core> core_;
};

class SimEvents final : public events::Events {
 public:
  explicit SimEvents(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::optional<events::Event> create_event() override;
  std::optional<events::Event> create_keyboard_event(uint16_t key_code, bool key_down) override;
  std::optional<events::Event> create_mouse_event(events::EventType type, Point at,
                                                  events::MouseButton button) override;
  std::optional<events::Event> create_scroll_wheel_event(events::ScrollUnit units,
                                                         uint32_t wheel_count, int32_t wheel1,
                                                         int32_t wheel2) override;
  void post(events::TapLocation where, const events::Event& event) override;
  // The caller owns the tap that comes back. A null pointer means that no tap was made, as
  // NoEvents answers, so test it before use.
  std::unique_ptr<events::EventTap> create_tap(events::TapLocation where,
                                               events::TapPlacement placement,
                                               events::TapOption option, uint64_t event_mask,
                                               events::TapCallback callback) override;
  uint64_t flags_state(events::SourceState state) override;
  bool key_state(events::SourceState state, uint16_t key_code) override;
  double seconds_since_last_input(events::SourceState state) override;

 private:
  std::shared_ptr<Core> core_;
};

// Applies one input of the scene's user-input list, as the user's own hands would.
void deliver_user_input(Core& core, const UserInput& input);

class SimWindows final : public Windows {
 public:
  explicit SimWindows(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // None and an empty list are different answers: none says that the query gave nothing to go by,
  // an empty list that no window matched.
  std::optional<std::vector<WindowInfo>> copy_window_info(uint32_t options,
                                                          int64_t relative_to) override;
  std::optional<RgbImage> create_window_image(Rect area, uint32_t list_options, int64_t window,
                                              uint32_t image_options) override;
  std::optional<std::vector<uint32_t>> active_displays(uint32_t room) override;
  uint32_t main_display() override;
  Rect display_bounds(uint32_t display) override;
  bool preflight_screen_capture_access() override;

 private:
  std::shared_ptr<Core> core_;
};

class SimPasteboard final : public Pasteboard {
 public:
  explicit SimPasteboard(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  int64_t change_count() override;
  std::optional<std::vector<PasteboardItem>> items() override;
  int64_t clear_contents() override;
  // On macOS a writer clears the pasteboard before writing objects to it. The two steps are
  // separate calls here as well, so keeping that order is up to the caller.
  bool write_objects(const std::vector<PasteboardItem>& items) override;

 private:
  std::shared_ptr<Core> core_;
};

class SimApps final : public Apps {
 public:
  explicit SimApps(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::vector<RunningApp> running_apps() override;
  std::optional<RunningApp> running_app(int32_t pid) override;
  std::vector<RunningApp> running_apps_with_bundle_id(std::string_view bundle_id) override;
  std::optional<RunningApp> frontmost_app() override;
  std::optional<std::string> bundle_identifier(std::string_view bundle_path) override;
  int32_t self_pid() override;
  int32_t self_parent_pid() override;
  std::optional<std::vector<int32_t>> list_all_pids(size_t room) override;
  std::optional<std::string> process_path(int32_t pid) override;
  std::optional<std::string> process_name(int32_t pid) override;
  std::optional<int32_t> process_parent(int32_t pid) override;
  bool secure_input_enabled() override;
  std::optional<int64_t> secure_input_pid() override;

 private:
  std::shared_ptr<Core> core_;
};

// One object serves two interfaces: SimulatedMac returns it from both text_recognition() and
// spell_checker(). TextRecognition has no available() of its own and reports that state through
// RecognitionError instead.
class SimText final : public TextRecognition, public SpellChecker {
 public:
  explicit SimText(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::expected<std::vector<TextObservation>, RecognitionError> recognize(
      const RgbImage& picture, PixelRegion region) override;
  // This belongs to SpellChecker and does not consult the scene. A check that fails therefore
  // shows up only as none from check_spelling.
  bool available() override { return true; }
  std::optional<std::vector<TextRange>> check_spelling(std::string_view text) override;
  // The range counts UTF-16 units, not bytes of the string_view. In the UTF-8 text "é a", the
  // letter a is at unit 2 but at byte 3, so a range must be converted before it is used to cut the
  // text.
  std::optional<std::vector<std::string>> guesses(std::string_view text, TextRange range) override;

 private:
  std::shared_ptr<Core> core_;
};

class SimAudio final : public audio::Audio {
 public:
  explicit SimAudio(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::optional<uint32_t> property_data_size(uint32_t object, audio::Address address) override;
  std::optional<std::vector<uint8_t>> property_data(uint32_t object, audio::Address address,
                                                    uint32_t size) override;
  std::optional<std::string> property_string(uint32_t object, audio::Address address) override;

 private:
  // Takes an object and an address like the public queries but no size, so any fitting to the size
  // a caller asked for has to happen outside it.
  std::optional<std::vector<uint8_t>> bytes(uint32_t object, audio::Address address);
  std::shared_ptr<Core> core_;
};

// Five small interfaces share one object, and SimulatedMac returns it as each of them. available()
// comes from FocusStatus and says nothing about the other four.
class SimSystem final : public FocusStatus,
                        public ScreenWatcher,
                        public Power,
                        public Reachability,
                        public Preferences {
 public:
  explicit SimSystem(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  bool available() override;
  int authorization_status() override;
  std::optional<bool> is_focused() override;
  // The completion is taken by value so that it can outlive this call: the interface lets it run
  // later and on another thread, so it must not refer to the caller's locals.
  void request_authorization(std::function<void(int status)> completion) override;
  std::optional<bool> present() override;
  std::optional<uint32_t> create_assertion(std::string_view type, std::string_view name,
                                           uint32_t level) override;
  bool release_assertion(uint32_t id) override;
  std::optional<uint32_t> any_address_flags() override;
  std::optional<PreferenceValue> copy_app_value(std::string_view key,
                                                std::string_view application) override;

 private:
  std::shared_ptr<Core> core_;
};

// run() is the only public way in. The private handlers take the same request and give the same
// result type, so run() can pass a request on and return the answer unchanged.
class SimCommands final : public CommandRunner {
 public:
  explicit SimCommands(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  CommandResult run(const CommandRequest& request) override;

 private:
  CommandResult screencapture(const CommandRequest& request);
  CommandResult open(const CommandRequest& request);
  std::shared_ptr<Core> core_;
};

// The scene's file system: its listed entries, the folders that hold them, and the apps'
// executables with their folders.
class SimFiles final : public Files {
 public:
  explicit SimFiles(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FileKind kind(std::string_view path) override;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace platform::sim
