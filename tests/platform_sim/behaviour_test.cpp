// What the simulated desktop does when the runtime types, pastes, writes values, presses and
// clicks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/sim/simulated_mac.hpp"
#include "scenes.hpp"

namespace {

using namespace sim_scenes;
using events::Event;
using events::EventType;

class Behaviour : public ::testing::Test {
 protected:
  // The scene is a parameter so that a derived fixture can start from another one.
  explicit Behaviour(Scene scene = notes_scene()) : mac(std::move(scene)) {}

  // The element whose identifier is `id`, found by walking every app's windows.
  ax::Element find(std::string_view id) {
    for (const RunningApp& app : mac.apps().running_apps()) {
      auto windows = ax.copy_attribute(*ax.create_application(app.pid), "AXWindows");
      // An app whose windows cannot be read is passed over, and the search goes on with the next.
      if (!windows) continue;
      for (const ax::Value& w : *windows->list())
        if (auto found = walk(*w.element(), id)) return *found;
    }
    // The failure is recorded but does not stop the test, so the caller goes on with an empty
    // element.
    ADD_FAILURE() << "no element " << id;
    return {};
  }

  // One key pair per character, the character's UTF-16 form as the event's text.
  void type(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      size_t start = i;
      // Moves i past one whole character, so the slice from start is complete: the four UTF-8
      // bytes of an emoji give two UTF-16 units in a single key event and are never split over
      // two.
      models::text::next_char(text, i);
      std::u16string units = utf16(text.substr(start, i - start));
      for (bool down : {true, false}) {
        // The key code stays 0 for every character, because the event's text carries what is
        // typed.
        auto e = ev.create_keyboard_event(0, down);
        e->text = units;
        e->user_data = 0x5a5a;
        ev.post(events::TapLocation::hid, *e);
      }
    }
  }

  // Sends a bare key code without setting any text, for keys that act by their code, such as
  // Return, Delete or a shortcut. The flags go on both the press and the release.
  void key(uint16_t code, uint64_t flags = 0) {
    for (bool down : {true, false}) {
      auto e = ev.create_keyboard_event(code, down);
      e->flags = flags;
      ev.post(events::TapLocation::hid, *e);
    }
  }

  void click(Point at) {
    for (auto type : {EventType::left_mouse_down, EventType::left_mouse_up})
      ev.post(events::TapLocation::hid,
              *ev.create_mouse_event(type, at, events::MouseButton::left));
  }

  std::vector<nlohmann::json> log() {
    std::vector<nlohmann::json> out;
    // A line that is not valid JSON throws here and fails the test.
    for (const std::string& line : mac.log_lines()) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  std::vector<nlohmann::json> log_of(std::string_view op) {
    std::vector<nlohmann::json> out;
    // Lines keep their order, so front() and back() give a test the first and the last of one
    // kind. Indexing a line without an op yields null, which matches no name.
    for (auto& line : log())
      if (line["op"] == op) out.push_back(line);
    return out;
  }

  // Must stay above the two references, which are bound to it in the order of declaration. Tests
  // go on using them after mac.load() has put in another scene.
  SimulatedMac mac;
  ax::Accessibility& ax = mac.accessibility();
  events::Events& ev = mac.events();

 private:
  // Depth first, with the element itself tested before its children. An element without an
  // identifier is not the end of the search: its children are still visited.
  std::optional<ax::Element> walk(const ax::Element& e, std::string_view id) {
    auto ident = ax.copy_attribute(e, "AXIdentifier");
    if (ident && *ident->text() == id) return e;
    auto kids = ax.copy_attribute(e, "AXChildren");
    if (!kids) return std::nullopt;
    for (const ax::Value& k : *kids->list())
      if (auto found = walk(*k.element(), id)) return found;
    return std::nullopt;
  }
};

TEST_F(Behaviour, TypingInsertsAtTheSelectionAndMovesTheCaret) {
  type("Hi 😀");
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\nHi 😀");
  // The caret starts after the 10 units of the note; "Hi " adds 3 and the emoji 2, which gives 15.
  // Positions count UTF-16 units, not characters or bytes.
  EXPECT_EQ(mac.selection_of("body"), (TextRange{15, 0}));  // the emoji is two UTF-16 units

  // A selection is replaced by what is typed.
  ASSERT_TRUE(ax.set_attribute(find("body"), "AXSelectedTextRange", TextRange{0, 4}));
  type("Hello");
  EXPECT_EQ(mac.value_of("body"), "Hello Ann,\nHi 😀");

  // Every posted key is logged with its marker, and each change with the field's full value.
  auto keys = log_of("key");
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front()["tag"], true);
  EXPECT_EQ(log_of("field").back()["value"], "Hello Ann,\nHi 😀");
}

TEST_F(Behaviour, ReturnAndDeleteEditTheFocusedField) {
  // The caret is at the end of the note, so Return adds a second line break after the first.
  key(36);  // Return
  type("x😀");
  key(51);  // Delete removes the emoji whole
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n\nx");
  // The first press removes the x and the second the line break that Return put in, which leaves
  // the note as it began.
  key(51);
  key(51);
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n");
  key(117);  // forward delete at the end changes nothing
  key(123);  // left, then forward delete removes the line break
  key(117);
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,");
}

TEST_F(Behaviour, CommandVPastesThePasteboardTextAndCommandCCopies) {
  // The paste goes in at the caret, at the end of the note.
  key(9, events::flag::command);
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\nold clipboard");
  auto paste = log_of("paste");
  // One paste is logged although the shortcut is posted as a press and a release.
  ASSERT_EQ(paste.size(), 1u);
  EXPECT_EQ(paste[0]["element"], "body");
  EXPECT_EQ(paste[0]["text"], "old clipboard");

  // Selects "Dear", which the copy must take without the rest of the field.
  ASSERT_TRUE(ax.set_attribute(find("body"), "AXSelectedTextRange", TextRange{0, 4}));
  key(8, events::flag::command);
  EXPECT_EQ(mac.pasteboard().change_count(), 9);  // cleared, then written
  auto items = mac.pasteboard().items();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(*(*items)[0].data_for(kPlainTextType), "Dear");
  EXPECT_EQ(log_of("pasteboard-write").back()["changeCount"], 9);
}

TEST_F(Behaviour, KeysGoNowhereWithoutAFocusedTextField) {
  click({850, 100});  // focuses the Send button
  // The click lands on the label inside the button, and the focus goes to that deepest element. It
  // takes no text, so the keys typed next change nothing.
  EXPECT_EQ(mac.focused_element(), "send-label");
  type("lost");
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n");
}

// Here accepted is what the call answers and expected is the field's text afterwards. They are
// kept apart because an element may answer that a write succeeded and still keep its old text.
struct WriteCase {
  const char* name;
  Writes writes;
  const char* attribute;
  const char* text;
  bool accepted;
  const char* expected;
};

class ValueWrites : public Behaviour, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ValueWrites, FollowTheElementsWriteRule) {
  const WriteCase& c = GetParam();
  Scene s = notes_scene();
  // The first child in the first app's window is the note's text area. The rule is set in the
  // scene before it is loaded, and the element is looked up only after that.
  s.apps[0].windows[0].root->children[0].writes = c.writes;
  mac.load(std::move(s));
  auto result = ax.set_attribute(find("body"), c.attribute, ax::Value(c.text));
  EXPECT_EQ(result.has_value(), c.accepted);
  EXPECT_EQ(mac.value_of("body"), c.expected);
  // The value can still be read after each kind of write, a refused one included.
  EXPECT_EQ(ax.copy_attribute(find("body"), "AXValue")->text() != nullptr, true);
}

// Writing the selected text at the caret adds to the note, while writing the value replaces it. A
// reformatting field trims its ends and turns each run of white space into one space, over the
// whole text: the note's line break and " Hi  there" become "Dear Ann, Hi there". The case names
// become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, ValueWrites,
    ::testing::Values(
        WriteCase{"value", Writes::accept, "AXValue", "New text", true, "New text"},
        WriteCase{"selected", Writes::accept, "AXSelectedText", "Hi", true, "Dear Ann,\nHi"},
        WriteCase{"ignored", Writes::ignore, "AXValue", "New text", true, "Dear Ann,\n"},
        WriteCase{"reformatted", Writes::reformat, "AXValue", "  New \n\n text  ", true,
                  "New text"},
        WriteCase{"reformatted_selection", Writes::reformat, "AXSelectedText", " Hi  there", true,
                  "Dear Ann, Hi there"},
        WriteCase{"not_settable", Writes::accept, "AXTitle", "x", false, "Dear Ann,\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Behaviour, AValueWriteIsRefusedWhereTheElementDoesNotListIt) {
  auto before = mac.value_of("subject");
  // The password field does not list its value as settable, so the write fails with an error and
  // is logged as refused, unlike a write that is accepted and then ignored.
  EXPECT_EQ(ax.set_attribute(find("pw"), "AXValue", ax::Value("secret")).error(),
            ax::Error::illegal_argument);
  EXPECT_EQ(mac.value_of("pw"), "");
  EXPECT_EQ(log_of("set").back()["result"], "refused");
  EXPECT_EQ(ax.is_attribute_settable(find("subject"), "AXValue"), true);
  EXPECT_EQ(ax.is_attribute_settable(find("pw"), "AXValue"), false);
  // Asking whether a value can be set does not change it.
  EXPECT_EQ(mac.value_of("subject"), before);
}

TEST_F(Behaviour, PressRecordsAPressOnlyWhereTheElementListsIt) {
  EXPECT_TRUE(ax.perform_action(find("send"), "AXPress"));
  EXPECT_EQ(ax.perform_action(find("body"), "AXPress").error(), ax::Error::action_unsupported);
  auto presses = log_of("press");
  // The press that the text area refused leaves no line of its own.
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0]["element"], "send");
  EXPECT_EQ(*ax.copy_action_names(find("send")), std::vector<std::string>{"AXPress"});
}

TEST_F(Behaviour, AClickFocusesTheElementUnderThePointFrontWindowFirst) {
  // (950, 110) lies in both windows' bounds: TextEdit's window is in front and takes the click.
  click({850, 300});
  EXPECT_EQ(mac.focused_element(), "body");
  // Mail's field lies outside TextEdit's window: the click brings Mail to the front.
  click({1000, 110});
  EXPECT_EQ(mac.focused_element(), "subject");
  // The click changes the front app as well as the focused element, and the system-wide element
  // has to report the same app.
  EXPECT_EQ(mac.apps().frontmost_app()->pid, 601);
  auto focused = ax.copy_attribute(*ax.create_system_wide(), "AXFocusedApplication");
  EXPECT_EQ(*ax.pid(*focused->element()), 601);
  // Now Mail's window is in front where the two overlap.
  auto hit = ax.copy_element_at_position(*ax.create_system_wide(), 700, 150);
  EXPECT_EQ(*ax.pid(*hit), 601);
  auto clicks = log_of("click");
  // One line for each click, though each was posted as a press and a release.
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[1]["element"], "subject");
  EXPECT_EQ(clicks[1]["point"], nlohmann::json::array({1000.0, 110.0}));
}

TEST_F(Behaviour, HitTestingFindsTheDeepestElementAndItsAncestors) {
  auto system = *ax.create_system_wide();
  // The point is inside the Send button, 10 points right of and below its corner at (820, 90), but
  // the answer is the label drawn in it. Code that wants the button has to go up through the
  // parent.
  auto hit = ax.copy_element_at_position(system, 830, 100);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*ax.copy_attribute(*hit, "AXRole")->text(), "AXStaticText");
  auto parent = ax.copy_attribute(*hit, "AXParent");
  EXPECT_EQ(*parent->element(), find("send"));
  EXPECT_EQ(*ax.copy_attribute(*parent->element(), "AXRoleDescription")->text(), "button");
  auto frame_pos = ax.copy_attribute(*parent->element(), "AXPosition");
  EXPECT_EQ(*frame_pos->point(), (Point{820, 90}));
  // Nothing under a point outside every window.
  EXPECT_EQ(ax.copy_element_at_position(system, 5, 5).error(), ax::Error::no_value);
}

TEST_F(Behaviour, ElementsOfSeparateLookUpsAreEqualAndHashAlike) {
  // One element is found by walking down from its app and the other through the system-wide focus.
  // Equality depends on what they refer to and not on how they were reached, and equal elements
  // need equal hashes to work as keys.
  ax::Element a = find("body");
  ax::Element b = *ax.copy_attribute(*ax.create_system_wide(), "AXFocusedUIElement")->element();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, find("send"));
  EXPECT_EQ(*ax.pid(a), 501);
}

TEST_F(Behaviour, SeveralAttributesAtOnceAnswerEachSlot) {
  // The answers come in the order asked. The missing title fails in its own slot only, and the
  // call as a whole still succeeds.
  auto values = ax.copy_attributes(
      find("body"), {"AXRole", "AXTitle", "AXNumberOfCharacters", "AXSelectedTextRange"});
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 4u);
  EXPECT_EQ(*(*values)[0]->text(), "AXTextArea");
  EXPECT_EQ((*values)[1].error(), ax::Error::no_value);
  // "Dear Ann," has 9 characters and the line break is the tenth; the caret stands after it with
  // nothing selected.
  EXPECT_EQ((*values)[2]->integer(), 10);
  EXPECT_EQ(*(*values)[3]->range(), (TextRange{10, 0}));
}

TEST_F(Behaviour, AppElementsAnswerTheirWindowsAndFocus) {
  auto app = *ax.create_application(501);
  EXPECT_EQ(ax.copy_attribute(app, "AXFrontmost")->boolean(), true);
  EXPECT_EQ(ax.copy_attribute(*ax.create_application(601), "AXFrontmost")->boolean(), false);
  EXPECT_EQ(*ax.copy_attribute(app, "AXFocusedUIElement")->element(), find("body"));
  auto window = ax.copy_attribute(app, "AXFocusedWindow");
  EXPECT_EQ(*ax.copy_attribute(*window->element(), "AXTitle")->text(), "Notes.txt");
  EXPECT_EQ(*ax.copy_attribute(*window->element(), "AXDocument")->text(),
            "file:///Users/me/Notes.txt");
  // An element can be made for a process that does not exist; the error comes only when something
  // is read from it.
  EXPECT_EQ(ax.copy_attribute(*ax.create_application(999), "AXRole").error(),
            ax::Error::invalid_element);
}

TEST_F(Behaviour, AHungAppAnswersNothing) {
  Scene s = notes_scene();
  // The app keeps its windows in the scene but stops answering. Making its element still works,
  // while reading from it or hit testing over its window fails with cannot_complete.
  s.apps[0].hung = true;
  mac.load(std::move(s));
  auto app = *ax.create_application(501);
  EXPECT_EQ(ax.copy_attribute(app, "AXFrontmost").error(), ax::Error::cannot_complete);
  EXPECT_EQ(ax.copy_element_at_position(*ax.create_system_wide(), 500, 300).error(),
            ax::Error::cannot_complete);
}

TEST_F(Behaviour, WithoutAccessibilityTrustNothingIsReadAndPostedEventsAreDropped) {
  Scene s = notes_scene();
  s.permissions.accessibility = false;
  mac.load(std::move(s));
  EXPECT_FALSE(ax.is_process_trusted());
  EXPECT_EQ(ax.copy_attribute(*ax.create_system_wide(), "AXFocusedApplication").error(),
            ax::Error::api_disabled);
  // Posting reports no failure here, so the unchanged note is the only sign that the keys were
  // dropped.
  type("x");
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n");
  // Even a tap that only listens is denied, and the null result is how the caller learns of it.
  EXPECT_EQ(ev.create_tap(events::TapLocation::session, events::TapPlacement::head,
                          events::TapOption::listen_only, ~0ull,
                          [](Event&) { return events::TapVerdict::pass; }),
            nullptr);
}

TEST_F(Behaviour, ObserversHearFocusAndValueChangesOnTheirOwnThread) {
  std::vector<std::string> heard;
  // The callback fills a plain vector without a lock, which works because it runs on this thread,
  // inside run_for.
  auto observer = ax.create_observer(
      501, [&](const ax::Element&, const std::string& name) { heard.push_back(name); });
  ASSERT_TRUE(observer);
  auto app = *ax.create_application(501);
  ASSERT_TRUE((*observer)->add_notification(app, "AXFocusedUIElementChanged"));
  ASSERT_TRUE((*observer)->add_notification(app, "AXValueChanged"));
  // The repeated registration is an error and does not add a second one, which is why the value
  // change is heard just once below.
  EXPECT_EQ((*observer)->add_notification(app, "AXValueChanged").error(),
            ax::Error::notification_already_registered);
  click({200, 675});  // the password field
  type("a");
  EXPECT_TRUE(heard.empty());  // nothing runs until this thread pumps the observer
  EXPECT_TRUE((*observer)->run_for(std::chrono::milliseconds(50), false));
  EXPECT_EQ(heard, (std::vector<std::string>{"AXFocusedUIElementChanged", "AXValueChanged"}));
  // A password field's text never reaches the log.
  EXPECT_EQ(log_of("field").back()["value"], "\u2022");
}

TEST_F(Behaviour, MovingAWindowMovesWhatIsDrawnInIt) {
  auto window = *ax.copy_attribute(*ax.create_application(601), "AXFocusedWindow")->element();
  // Only the window is moved. The subject field keeps its place in it, 350 points right and 40
  // down, so it ends up at (500 + 350, 50 + 40) = (850, 90).
  ASSERT_TRUE(ax.set_attribute(window, "AXPosition", Point{500, 50}));
  EXPECT_EQ(*ax.copy_attribute(find("subject"), "AXPosition")->point(), (Point{850, 90}));
  auto list = mac.windows().copy_window_info(0, 0);
  // Mail is still second in the list, so a move does not bring a window to the front.
  EXPECT_EQ((*list)[1].bounds, (Rect{500, 50, 700, 500}));
}

}  // namespace

namespace {

// Mail's window as a panel that holds the keyboard while TextEdit stays frontmost.
Scene panel_scene() {
  Scene s = notes_scene();
  // Gives the app the keyboard without making it frontmost; the focused child is the field inside
  // it that receives the keys.
  s.apps[1].key_focus = true;
  s.apps[1].windows[0].root->children[0].focused = true;
  return s;
}

class KeyFocus : public Behaviour {
 protected:
  KeyFocus() : Behaviour(panel_scene()) {}
};

TEST_F(KeyFocus, APanelHoldsTheKeyboardWithoutBeingFrontmostUntilAnAppIsActivated) {
  auto system = *ax.create_system_wide();
  // Asks the system-wide element which process an attribute points to, so that keyboard focus can
  // be compared with the frontmost app.
  auto pid_of = [&](const char* attribute) {
    return ax.pid(*ax.copy_attribute(system, attribute)->element()).value();
  };
  EXPECT_EQ(pid_of("AXFocusedApplication"), 601);
  EXPECT_EQ(pid_of("AXFocusedUIElement"), 601);
  EXPECT_EQ(mac.apps().frontmost_app()->pid, 501);
  // Each of the two apps names a focused window of its own, so having one proves nothing;
  // AXFocused on that window tells whether it holds the keyboard.
  auto window_focused = [&](int32_t pid) {
    auto window = ax.copy_attribute(*ax.create_application(pid), "AXFocusedWindow");
    return ax.copy_attribute(*window->element(), "AXFocused")->boolean();
  };
  EXPECT_EQ(window_focused(601), true);
  EXPECT_EQ(window_focused(501), false);
  // Keys follow the keyboard focus and not the frontmost app, so the text goes into Mail's subject
  // field.
  type("!");
  EXPECT_EQ(mac.value_of("subject"), "Hello!");

  // TextEdit is frontmost already, yet the click must still take the keyboard from the panel, so
  // exactly one of the two windows is focused before and after.
  click({400, 300});  // into TextEdit's note
  EXPECT_EQ(pid_of("AXFocusedApplication"), 501);
  EXPECT_EQ(window_focused(601), false);
  EXPECT_EQ(window_focused(501), true);
}

}  // namespace
