#pragma once
// A dictation service that types into a simulated Mac: TextEdit in front with a note, and a
// Terminal that a test can bring to the front. The service's model client reaches the fake model
// service; its wall clock is the test's; the voice edit's model call can be watched and given a
// shorter time.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dictation/dictation.hpp"
#include "dictation/routes/routes.hpp"
#include "service_fixture.hpp"
#include "support/desktop_scenes.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"

namespace dictation_test {

using namespace desktop_testing;

inline constexpr int32_t kTextEditPid = 501;
inline constexpr int32_t kTerminalPid = 601;

inline Scene writing_desk(int32_t frontmost = kTextEditPid, std::string note = "Dear Ann,\n") {
  Node body = editable(node("body", "AXTextArea", {110, 120, 780, 300}), std::move(note));
  body.focused = true;
  App notes = desktop_testing::app(
      kTextEditPid, "TextEdit",
      {window(11, {100, 80, 800, 640},
              node("w1", "AXWindow", {100, 80, 800, 640}, {std::move(body)}))});
  notes.bundle_id = "com.apple.TextEdit";
  Node shell = editable(node("shell", "AXTextArea", {1000, 100, 400, 300}), "$ ls");
  shell.focused = true;
  App terminal = desktop_testing::app(
      kTerminalPid, "Terminal",
      {window(21, {990, 90, 420, 320},
              node("w2", "AXWindow", {990, 90, 420, 320}, {std::move(shell)}))});
  terminal.bundle_id = "com.apple.Terminal";
  for (App* a : {&notes, &terminal}) a->frontmost = a->pid == frontmost;
  Scene s = desk({notes, terminal});
  s.runtime_pid = 900;
  s.runtime_ppid = 800;
  return s;
}

// The focused field of the app.
inline Node& field_of(Scene& s, int32_t pid) {
  for (App& a : s.apps)
    if (a.pid == pid) return a.windows[0].root->children[0];
  throw std::logic_error("no such app");
}

class DeskTest : public testing_support::SimulatedMacTest {
 public:
  ~DeskTest() override {
    api.reset();
    d.reset();
  }

  void start(Scene scene) {
    mac = &use(std::move(scene));
    dictation::Outside outside;
    outside.wall_ms = [this] { return wall.load(); };
    outside.send_edit = [this](std::chrono::milliseconds timeout, const provider::OpenAi& client,
                               models::json::Sorted body) {
      edit_timeouts.push_back(timeout);
      const size_t arrived = fake.request_count() + 1;
      auto call = std::async(std::launch::async, [&] {
        return dictation::cleanup::post_within(edit_takes_at_most.value_or(timeout), client,
                                               std::move(body));
      });
      if (during_edit && fake.wait_for_requests(arrived)) during_edit();
      return call.get();
    };
    d = dictation::Dictation::create(
        testing_support::direct(fake, ledger).for_trigger(receipt::Trigger::dictation),
        "gpt-6-luna", true, std::move(outside));
    api = std::make_unique<testing_support::RouteHarness>(app::AppState{.dictation = d},
                                                          dictation::routes::routes());
  }

  http::Response post(std::string path, std::string body) const {
    return api->post(std::move(path), std::move(body));
  }

  void set(dictation::prefs::PreferencesPatch patch) {
    auto updated = d->prefs().update(patch);
    ASSERT_TRUE(updated) << updated.error().message;
  }

  // Keys as the user's hands would press them, into the focused field.
  void user_types(std::u16string text) {
    auto& events = mac->events();
    auto e = events.create_keyboard_event(0, true);
    e->text = std::move(text);
    events.post(platform::events::TapLocation::hid, *e);
  }
  void user_deletes(int count) {
    auto& events = mac->events();
    for (int i = 0; i < count; ++i)
      events.post(platform::events::TapLocation::hid, *events.create_keyboard_event(51, true));
  }

  std::vector<dictation::history::Entry> history() const {
    return d->history().list(std::nullopt, 1000, dictation::prefs::Retention::month, wall.load());
  }

  testing_support::TestLedger ledger;
  testing_support::FakeModelService fake;
  std::atomic<uint64_t> wall{kWallNow};
  // The time each voice edit call was given, and what runs once its request has arrived.
  std::vector<std::chrono::milliseconds> edit_timeouts;
  std::function<void()> during_edit;
  // When set, the voice edit call waits this long instead of its own time limit.
  std::optional<std::chrono::milliseconds> edit_takes_at_most;
  platform::sim::SimulatedMac* mac = nullptr;
  std::shared_ptr<dictation::Dictation> d;
  std::unique_ptr<testing_support::RouteHarness> api;
};

inline std::string error_text(const http::Response& r) {
  return models::json::Sorted::parse(r.body).value("error", "(no error) " + r.body);
}

}  // namespace dictation_test
