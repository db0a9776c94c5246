/*
 * Reads the desktop from two sources joined by process id: the on-screen window list tells which
 * processes show windows, and the Accessibility tree supplies titles, documents, pages and frames.
 * A snapshot goes from owners through bundle_path to process_windows, while windows and place find
 * an app's processes again by its bundle path in app_windows. Opening goes through run_open. The
 * state kept between calls is the set of processes already switched on, guarded by a mutex.
 * Without Accessibility permission a snapshot still yields bare frames, but windows come back
 * empty and nothing can be placed.
 */
#include "park/native/native_desk.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <utility>

#include "models/clock.hpp"
#include "models/text.hpp"
#include "park/text.hpp"
#include "platform/platform.hpp"

namespace park::native {

namespace {

namespace ax = platform::ax;
namespace text = models::text;
using Steady = std::chrono::steady_clock;

// Entries looked at, including those then skipped; kAxWindows counts the same way, while
// kSnapshotApps, kAppWindows and kProcessesPerApp count what is kept.
constexpr size_t kWindowListEntries = 512;
constexpr size_t kSnapshotApps = 3;
constexpr size_t kOwnerFrames = 3;
constexpr size_t kAxWindows = 32;
constexpr size_t kAppWindows = 3;
constexpr double kMinWidth = 120;
constexpr double kMinHeight = 80;
constexpr double kInvisibleAlpha = 0.05;
constexpr float kMessagingTimeout = 0.25f;
constexpr std::chrono::milliseconds kSwitchOnPause{250};
constexpr size_t kSearchElements = 600;
constexpr std::chrono::milliseconds kSearchTime{200};
// An element at depth 24 still has its children queued, so the deepest elements examined are at
// depth 25.
constexpr int kSearchDepth = 24;
constexpr size_t kSearchChildren = 200;
constexpr size_t kProcesses = 4096;
constexpr size_t kProcessesPerApp = 4;
constexpr size_t kSwitchedLimit = 256;
constexpr size_t kTextBytes = 8192;
constexpr std::chrono::seconds kOpenTime{8};
constexpr const char* kOpen = "/usr/bin/open";

constexpr std::array<std::string_view, 9> kSystemInterface = {"com.apple.dock",
                                                              "com.apple.Spotlight",
                                                              "com.apple.controlcenter",
                                                              "com.apple.WindowManager",
                                                              "com.apple.systemuiserver",
                                                              "com.apple.notificationcenterui",
                                                              "com.apple.TextInputMenuAgent",
                                                              "com.apple.screencaptureui",
                                                              "com.apple.loginwindow"};

constexpr std::array<std::string_view, 12> kBrowsers = {
    "com.apple.Safari",           "com.apple.SafariTechnologyPreview",
    "com.google.Chrome",          "com.google.Chrome.beta",
    "com.google.Chrome.canary",   "org.chromium.Chromium",
    "com.microsoft.edgemac",      "com.brave.Browser",
    "company.thebrowser.Browser", "com.vivaldi.Vivaldi",
    "com.operasoftware.Opera",    "org.mozilla.firefox"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The browser list without Safari, its preview and Firefox; a browser added to kBrowsers therefore
// counts as Chromium-based unless it is excluded here too.
bool chromium_based(std::string_view id) {
  return one_of(kBrowsers, id) && id != "com.apple.Safari" &&
         id != "com.apple.SafariTechnologyPreview" && id != "org.mozilla.firefox";
}

// A text value (or an address, where `urls` allows it) of at most 8,192 bytes.
std::optional<std::string> text_of(const ax::Result<ax::Value>& value, bool urls = false) {
  if (!value) return std::nullopt;
  const std::string* s = value->text();
  // A text value wins; the address form is tried only when there is no text and the caller allows
  // it.
  if (!s && urls && value->url()) s = &value->url()->text;
  if (!s || s->size() > kTextBytes) return std::nullopt;
  return *s;
}

// A missing attribute, one that is not text and one holding only blanks all come back as none, so
// callers need a single check.
std::optional<std::string> trimmed_attribute(ax::Accessibility& axs, const ax::Element& e,
                                             std::string_view name) {
  auto s = text_of(axs.copy_attribute(e, name));
  if (!s) return std::nullopt;
  std::string t(text::trim(*s));
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<Frame> frame_of(ax::Accessibility& axs, const ax::Element& e) {
  auto position = axs.copy_attribute(e, "AXPosition");
  auto size = axs.copy_attribute(e, "AXSize");
  if (!position || !size || !position->point() || !size->size()) return std::nullopt;
  Frame f{position->point()->x, position->point()->y, size->size()->width, size->size()->height};
  // Small panels are dropped along with broken frames: 100 by 400 fails on width, 120 by 80 just
  // passes.
  if (!f.valid() || f.width < kMinWidth || f.height < kMinHeight) return std::nullopt;
  return f;
}

// The address of the web area in a window's element tree, breadth first within its bounds.
std::optional<std::string> page_address(ax::Accessibility& axs, const ax::Element& window) {
  const auto began = Steady::now();
  std::deque<std::pair<ax::Element, int>> queue{{window, 0}};
  size_t visited = 0;
  // Both limits keep a huge page from holding up the snapshot. The clock is read between elements,
  // so one slow attribute read can overrun the 200 ms.
  while (!queue.empty() && visited < kSearchElements && Steady::now() - began < kSearchTime) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++visited;
    if (trimmed_attribute(axs, element, "AXRole") == "AXWebArea") {
      // A web area whose address web_url refuses does not end the search; its children are queued
      // like those of other elements.
      if (auto address = text_of(axs.copy_attribute(element, "AXURL"), true))
        if (auto url = web_url(*address)) return url;
    }
    if (depth > kSearchDepth) continue;
    auto children = axs.copy_attribute(element, "AXChildren");
    if (!children || !children->list()) continue;
    size_t taken = 0;
    for (const ax::Value& child : *children->list()) {
      if (taken++ >= kSearchChildren) break;
      if (const ax::Element* e = child.element()) queue.emplace_back(*e, depth + 1);
    }
  }
  return std::nullopt;
}

using WindowPair = std::pair<ax::Element, ParkedWindow>;

// Keeps each element beside its description so that place can act on the very window it matched.
// `search` allows the slow walk for a page address, which the snapshot asks for with browsers
// only.
std::vector<WindowPair> process_windows(platform::Platform& p, int32_t pid, bool search) {
  ax::Accessibility& axs = p.accessibility();
  auto app = axs.create_application(pid);
  if (!app) return {};
  (void)axs.set_messaging_timeout(*app, kMessagingTimeout);  // a refusal leaves the default
  auto list = axs.copy_attribute(*app, "AXWindows");
  if (!list || !list->list()) return {};
  std::vector<WindowPair> out;
  size_t read = 0;
  for (const ax::Value& entry : *list->list()) {
    if (read++ >= kAxWindows) break;
    const ax::Element* element = entry.element();
    if (!element) continue;
    auto subrole = trimmed_attribute(axs, *element, "AXSubrole");
    // A window that does not tell its subrole is kept; only a known, different one such as a
    // dialog is skipped.
    if (subrole && *subrole != "AXStandardWindow") continue;
    auto minimized = axs.copy_attribute(*element, "AXMinimized");
    // Only a definite true skips the window, so an app that does not answer this attribute keeps
    // its windows.
    if (minimized && minimized->boolean() == true) continue;
    auto frame = frame_of(axs, *element);
    if (!frame) continue;
    ParkedWindow w;
    w.frame = frame;
    std::string document =
        text_of(axs.copy_attribute(*element, "AXDocument"), true).value_or(std::string());
    // AXDocument can hold a web address or a file, so the web reading is tried first. At most one
    // of `url` and `document` is set, and the bare root folder is not taken as a document.
    if (auto url = web_url(document)) {
      w.url = std::move(url);
    } else if (auto path = file_path(document); path && *path != "/") {
      w.document = std::move(path);
    }
    // The last resort, when AXDocument gave neither a file nor a page.
    if (search && !w.document && !w.url) w.url = page_address(axs, *element);
    w.title = line(trimmed_attribute(axs, *element, "AXTitle").value_or(std::string()), 200);
    out.emplace_back(*element, std::move(w));
  }
  return out;
}

// Joins the windows of up to four processes of the app into one list, in process-table order; the
// index given to place counts through this joined list. Page search is off here, so a browser
// window may lack the `url` its snapshot had.
std::vector<WindowPair> app_windows(platform::Platform& p, const ParkedApp& app) {
  if (!app.path || !p.accessibility().is_process_trusted()) return {};
  // The closing slash ties the match to this bundle's own executables; helpers under
  // Contents/Frameworks do not match.
  const std::string prefix = *app.path + "/Contents/MacOS/";
  platform::Apps& apps = p.apps();
  auto pids = apps.list_all_pids(kProcesses);
  if (!pids) return {};
  const int32_t self = apps.self_pid(), parent = apps.self_parent_pid();
  std::vector<WindowPair> out;
  size_t kept = 0;
  for (int32_t pid : *pids) {
    if (kept >= kProcessesPerApp) break;
    // Leaves out this process and its parent, as owners does, so the program does not park or move
    // its own windows.
    if (pid <= 0 || pid == self || pid == parent) continue;
    auto path = apps.process_path(pid);
    if (!path || !path->starts_with(prefix)) continue;
    ++kept;
    for (WindowPair& w : process_windows(p, pid, false)) out.push_back(std::move(w));
  }
  return out;
}

// The arguments go as separate items with no shell between, so spaces and quotes in a path need no
// escaping. True speaks for the open command, not for a window having appeared.
bool run_open(platform::Platform& p, std::vector<std::string> arguments) {
  platform::CommandRequest request;
  request.argv.push_back(kOpen);
  for (std::string& a : arguments) request.argv.push_back(std::move(a));
  request.timeout = kOpenTime;
  request.capture_output = false;
  return p.commands().run(request).succeeded();
}

// A slash is not among the allowed characters, so an id starting with "/" is a bundle path used as
// a fallback; installed and open rely on that difference.
bool is_identifier(std::string_view id) {
  return id.size() <= 255 &&
         std::all_of(id.begin(), id.end(), [](char c) { return text::is_ascii_alnum(c, "-._"); });
}

// One process's windows in the window list.
struct Owner {
  int32_t pid = 0;
  std::string name;
  std::vector<Frame> frames;
};

// Groups windows by process in order of first appearance, which carries the list's front-to-back
// order into the snapshot.
std::vector<Owner> owners(platform::Platform& p) {
  auto list = p.windows().copy_window_info(
      platform::window_list::on_screen_only | platform::window_list::exclude_desktop_elements, 0);
  if (!list) return {};
  const int32_t self = p.apps().self_pid(), parent = p.apps().self_parent_pid();
  std::vector<Owner> out;
  size_t read = 0;
  for (const platform::WindowInfo& info : *list) {
    if (read++ >= kWindowListEntries) break;
    // Layer 0 holds ordinary app windows; menus, the Dock and overlays sit on other layers.
    if (!info.owner_pid || !info.layer || *info.layer != 0 || !info.bounds) continue;
    if (info.alpha && !(*info.alpha > kInvisibleAlpha)) continue;
    const int32_t pid = *info.owner_pid;
    if (pid <= 0 || pid == self || pid == parent) continue;
    const platform::Rect& b = *info.bounds;
    // Written as negated comparisons so that a NaN size is dropped too; the alpha test above works
    // the same way.
    if (!(b.width >= kMinWidth) || !(b.height >= kMinHeight)) continue;
    Frame frame{b.x, b.y, b.width, b.height};
    auto owner = std::find_if(out.begin(), out.end(), [&](const Owner& o) { return o.pid == pid; });
    if (owner == out.end()) {
      std::string name = info.owner_name.value_or(std::string());
      // An oversized name is emptied rather than cut, and snapshot then falls back to the bundle's
      // name.
      if (name.size() > kTextBytes) name.clear();
      out.push_back(Owner{pid, std::move(name), {frame}});
    } else if (owner->frames.size() < kOwnerFrames) {
      owner->frames.push_back(frame);
    }
  }
  return out;
}

// The bundle's last path piece without its ".app" endings.
std::string bundle_name(std::string_view bundle) {
  std::string name = file_name(bundle);
  while (name.ends_with(".app")) name.resize(name.size() - 4);
  return name;
}

}  // namespace

std::optional<std::string> bundle_path(std::string_view executable) {
  constexpr std::string_view kMarker = ".app/Contents/MacOS/";
  size_t at = executable.find(kMarker);
  if (at == std::string_view::npos || !executable.starts_with('/')) return std::nullopt;
  // The 4 keeps ".app" itself: in "/Applications/X.app/Contents/MacOS/X" the marker is at 15, so
  // the first 19 characters, "/Applications/X.app", are the bundle.
  std::string_view bundle = executable.substr(0, at + 4);
  for (size_t i = 0; i < bundle.size();)
    if (text::is_control(text::next_char(bundle, i))) return std::nullopt;
  return std::string(bundle);
}

std::optional<size_t> find_window(const std::vector<ParkedWindow>& windows, size_t index,
                                  const ParkedWindow& window) {
  // The page address is left out of the comparison because app_windows does not search for it, so
  // comparing it would miss browser windows.
  auto same = [&](const ParkedWindow& w) {
    return w.title == window.title && w.document == window.document;
  };
  // The index tells apart windows with equal title and document. If A was saved at 0 and the list
  // is now B, A, position 0 fails and the scan below gives 1.
  if (index < windows.size() && same(windows[index])) return index;
  for (size_t i = 0; i < windows.size(); ++i)
    if (same(windows[i])) return i;
  return std::nullopt;
}

bool NativeDesk::trusted() {
  return platform::current()->accessibility().is_process_trusted();
}

bool NativeDesk::switch_on(int32_t pid) {
  auto p = platform::current();
  // Held through the Accessibility calls, so two threads cannot both switch on the same process.
  std::lock_guard lock(switched_mu_);
  // Bounds the set: with 257 ids stored, the next call empties it. A process seen again is then
  // switched on again, at the cost of another pause.
  if (switched_.size() > kSwitchedLimit) switched_.clear();
  // The id is recorded before the attempt, so a process that refuses is not asked, or waited for,
  // on each snapshot.
  if (!switched_.insert(pid).second) return false;
  auto app = p->accessibility().create_application(pid);
  return app && p->accessibility().set_attribute(*app, "AXManualAccessibility", ax::Value(true));
}

std::vector<ParkedApp> NativeDesk::snapshot() {
  auto p = platform::current();
  const bool is_trusted = p->accessibility().is_process_trusted();
  std::vector<ParkedApp> out;
  for (const Owner& owner : owners(*p)) {
    if (out.size() >= kSnapshotApps) break;
    auto executable = p->apps().process_path(owner.pid);
    if (!executable) continue;
    auto bundle = bundle_path(*executable);
    if (!bundle) continue;
    // The bundle path stands in as id when no usable identifier can be read.
    std::string id = *bundle;
    if (auto identifier = p->apps().bundle_identifier(*bundle);
        identifier && identifier->size() <= kTextBytes && is_identifier(*identifier))
      id = *identifier;
    if (one_of(kSystemInterface, id)) continue;
    std::string name(text::trim(owner.name));
    if (name.empty()) name = bundle_name(*bundle);
    // A second process of the same app is skipped with its windows; the frontmost one speaks for
    // the app.
    if (std::any_of(out.begin(), out.end(), [&](const ParkedApp& a) { return a.appId == id; }))
      continue;
    ParkedApp app{id, name, *bundle, {}};
    if (is_trusted) {
      // The browser needs a moment to build its tree before it is read. The pause comes only after
      // a fresh switch-on, and its empty stop token means it cannot be cut short.
      if (chromium_based(id) && switch_on(owner.pid)) sleep(kSwitchOnPause.count(), {});
      for (WindowPair& w : process_windows(*p, owner.pid, one_of(kBrowsers, id))) {
        if (app.windows.size() >= kAppWindows) break;
        app.windows.push_back(std::move(w.second));
      }
    }
    // Window-list frames stand in when permission is missing or the app gave no usable windows;
    // they carry no title, document or page.
    if (app.windows.empty())
      for (const Frame& frame : owner.frames)
        app.windows.push_back(ParkedWindow{"", {}, {}, frame});
    out.push_back(std::move(app));
  }
  return out;
}

bool NativeDesk::installed(const ParkedApp& app) {
  // A bundle is a folder on disk, so a plain file at that path does not count as the app.
  if (app.path) return path_kind(*app.path) == PathKind::Folder;
  return app.appId.empty() || !app.appId.starts_with('/');
}

bool NativeDesk::open(const ParkedApp& app, const std::optional<std::string>& target) {
  std::vector<std::string> arguments;
  if (app.path && app.path->starts_with('/') && app.path->ends_with(".app")) {
    arguments = {"-a", *app.path};
  } else {
    const std::string& id = app.appId;
    // An id starting with "-" would be read by open as an option, and a path-like id is not a
    // bundle identifier for "-b".
    if (id.empty() || id.starts_with('/') || id.starts_with('-') || id.starts_with("name:"))
      return false;
    arguments = {"-b", id};
  }
  if (target) {
    std::string lower = text::to_lower_ascii(std::string_view(*target).substr(0, 8));
    if (!target->starts_with('/') && !lower.starts_with("http://") &&
        !lower.starts_with("https://"))
      return false;
    arguments.push_back(*target);
  }
  return run_open(*platform::current(), std::move(arguments));
}

bool NativeDesk::open_url(std::string_view address) {
  auto url = web_url(address);
  if (!url) return false;
  return run_open(*platform::current(), {*url});
}

std::vector<ParkedWindow> NativeDesk::windows(const ParkedApp& app) {
  std::vector<ParkedWindow> out;
  for (WindowPair& w : app_windows(*platform::current(), app)) out.push_back(std::move(w.second));
  return out;
}

bool NativeDesk::place(const ParkedApp& app, size_t index, const ParkedWindow& window,
                       const Frame& frame) {
  auto p = platform::current();
  std::vector<WindowPair> pairs = app_windows(*p, app);
  std::vector<ParkedWindow> listed;
  // Same order and length as `pairs`, so the position found in one is valid in the other.
  for (const WindowPair& w : pairs) listed.push_back(w.second);
  auto at = find_window(listed, index, window);
  if (!at) return false;
  ax::Accessibility& axs = p->accessibility();
  const ax::Element& element = pairs[*at].first;
  const bool moved =
      axs.set_attribute(element, "AXPosition", ax::Value(platform::Point{frame.x, frame.y}))
          .has_value();
  (void)axs.set_attribute(element, "AXSize", ax::Value(platform::Size{frame.width, frame.height}));
  // A window that grew may have been pushed back by the screen's edge; the second move puts it
  // where it stood.
  if (moved)
    (void)axs.set_attribute(element, "AXPosition", ax::Value(platform::Point{frame.x, frame.y}));
  (void)axs.perform_action(element, "AXRaise");
  // Reports the first move only; a refused resize or raise still counts as placed.
  return moved;
}

PathKind NativeDesk::path_kind(std::string_view path) {
  // A C string ends at the first NUL, so the system could look up a shorter path than the one
  // given.
  if (path.find('\0') != std::string_view::npos) return PathKind::Missing;
  switch (platform::current()->files().kind(path)) {
    case platform::FileKind::missing:
      return PathKind::Missing;
    case platform::FileKind::file:
      return PathKind::File;
    case platform::FileKind::folder:
      return PathKind::Folder;
  }
  // Reached only by a value outside the three listed kinds.
  return PathKind::Missing;
}

void NativeDesk::sleep(uint64_t ms, std::stop_token stop) {
  if (ms == 0) return;
  (void)models::sleep_for(std::chrono::milliseconds(ms), std::move(stop));
}

}  // namespace park::native
