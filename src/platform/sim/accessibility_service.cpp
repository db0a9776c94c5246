// The simulated accessibility service: reads and writes of the scene's element trees.

#include <algorithm>

#include "platform/sim/services.hpp"

namespace platform::sim {

namespace json = models::json;
using ax::Error;
using Kind = SimElement::Kind;

namespace {

// The unexpected value converts to a Result of any type as well as to a Status, so one helper
// serves every return type here.
std::unexpected<Error> fail(Error e) {
  return std::unexpected(e);
}

// A role that is not in this table makes AXRoleDescription answer no_value.
const std::map<std::string, std::string, std::less<>>& role_descriptions() {
  static const std::map<std::string, std::string, std::less<>> kDescriptions = {
      {"AXApplication", "application"},
      {"AXButton", "button"},
      {"AXCheckBox", "checkbox"},
      {"AXComboBox", "combo box"},
      {"AXGroup", "group"},
      {"AXHeading", "heading"},
      {"AXImage", "image"},
      {"AXLink", "link"},
      {"AXMenuButton", "menu button"},
      {"AXPopUpButton", "pop up button"},
      {"AXRadioButton", "radio button"},
      {"AXSearchField", "search text field"},
      {"AXSheet", "sheet"},
      {"AXSlider", "slider"},
      {"AXStaticText", "text"},
      {"AXTextArea", "text entry area"},
      {"AXTextField", "text field"},
      {"AXWebArea", "HTML content"},
      {"AXWindow", "standard window"}};
  return kDescriptions;
}

// What an element handle names now, or why it cannot be asked.
struct Target {
  Kind kind = Kind::system_wide;
  int32_t pid = 0;
  // Index into core.nodes, or -1 when the handle names no node. It is used under the same lock
  // that resolve ran under and looked up again for each call.
  int node = -1;
};

// Callers hold core.mu. The order of the checks decides which error wins: a missing permission
// hides a bad handle, and a hung app hides the fact that one of its nodes is gone.
ax::Result<Target> resolve(const Core& core, const ax::Element& element) {
  if (!core.scene.permissions.accessibility) return fail(Error::api_disabled);
  const SimElement* s = sim_element(element);
  if (!s) return fail(Error::illegal_argument);
  Target t{s->kind, s->pid, -1};
  // The system-wide element belongs to no app, so the checks for a missing or hung app do not
  // apply to it.
  if (s->kind == Kind::system_wide) return t;
  const SimApp* app = nullptr;
  for (const SimApp& a : core.apps)
    if (a.pid == s->pid) app = &a;
  if (!app) return fail(Error::invalid_element);
  if (app->hung) return fail(Error::cannot_complete);
  if (s->kind == Kind::node) {
    t.node = core.node_of(element);
    if (t.node < 0) return fail(Error::invalid_element);
  }
  return t;
}

// The outer loop runs over z_order, so the list comes out in stacking order and a window absent
// from z_order is left out.
ax::List window_list(const Core& core, int32_t pid, bool with_main_menu = true) {
  ax::List out;
  for (int64_t id : core.z_order)
    for (const WindowState& w : core.windows)
      if (w.id == id && w.pid == pid && (with_main_menu || !core.is_main_menu(w)))
        out.push_back(core.element_of(w.root));
  return out;
}

const WindowState* window_of(const Core& core, int node) {
  for (const WindowState& w : core.windows)
    if (w.id == core.nodes[node].window) return &w;
  return nullptr;
}

// An empty focus is no_value, while a name not handled here is attribute_unsupported; tree walkers
// rely on that difference.
ax::Result<ax::Value> system_attribute(const Core& core, std::string_view name) {
  if (name == "AXRole") return ax::Value("AXSystemWide");
  if (name == "AXFocusedApplication") {
    std::optional<int32_t> holder = core.keyboard_app();
    if (!holder) return fail(Error::no_value);
    return ax::Value(core.app_element(*holder));
  }
  if (name == "AXFocusedUIElement") {
    int n = core.focused_node();
    if (n < 0) return fail(Error::no_value);
    return ax::Value(core.element_of(n));
  }
  return fail(Error::attribute_unsupported);
}

// The pid must come from resolve, which has already found an app with it; app is used below
// without a null check.
ax::Result<ax::Value> app_attribute(const Core& core, int32_t pid, std::string_view name) {
  const SimApp* app = nullptr;
  for (const SimApp& a : core.apps)
    if (a.pid == pid) app = &a;
  // Stored attributes are looked up first, so an entry here overrides the computed answer of the
  // same name.
  if (auto it = app->attributes.find(std::string(name)); it != app->attributes.end())
    return it->second;
  if (name == "AXRole") return ax::Value("AXApplication");
  if (name == "AXRoleDescription") return ax::Value("application");
  if (name == "AXTitle") return ax::Value(app->name);
  if (name == "AXFrontmost") return ax::Value(core.frontmost == pid);
  if (name == "AXHidden") return ax::Value(false);
  if (name == "AXFocusedUIElement") {
    if (app->focused < 0) return fail(Error::no_value);
    return ax::Value(core.element_of(app->focused));
  }
  // Both names give the same window, the front one of this app, whether or not the app itself is
  // frontmost.
  if (name == "AXFocusedWindow" || name == "AXMainWindow") {
    int root = core.front_window_root(pid);
    if (root < 0) return fail(Error::no_value);
    return ax::Value(core.element_of(root));
  }
  // AXWindows leaves out windows that belong to the main menu; AXChildren keeps them.
  if (name == "AXWindows") return ax::Value(window_list(core, pid, false));
  if (name == "AXChildren") return ax::Value(window_list(core, pid));
  if (name == "AXExtrasMenuBar" || name == "AXMenuBar") {
    // The app's menu bar is its window on the main menu's layer whose root is a menu bar; the
    // status items of the menu bar are such a window on any other layer.
    const bool main = name == "AXMenuBar";
    for (const WindowState& w : core.windows)
      if (w.pid == pid && w.root >= 0 && core.nodes[w.root].role == "AXMenuBar" &&
          core.is_main_menu(w) == main)
        return ax::Value(core.element_of(w.root));
    return fail(Error::no_value);
  }
  // These two can be set but hold nothing at first. Once written, the value lies in
  // app->attributes and the lookup at the top returns it before this line is reached.
  if (name == "AXEnhancedUserInterface" || name == "AXManualAccessibility")
    return fail(Error::no_value);
  return fail(Error::attribute_unsupported);
}

// The index must be a live one from resolve. Stored attributes win over everything computed below,
// which is also how a value saved by AttributeWrite::run is read back.
ax::Result<ax::Value> node_attribute(const Core& core, int index, std::string_view name) {
  const NodeState& n = core.nodes[index];
  if (auto it = n.attributes.find(std::string(name)); it != n.attributes.end()) return it->second;
  auto optional_text = [](const std::optional<std::string>& s) -> ax::Result<ax::Value> {
    if (!s) return fail(Error::no_value);
    return ax::Value(*s);
  };
  // Stays empty for an element that has no text, which the branches below tell apart from an empty
  // string.
  std::optional<std::string> text = core.text_value(index);
  bool root = n.parent < 0;
  if (name == "AXRole") {
    if (n.role.empty()) return fail(Error::no_value);
    return ax::Value(n.role);
  }
  if (name == "AXRoleDescription") {
    auto it = role_descriptions().find(n.role);
    if (it == role_descriptions().end()) return fail(Error::no_value);
    return ax::Value(it->second);
  }
  if (name == "AXIdentifier") {
    // A key that was not given as a name is kept from callers, though element_key still uses it in
    // the log.
    if (!n.named) return fail(Error::no_value);
    return ax::Value(n.key);
  }
  if (name == "AXSubrole") return optional_text(n.subrole);
  if (name == "AXTitle") return optional_text(n.title);
  if (name == "AXDescription") return optional_text(n.description);
  if (name == "AXValue") {
    // An explicit value, such as the number text_attribute stores, goes before the text.
    if (n.value) return *n.value;
    return optional_text(text);
  }
  if (name == "AXSelectedTextRange" || name == "AXSelectedText" || name == "AXNumberOfCharacters" ||
      name == "AXInsertionPointLineNumber" || name == "AXVisibleCharacterRange") {
    // Without text these attributes do not exist at all, hence attribute_unsupported and not
    // no_value.
    if (!text) return fail(Error::attribute_unsupported);
    // Ranges count UTF-16 units, so the text is converted before any cutting or counting: a
    // letter, an emoji outside the basic plane and another letter make 4 characters, not 3. The
    // code below relies on selection_of staying within these units.
    std::u16string units = to_utf16(*text);
    TextRange sel = core.selection_of(index);
    if (name == "AXSelectedTextRange") return ax::Value(sel);
    // With "hello world" and a selection at 6 of length 5, this gives "world"; a bare caret has
    // length 0 and gives an empty string.
    if (name == "AXSelectedText") return ax::Value(to_utf8(units.substr(sel.location, sel.length)));
    if (name == "AXNumberOfCharacters") return ax::Value(static_cast<int64_t>(units.size()));
    if (name == "AXVisibleCharacterRange")
      return ax::Value(TextRange{0, static_cast<int64_t>(units.size())});
    return ax::Value(
        static_cast<int64_t>(std::count(units.begin(), units.begin() + sel.location, u'\n')));
  }
  if (name == "AXPosition" || name == "AXSize" || name == "AXFrame") {
    if (!n.frame) return fail(Error::no_value);
    if (name == "AXPosition") return ax::Value(Point{n.frame->x, n.frame->y});
    if (name == "AXSize") return ax::Value(Size{n.frame->width, n.frame->height});
    return ax::Value(*n.frame);
  }
  if (name == "AXParent") {
    // A window's root has no parent node, so a walk upwards goes from it to the application
    // element.
    if (root) return ax::Value(core.app_element(n.pid));
    return ax::Value(core.element_of(n.parent));
  }
  if (name == "AXChildren" || name == "AXVisibleChildren") {
    ax::List kids;
    for (int c : n.children) kids.push_back(core.element_of(c));
    return ax::Value(std::move(kids));
  }
  if (name == "AXWindow" || name == "AXTopLevelUIElement") {
    const WindowState* w = window_of(core, index);
    if (!w) return fail(Error::no_value);
    return ax::Value(core.element_of(w->root));
  }
  if (name == "AXFocused") {
    // A window has the keyboard when it is the front window of the app with the keyboard.
    if (root)
      return ax::Value(core.keyboard_app() == n.pid && core.front_window_root(n.pid) == index);
    // Below the root, the app's own focus decides, so an element can report true while another app
    // holds the keyboard.
    for (const SimApp& a : core.apps)
      if (a.pid == n.pid) return ax::Value(a.focused == index);
    return ax::Value(false);
  }
  if (name == "AXEnabled") return ax::Value(true);
  // These attributes exist on window roots alone; on other nodes the same names fall through to
  // attribute_unsupported.
  if (root) {
    const WindowState* w = window_of(core, index);
    if (name == "AXDocument") {
      if (!w || !w->document) return fail(Error::no_value);
      return ax::Value(*w->document);
    }
    // A root without a window record reads as not minimized instead of failing.
    if (name == "AXMinimized") return ax::Value(w && w->minimized);
    if (name == "AXMain") return ax::Value(core.front_window_root(n.pid) == index);
    if (name == "AXFullScreen") return ax::Value(false);
  }
  return fail(Error::attribute_unsupported);
}

// Expects a target from resolve under the same lock; the three readers index core.nodes or look up
// the app without checking again.
ax::Result<ax::Value> attribute(const Core& core, const Target& t, std::string_view name) {
  switch (t.kind) {
    case Kind::system_wide:
      return system_attribute(core, name);
    case Kind::application:
      return app_attribute(core, t.pid, name);
    case Kind::node:
      return node_attribute(core, t.node, name);
  }
  return fail(Error::failure);
}

// Decides by element and name, not by value; whether the value has the right kind is checked later
// by the AttributeWrite branch that handles the name.
bool settable(const Core& core, const Target& t, std::string_view name) {
  if (t.kind == Kind::system_wide) return false;
  if (t.kind == Kind::application)
    return name == "AXEnhancedUserInterface" || name == "AXManualAccessibility" ||
           name == "AXFrontmost";
  const NodeState& n = core.nodes[t.node];
  if (n.settable.contains(std::string(name))) return true;
  // A window root takes these three even when its own settable set does not list them.
  return n.parent < 0 && (name == "AXPosition" || name == "AXSize" || name == "AXMinimized");
}

std::vector<std::string> actions(const Core& core, const Target& t) {
  if (t.kind != Kind::node) return {};
  const NodeState& n = core.nodes[t.node];
  std::vector<std::string> out = n.actions;
  // Any window root can be raised, and the search keeps the name from appearing twice when the
  // node already lists it.
  if (n.parent < 0 && std::find(out.begin(), out.end(), "AXRaise") == out.end())
    out.push_back("AXRaise");
  return out;
}

// The name an element goes by in the log, for example "app:42" for the application with pid 42.
std::string element_key(const Core& core, const Target& t) {
  if (t.kind == Kind::application) return "app:" + std::to_string(t.pid);
  if (t.kind == Kind::node) return core.nodes[t.node].key;
  return "system-wide";
}

// Moves a window and everything drawn in it.
void move_window(Core& core, int root, Point to) {
  WindowState* w = nullptr;
  for (WindowState& candidate : core.windows)
    if (candidate.root == root) w = &candidate;
  if (!w) return;
  // The offsets must be taken before the bounds are overwritten. A window going from (100, 50) to
  // (130, 40) gives 30 and -10, so a button at (110, 60) lands on (140, 50).
  double dx = to.x - w->bounds.x, dy = to.y - w->bounds.y;
  w->bounds.x = to.x;
  w->bounds.y = to.y;
  for (NodeState& n : core.nodes)
    if (n.window == w->id && n.frame) {
      n.frame->x += dx;
      n.frame->y += dy;
    }
}

// Changes the window's bounds and the frame of its root; the elements inside keep their frames, as
// nothing is laid out again.
void resize_window(Core& core, int root, Size size) {
  for (WindowState& w : core.windows)
    if (w.root == root) {
      w.bounds.width = size.width;
      w.bounds.height = size.height;
    }
  if (core.nodes[root].frame) {
    core.nodes[root].frame->width = size.width;
    core.nodes[root].frame->height = size.height;
  }
}

// Either the role or the subrole is enough to mark a field as secure.
bool is_secure(const NodeState& n) {
  return n.subrole == "AXSecureTextField" || n.role == "AXSecureTextField";
}

// One attribute write on a resolved element, logged with its outcome; what observers must hear
// goes to `notices`.
class AttributeWrite {
 public:
  // Keeps references to its arguments, so it must not outlive the call that builds it;
  // set_attribute uses it as a temporary within one statement while holding the lock.
  AttributeWrite(Core& core, const Target& t, const ax::Element& element, std::string_view name,
                 const ax::Value& value, std::vector<Notice>& notices)
      : core_(core),
        t_(t),
        element_(element),
        name_(name),
        value_(value),
        notices_(notices),
        key_(element_key(core, t)),
        n_(t.kind == Kind::node ? &core.nodes[t.node] : nullptr),
        shown_value_(to_json(value)) {
    // Text for a secure field is shown as three bullets whatever its length, so the entries
    // written by log() reveal neither the text nor how long it is.
    if (n_ && is_secure(*n_) && value.text()) shown_value_ = "\u2022\u2022\u2022";
  }

  // The settable check comes first and turns away the system-wide element. Once applications have
  // branched off too, what remains is a node, so n_ can be used without a null check.
  ax::Status run() {
    if (!settable(core_, t_, name_)) {
      log("refused");
      return fail(Error::illegal_argument);
    }
    if (t_.kind == Kind::application) return app_attribute();
    if (name_ == "AXValue" || name_ == "AXSelectedText") return text_attribute();
    if (name_ == "AXSelectedTextRange") return selection();
    if (name_ == "AXFocused") return focused();
    if (n_->parent < 0 && (name_ == "AXPosition" || name_ == "AXSize" || name_ == "AXMinimized"))
      return window_attribute();
    // Any other settable name is stored as given, whatever the kind of its value, and from then on
    // node_attribute returns it in place of a computed answer.
    core_.nodes[t_.node].attributes[std::string(name_)] = value_;
    log("changed");
    return {};
  }

 private:
  void log(const char* outcome) {
    core_.log.write("set", {{"element", key_},
                            {"attribute", std::string(name_)},
                            {"value", shown_value_},
                            {"result", outcome}});
  }

  ax::Status app_attribute() {
    SimApp* app = core_.app(t_.pid);
    if (name_ == "AXFrontmost") {
      // The comparison fails for false as well as for a value that is no flag, so an app can be
      // brought forward this way but not sent back.
      if (value_.boolean() != true) return fail(Error::illegal_argument);
      core_.activate(t_.pid, notices_);
    } else {
      app->attributes[std::string(name_)] = value_;
    }
    log("changed");
    return {};
  }

  // A text value, or a number where the element has no text.
  ax::Status text_attribute() {
    const std::string* text = value_.text();
    std::optional<std::string> current = core_.text_value(t_.node);
    // Text is accepted for both names. A number passes only as AXValue on an element without text:
    // 0.5 suits a slider with no text, but a field holding text answers illegal_argument.
    if (!text && !(name_ == "AXValue" && !current && value_.number()))
      return fail(Error::illegal_argument);
    // The caller is told the write succeeded although nothing changed and no notice goes out;
    // reading the value back is what shows the difference.
    if (n_->writes == Writes::ignore) {
      log("ignored");
    } else if (!text) {
      core_.nodes[t_.node].value = value_;
      log("changed");
      // Numbers bypass set_text_value, so their notice is added here; text writes hand the notice
      // list to that method instead.
      notices_.push_back({n_->pid, element_, "AXValueChanged"});
    } else {
      write_text(*text, current);
    }
    return {};
  }

  // AXValue replaces the whole text, AXSelectedText the selection (the caret then follows the
  // new text); a field that reformats collapses its white space and drops the caret.
  void write_text(const std::string& text, const std::optional<std::string>& current) {
    std::string next = text;
    if (name_ == "AXSelectedText") {
      std::u16string units = to_utf16(current.value_or(""));
      TextRange sel = core_.selection_of(t_.node);
      // The text before the selection, the new text and the rest are joined in UTF-16 units. With
      // "hello world" and 5 units selected at 6, writing "Bob" gives "hello Bob".
      next = to_utf8(units.substr(0, sel.location) + to_utf16(text) +
                     units.substr(static_cast<size_t>(sel.location + sel.length)));
    }
    bool reformat = n_->writes == Writes::reformat;
    if (reformat) next = collapse_white_space(next);
    std::optional<TextRange> caret;
    if (name_ == "AXSelectedText" && !reformat) {
      // Read before set_text_value replaces the text the selection belongs to. The caret goes
      // after the inserted units: a start of 6 plus the 3 of "Bob" makes 9, with length 0.
      TextRange sel = core_.selection_of(t_.node);
      caret = TextRange{sel.location + static_cast<int64_t>(to_utf16(text).size()), 0};
    }
    log(reformat ? "reformatted" : "changed");
    // For AXValue and for reformatting fields the caret is passed as none.
    core_.set_text_value(t_.node, std::move(next), caret, notices_);
  }

  ax::Status selection() {
    const TextRange* r = value_.range();
    // Negative numbers are refused here because the range later serves as an offset into the text.
    if (!r || r->location < 0 || r->length < 0) return fail(Error::illegal_argument);
    core_.nodes[t_.node].selection = *r;
    // selection_of works from the range just stored, and its answer replaces that range, so the
    // node keeps the same selection that later reads report.
    core_.nodes[t_.node].selection = core_.selection_of(t_.node);
    log("changed");
    notices_.push_back({n_->pid, element_, "AXSelectedTextChanged"});
    return {};
  }

  ax::Status focused() {
    // Focus can be given but not taken away: false is refused just like a value of another kind.
    if (value_.boolean() != true) return fail(Error::illegal_argument);
    core_.focus(t_.node, notices_);
    log("changed");
    return {};
  }

  // The position, size or minimized state of a window's root.
  ax::Status window_attribute() {
    if (name_ == "AXPosition") {
      if (!value_.point()) return fail(Error::illegal_argument);
      move_window(core_, t_.node, *value_.point());
    } else if (name_ == "AXSize") {
      if (!value_.size()) return fail(Error::illegal_argument);
      resize_window(core_, t_.node, *value_.size());
    } else {
      // Unlike AXFocused, both flags are valid here, since false brings a minimized window back.
      if (!value_.boolean()) return fail(Error::illegal_argument);
      for (WindowState& w : core_.windows)
        if (w.root == t_.node) w.minimized = *value_.boolean();
    }
    log("changed");
    return {};
  }

  Core& core_;
  const Target& t_;
  const ax::Element& element_;
  std::string_view name_;
  const ax::Value& value_;
  std::vector<Notice>& notices_;
  std::string key_;
  // Null when the target is an application or the system-wide element. It points into core.nodes,
  // so it holds only while that container keeps its elements in place.
  const NodeState* n_;
  json::Value shown_value_;
};

}  // namespace

bool SimAccessibility::is_process_trusted() {
  std::lock_guard lock(core_->mu);
  return core_->scene.permissions.accessibility;
}

std::optional<ax::Element> SimAccessibility::create_system_wide() {
  return make_element(Kind::system_wide, 0);
}

// Only the sign of the pid is checked. A handle for a pid without an app can be made, and resolve
// answers invalid_element when it is first used.
std::optional<ax::Element> SimAccessibility::create_application(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  return make_element(Kind::application, pid);
}

ax::Status SimAccessibility::set_messaging_timeout(const ax::Element& element, float seconds) {
  // Written as a negated comparison so that NaN is refused along with negative numbers; zero is
  // accepted.
  if (!sim_element(element) || !(seconds >= 0)) return fail(Error::illegal_argument);
  return {};
}

ax::Result<ax::Value> SimAccessibility::copy_attribute(const ax::Element& element,
                                                       std::string_view name) {
  std::lock_guard lock(core_->mu);
  Target t = TRY(resolve(*core_, element));
  return attribute(*core_, t, name);
}

// One lock and one resolve cover the whole batch, so all slots describe the same moment. A name
// that fails puts its error in its own slot, in the order asked, and does not end the call.
ax::Result<std::vector<ax::Result<ax::Value>>> SimAccessibility::copy_attributes(
    const ax::Element& element, const std::vector<std::string>& names) {
  std::lock_guard lock(core_->mu);
  Target t = TRY(resolve(*core_, element));
  std::vector<ax::Result<ax::Value>> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(attribute(*core_, t, name));
  return out;
}

ax::Result<bool> SimAccessibility::is_attribute_settable(const ax::Element& element,
                                                         std::string_view name) {
  std::lock_guard lock(core_->mu);
  Target t = TRY(resolve(*core_, element));
  return settable(*core_, t, name);
}

ax::Status SimAccessibility::set_attribute(const ax::Element& element, std::string_view name,
                                           const ax::Value& value) {
  // Notices are gathered under the lock and delivered after the inner block has released it, so
  // notify does not run with this call still holding core_->mu. A write that fails returns before
  // delivery.
  std::vector<Notice> notices;
  {
    std::lock_guard lock(core_->mu);
    Target t = TRY(resolve(*core_, element));
    TRY_STATUS(AttributeWrite(*core_, t, element, name, value, notices).run());
  }
  core_->notify(notices);
  return {};
}

ax::Result<std::vector<std::string>> SimAccessibility::copy_action_names(
    const ax::Element& element) {
  std::lock_guard lock(core_->mu);
  Target t = TRY(resolve(*core_, element));
  return actions(*core_, t);
}

ax::Status SimAccessibility::perform_action(const ax::Element& element, std::string_view action) {
  std::lock_guard lock(core_->mu);
  Target t = TRY(resolve(*core_, element));
  std::vector<std::string> names = actions(*core_, t);
  // An action must be in the element's own list, which includes the AXRaise that actions() adds
  // for window roots; applications and the system-wide element have none.
  if (std::find(names.begin(), names.end(), action) == names.end())
    return fail(Error::action_unsupported);
  std::string key = element_key(*core_, t);
  // A press is recorded in the log and changes nothing in the scene here.
  if (action == "AXPress") {
    core_->log.write("press", {{"element", key}});
    return {};
  }
  if (action == "AXRaise") {
    // Matches window roots alone, so an inner element that lists AXRaise itself is logged without
    // any window being raised.
    for (const WindowState& w : core_->windows)
      if (w.root == t.node) core_->raise(w.id);
  }
  core_->log.write("action", {{"element", key}, {"action", std::string(action)}});
  return {};
}

ax::Result<ax::Element> SimAccessibility::copy_element_at_position(const ax::Element& element,
                                                                   float x, float y) {
  std::lock_guard lock(core_->mu);
  Target t = TRY(resolve(*core_, element));
  if (t.kind == Kind::node) return fail(Error::illegal_argument);
  // A pid of 0 searches all apps. It cannot clash with an application handle, as
  // create_application refuses pids below 1.
  int hit = core_->hit_test(Point{x, y}, t.kind == Kind::application ? t.pid : 0);
  if (hit < 0) return fail(Error::no_value);
  // resolve has checked the app of an application handle, but a system-wide lookup can hit an
  // element of any app, including a hung one.
  for (const SimApp& a : core_->apps)
    if (a.pid == core_->nodes[hit].pid && a.hung) return fail(Error::cannot_complete);
  return core_->element_of(hit);
}

// Works without the accessibility permission and for a hung app, because the pid is stored in the
// handle. Nodes must still exist, and the lock is needed for that check alone.
ax::Result<int32_t> SimAccessibility::pid(const ax::Element& element) {
  const SimElement* s = sim_element(element);
  if (!s || s->kind == Kind::system_wide) return fail(Error::illegal_argument);
  if (s->kind == Kind::node) {
    std::lock_guard lock(core_->mu);
    if (core_->node_of(element) < 0) return fail(Error::invalid_element);
  }
  return s->pid;
}

namespace {

// Shares its ObserverState with the core's observer list. The registrations and the queue in that
// state are guarded by state_->m, and run_for sleeps on its condition variable until something is
// queued.
class SimObserver final : public ax::Observer {
 public:
  SimObserver(std::shared_ptr<Core> core, std::shared_ptr<ObserverState> state)
      : core_(std::move(core)), state_(std::move(state)) {}

  ax::Status add_notification(const ax::Element& element, std::string_view name) override {
    // check takes and releases the core's lock before state_->m is locked, so this method never
    // holds both at once.
    TRY_STATUS(check(element));
    std::lock_guard lock(state_->m);
    // Elements are compared by what they name, so a second handle to the same element counts as a
    // duplicate. The same notification on another element is a separate registration.
    for (const auto& [e, n] : state_->registrations)
      if (e == element && n == name) return fail(Error::notification_already_registered);
    state_->registrations.emplace_back(element, std::string(name));
    return {};
  }

  // The element is not resolved first, so a registration can still be removed after its element or
  // app has gone.
  ax::Status remove_notification(const ax::Element& element, std::string_view name) override {
    std::lock_guard lock(state_->m);
    auto& regs = state_->registrations;
    auto it = std::find_if(regs.begin(), regs.end(),
                           [&](const auto& r) { return r.first == element && r.second == name; });
    if (it == regs.end()) return fail(Error::notification_not_registered);
    regs.erase(it);
    return {};
  }

  bool run_for(std::chrono::duration<double> timeout, bool return_after_source) override {
    // The deadline is fixed once, so time spent in callbacks counts against it. The wait tests the
    // queue even when the deadline has passed, so with a timeout of zero whatever is already
    // queued is still delivered.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    bool handled = false;
    std::unique_lock lock(state_->m);
    while (state_->cv.wait_until(lock, deadline, [&] { return !state_->queue.empty(); })) {
      // Moved out while the lock is held, since the queue may change as soon as it is released.
      auto [element, name] = std::move(state_->queue.front());
      state_->queue.pop_front();
      // The callback runs unlocked so that it can add or remove notifications on this observer
      // without a deadlock, and so that new ones can be queued meanwhile.
      lock.unlock();
      if (state_->callback) state_->callback(element, name);
      handled = true;
      if (return_after_source) return true;
      // The wait at the top of the loop needs the lock held again.
      lock.lock();
    }
    return handled;
  }

 private:
  ax::Status check(const ax::Element& element) {
    std::lock_guard lock(core_->mu);
    auto t = resolve(*core_, element);
    if (!t) return std::unexpected(t.error());
    // An observer serves a single app, so elements of other apps and the system-wide element are
    // refused.
    if (t->kind == Kind::system_wide || t->pid != state_->pid) return fail(Error::illegal_argument);
    return {};
  }

  std::shared_ptr<Core> core_;
  std::shared_ptr<ObserverState> state_;
};

}  // namespace

ax::Result<std::unique_ptr<ax::Observer>> SimAccessibility::create_observer(
    int32_t pid, ax::NotificationCallback callback) {
  {
    std::lock_guard lock(core_->mu);
    // The permission is read in a block of its own, which releases core_->mu before observers_mu
    // is taken below.
    if (!core_->scene.permissions.accessibility) return fail(Error::api_disabled);
  }
  if (pid <= 0 || !callback) return fail(Error::illegal_argument);
  auto state = std::make_shared<ObserverState>();
  state->pid = pid;
  state->callback = std::move(callback);
  {
    std::lock_guard lock(core_->observers_mu);
    // The state is complete before it joins the list, so whoever finds it there sees its pid and
    // callback.
    core_->observers.push_back(state);
  }
  return std::unique_ptr<ax::Observer>(std::make_unique<SimObserver>(core_, state));
}

}  // namespace platform::sim
