// The simulated window server, pasteboard, running apps and process table, text recognition and
// spell checker, audio hardware, and the small system services.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "models/clock.hpp"
#include "models/text.hpp"
#include "platform/sim/services.hpp"

namespace platform::sim {

namespace json = models::json;

// ---------------------------------------------------------------- windows and displays

std::optional<std::vector<WindowInfo>> SimWindows::copy_window_info(uint32_t options,
                                                                    int64_t relative_to) {
  // The result runs front to back because the outer loop follows `z_order`. A window whose id is
  // not in that list is left out.
  std::lock_guard lock(core_->mu);
  const Core& core = *core_;
  // Without the screen capture permission the list is still complete, but the titles stay unset.
  bool named = core.scene.permissions.screen_capture;
  std::vector<WindowInfo> out;
  for (int64_t id : core.z_order) {
    for (const WindowState& w : core.windows) {
      if (w.id != id) continue;
      // A minimized window counts as not shown even while its `on_screen` is true. The same answer
      // serves the filter and the reported `on_screen`.
      bool shown = w.on_screen && !w.minimized;
      // Each option bit narrows the list further, so they combine: `including_window` with
      // `on_screen_only` for a minimized window gives an empty list, not nullopt.
      if ((options & window_list::including_window) && w.id != relative_to) continue;
      if ((options & window_list::on_screen_only) && !shown) continue;
      // A layer below zero is what marks a desktop element here; layer 0 and up pass.
      if ((options & window_list::exclude_desktop_elements) && w.layer < 0) continue;
      WindowInfo info;
      info.number = w.id;
      info.owner_pid = w.pid;
      info.layer = w.layer;
      info.alpha = w.alpha;
      info.bounds = w.bounds;
      // When no app has the window's pid, `owner_name` keeps its default and the window is still
      // listed.
      for (const SimApp& a : core.apps)
        if (a.pid == w.pid) info.owner_name = a.name;
      if (named) info.name = w.title;
      info.on_screen = shown;
      out.push_back(std::move(info));
    }
  }
  return out;
}

std::optional<RgbImage> SimWindows::create_window_image(Rect area, uint32_t list_options,
                                                        int64_t window, uint32_t) {
  std::lock_guard lock(core_->mu);
  // The refusals come before the log write, so a "capture" entry stands for a request that passed
  // these checks.
  if (!core_->scene.permissions.screen_capture) return std::nullopt;
  // Written as `!(width > 0)` so that NaN is refused too; `width <= 0` would let it through.
  if (!std::isfinite(area.x) || !std::isfinite(area.y) || !(area.width > 0) || !(area.height > 0))
    return std::nullopt;
  // With this option the window must exist, but its id is then just logged: the picture is cut by
  // `area` alone.
  if ((list_options & window_list::including_window) && !core_->window(window)) return std::nullopt;
  auto picture = core_->picture_of(area);
  json::Value m = {{"rect", rect_json(area)}};
  if (list_options & window_list::including_window) m["window"] = window;
  // Logged whether or not a picture came back, so a scene without a screen picture still records
  // the attempt.
  core_->log.write("capture", std::move(m));
  return picture;
}

std::optional<std::vector<uint32_t>> SimWindows::active_displays(uint32_t room) {
  std::lock_guard lock(core_->mu);
  std::vector<uint32_t> ids;
  for (const Display& d : core_->scene.displays) {
    // `room` is the caller's capacity. Displays beyond it are dropped without an error, and a room
    // of 0 gives an empty list.
    if (ids.size() >= room) break;
    ids.push_back(d.id);
  }
  return ids;
}

uint32_t SimWindows::main_display() {
  std::lock_guard lock(core_->mu);
  const auto& displays = core_->scene.displays;
  // The first display marked main wins. With none marked, the first in the scene stands in, and 0
  // means there are no displays.
  for (const Display& d : displays)
    if (d.main) return d.id;
  return displays.empty() ? 0 : displays.front().id;
}

Rect SimWindows::display_bounds(uint32_t display) {
  std::lock_guard lock(core_->mu);
  for (const Display& d : core_->scene.displays)
    if (d.id == display) return d.bounds;
  return {};
}

bool SimWindows::preflight_screen_capture_access() {
  std::lock_guard lock(core_->mu);
  return core_->scene.permissions.screen_capture;
}

// ---------------------------------------------------------------- pasteboard

int64_t SimPasteboard::change_count() {
  std::lock_guard lock(core_->mu);
  return core_->pasteboard_change;
}

std::optional<std::vector<PasteboardItem>> SimPasteboard::items() {
  std::lock_guard lock(core_->mu);
  // The caller gets a copy made under the lock, so later pasteboard changes do not reach it. An
  // empty pasteboard gives an empty list, not nullopt.
  return core_->pasteboard;
}

int64_t SimPasteboard::clear_contents() {
  std::lock_guard lock(core_->mu);
  return core_->pasteboard_clear();
}

bool SimPasteboard::write_objects(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(core_->mu);
  core_->pasteboard_write(items);
  return true;
}

// ---------------------------------------------------------------- apps and processes

namespace {

// The caller holds `mu`. `frontmost` is optional, and an empty one equals no pid, so then no app
// is reported as active.
RunningApp running(const Core& core, const SimApp& a) {
  return RunningApp{a.pid, a.bundle_id, a.name, core.frontmost == a.pid, false};
}

std::string last_component(std::string_view path) {
  // "/usr/bin/tool" gives "tool", a path without a slash is returned whole, and one ending in a
  // slash gives an empty string.
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::vector<RunningApp> SimApps::running_apps() {
  std::lock_guard lock(core_->mu);
  std::vector<RunningApp> out;
  for (const SimApp& a : core_->apps) out.push_back(running(*core_, a));
  return out;
}

std::optional<RunningApp> SimApps::running_app(int32_t pid) {
  std::lock_guard lock(core_->mu);
  for (const SimApp& a : core_->apps)
    if (a.pid == pid) return running(*core_, a);
  return std::nullopt;
}

std::vector<RunningApp> SimApps::running_apps_with_bundle_id(std::string_view bundle_id) {
  std::lock_guard lock(core_->mu);
  std::vector<RunningApp> out;
  // An app without a bundle id matches nothing here, not even an empty `bundle_id`, because an
  // empty optional differs from any string.
  for (const SimApp& a : core_->apps)
    if (a.bundle_id == bundle_id) out.push_back(running(*core_, a));
  return out;
}

std::optional<RunningApp> SimApps::frontmost_app() {
  std::lock_guard lock(core_->mu);
  for (const SimApp& a : core_->apps)
    if (core_->frontmost == a.pid) return running(*core_, a);
  return std::nullopt;
}

std::optional<std::string> SimApps::bundle_identifier(std::string_view bundle_path) {
  std::lock_guard lock(core_->mu);
  // The bundle is recognised by a running app whose executable lies inside it. Ending the prefix
  // in "/Contents/" keeps "/Apps/A.app" from matching "/Apps/A.app2/Contents/...". `bundle_path`
  // must come without a trailing slash, or the doubled slash matches nothing.
  std::string prefix = std::string(bundle_path) + "/Contents/";
  for (const SimApp& a : core_->apps)
    if (a.path && a.path->starts_with(prefix)) return a.bundle_id;
  return std::nullopt;
}

int32_t SimApps::self_pid() {
  std::lock_guard lock(core_->mu);
  // The scene may give the runtime a pid of its own; otherwise the real process id is used.
  // `process_parent` applies the same fallback, so the two agree on which process is the runtime.
  return core_->scene.runtime_pid.value_or(static_cast<int32_t>(::getpid()));
}

int32_t SimApps::self_parent_pid() {
  std::lock_guard lock(core_->mu);
  return core_->scene.runtime_ppid.value_or(static_cast<int32_t>(::getppid()));
}

std::optional<std::vector<int32_t>> SimApps::list_all_pids(size_t room) {
  std::lock_guard lock(core_->mu);
  std::vector<int32_t> out;
  // A pid that is both an app and a process is listed once. Apps are added first, so when `room`
  // runs out it is the later process entries that are dropped.
  auto add = [&](int32_t pid) {
    if (out.size() < room && std::find(out.begin(), out.end(), pid) == out.end())
      out.push_back(pid);
  };
  for (const SimApp& a : core_->apps) add(a.pid);
  for (const Process& p : core_->scene.processes) add(p.pid);
  return out;
}

std::optional<std::string> SimApps::process_path(int32_t pid) {
  std::lock_guard lock(core_->mu);
  // The process table is asked before the apps, here and in the two look-ups below, so a scene can
  // override what an app with the same pid would report.
  for (const Process& p : core_->scene.processes)
    if (p.pid == pid) return p.path;
  for (const SimApp& a : core_->apps)
    if (a.pid == pid) return a.path;
  return std::nullopt;
}

std::optional<std::string> SimApps::process_name(int32_t pid) {
  std::lock_guard lock(core_->mu);
  for (const Process& p : core_->scene.processes)
    if (p.pid == pid) return p.name;
  // An app's process name comes from its executable: ".../MacOS/Notes" gives "Notes" whatever the
  // app's display name is. The display name serves when there is no path.
  for (const SimApp& a : core_->apps)
    if (a.pid == pid) return a.path ? last_component(*a.path) : a.name;
  return std::nullopt;
}

std::optional<int32_t> SimApps::process_parent(int32_t pid) {
  std::lock_guard lock(core_->mu);
  for (const Process& p : core_->scene.processes)
    if (p.pid == pid) return p.ppid;
  // An app without a process entry is reported as a child of pid 1, the system's first process, so
  // a walk up the parents ends there.
  for (const SimApp& a : core_->apps)
    if (a.pid == pid) return 1;
  const Scene& s = core_->scene;
  // Tried last, for a runtime that the scene lists neither as a process nor as an app. The answer
  // matches `self_parent_pid`.
  if (pid == s.runtime_pid.value_or(static_cast<int32_t>(::getpid())))
    return s.runtime_ppid.value_or(static_cast<int32_t>(::getppid()));
  return std::nullopt;
}

bool SimApps::secure_input_enabled() {
  std::lock_guard lock(core_->mu);
  return core_->scene.secure_input.enabled;
}

std::optional<int64_t> SimApps::secure_input_pid() {
  std::lock_guard lock(core_->mu);
  // The scene may name a pid while secure input is off; it is withheld until the mode is on.
  if (!core_->scene.secure_input.enabled) return std::nullopt;
  return core_->scene.secure_input.pid;
}

// ---------------------------------------------------------------- text recognition and spelling

namespace {

// One character of a recognised line: its bytes in the line's text, its place along the line in
// UTF-16 units (the unit the range boxes count in), and whether a cover hides it.
struct Glyph {
  // `begin` and `end` are a half-open byte range, which `substr` needs. They part from the unit
  // positions as soon as the text is not ASCII.
  size_t begin = 0, end = 0;
  double from = 0, to = 0;
  bool blank = false;
  bool covered = false;
};

// The line's box cut to the units `from` to `to` of its `units`.
Rect slice(const Rect& box, double units, double from, double to) {
  // Every unit gets the same share of the width. In a box 200 wide with 10 units, units 2 to 5
  // start 40 in and span 60. `units` must not be zero.
  return Rect{box.x + box.width * (from / units), box.y, box.width * ((to - from) / units),
              box.height};
}

}  // namespace

std::expected<std::vector<TextObservation>, RecognitionError> SimText::recognize(
    const RgbImage& picture, PixelRegion region) {
  std::vector<TextObservation> out;
  // An empty region, or one reaching past the picture's right or bottom edge, reads nothing and
  // leaves no "ocr" entry in the log.
  if (region.left >= region.right || region.top >= region.bottom || region.right > picture.width ||
      region.bottom > picture.height)
    return out;
  // Held to the end, since the lambdas below read the scene and its screen picture by reference
  // and a reload would replace both.
  std::lock_guard lock(core_->mu);
  core_->log.write(
      "ocr",
      {{"region", json::Value::array({region.left, region.top, region.right, region.bottom})}});
  const Scene& scene = core_->scene;
  // Where the picture's pixels lie in the screen picture: by the area of the screen the picture
  // shows, at the picture's own scale; a picture that does not say is taken as the whole screen,
  // scaled. Without a screen picture the lines' boxes are in the given picture's own pixels.
  double ox = 0, oy = 0, sx = 1, sy = 1;
  if (const auto space = core_->screen_space()) {
    const std::optional<Rect>& area = picture.area;
    if (area && std::isfinite(area->x) && std::isfinite(area->y) && std::isfinite(area->width) &&
        std::isfinite(area->height) && area->width > 0 && area->height > 0) {
      // `ox` and `oy` are the picture's origin in screen-picture pixels, `sx` and `sy` the screen
      // pixels per picture pixel. With 2 pixels per point, an area at x 100, 200 points wide and
      // pictured 400 pixels wide, has `ox` 200 and `sx` 1, so picture pixel 50 is screen pixel
      // 250.
      ox = (area->x - space->points.x) * space->sx;
      oy = (area->y - space->points.y) * space->sy;
      sx = area->width / picture.width * space->sx;
      sy = area->height / picture.height * space->sy;
    } else {
      // `scene.screen` can be dereferenced here because `screen_space` gives nothing without a
      // screen picture.
      sx = double(scene.screen->width) / picture.width;
      sy = double(scene.screen->height) / picture.height;
    }
  }
  // The region's edges move into the space the lines' boxes are in, so the two can be compared
  // directly below.
  double left = region.left * sx + ox, top = region.top * sy + oy;
  double right = region.right * sx + ox, bottom = region.bottom * sy + oy;
  double w = double(region.right - region.left), h = double(region.bottom - region.top);
  // Screen-picture pixels to the region's normalised, bottom-up form. Captured by value: the
  // observations' range boxes use it after this call.
  auto normal = [=](double px, double py) {
    // Undoes the mapping above to get back to picture pixels, then measures from the region's
    // corner. The flip makes the region's top edge 1 and its bottom edge 0.
    double x = (px - ox) / sx, y = (py - oy) / sy;
    return NormalizedPoint{(x - region.left) / w, 1 - (y - region.top) / h};
  };
  // Corners go top left, top right, bottom left, bottom right. `normal` is copied in, so a copy of
  // `quad` stays usable once this call has returned.
  auto quad = [normal](Rect b) {
    return Quad{normal(b.x, b.y), normal(b.x + b.width, b.y), normal(b.x, b.y + b.height),
                normal(b.x + b.width, b.y + b.height)};
  };
  // Whether something was painted over a box of the screen in this picture: nearly every point
  // sampled across it (`across` by 4) differs clearly from the screen picture there, as a cover
  // over text does; a recognizer reads no text where none is drawn any more.
  auto painted_over = [&](Rect b, int across) {
    // With no screen picture there is nothing to compare against, so no text counts as covered.
    if (!scene.screen) return false;
    const RgbImage& screen = *scene.screen;
    size_t compared = 0, differing = 0;
    for (int i = 0; i < across; ++i)
      for (int j = 0; j < 4; ++j) {
        // Samples sit at the centres of a grid: `across` 2 takes 1/4 and 3/4 of the width, and the
        // rows fall at 1/8, 3/8, 5/8 and 7/8 of the height.
        const double x = b.x + (i + 0.5) / across * b.width, y = b.y + (j + 0.5) / 4 * b.height;
        // Floored before the range test, so that -0.3 becomes -1 and is refused; a plain cast
        // would truncate it to pixel 0.
        const double px = std::floor((x - ox) / sx), py = std::floor((y - oy) / sy);
        // Points outside either image are skipped and not counted, which also keeps the indexing
        // below in bounds.
        if (!(px >= 0 && py >= 0 && px < picture.width && py < picture.height && x >= 0 && y >= 0 &&
              x < screen.width && y < screen.height))
          continue;
        // Pixels are three bytes each, in rows without padding.
        const uint8_t* seen = picture.pixels.data() + (size_t(py) * picture.width + size_t(px)) * 3;
        const uint8_t* drawn = screen.pixels.data() + (size_t(y) * screen.width + size_t(x)) * 3;
        // The colour channel that differs most decides, so a cover that changes one channel
        // strongly is noticed. A difference of exactly 48 does not count.
        int most = 0;
        for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(seen[k]) - int(drawn[k])));
        ++compared;
        if (most > 48) ++differing;
      }
    // Nine tenths in whole numbers. With 8 points compared, 7 differing gives 70 against 72 and
    // fails, so all 8 must differ. A box with no comparable point counts as not covered.
    return compared > 0 && differing * 10 >= compared * 9;
  };
  auto observe = [&](std::string text, Rect box) {
    TextObservation o;
    o.text = std::move(text);
    o.corners = quad(box);
    double units = double(to_utf16(o.text).size());
    // Captures copies alone, so it works after the lock is released and the scene replaced. Ranges
    // count in this observation's own text: for 5 units, location 3 with length 2 is answered,
    // while location 4 with length 2, or an empty range, is not.
    o.box_for_range = [box, units, quad](TextRange r) -> std::optional<Quad> {
      if (units <= 0 || r.location < 0 || r.length <= 0 || r.location + r.length > units)
        return std::nullopt;
      return quad(slice(box, units, double(r.location), double(r.location + r.length)));
    };
    out.push_back(std::move(o));
  };
  for (const OcrLine& line : scene.ocr) {
    // The centre decides whether a line belongs to the region. A line reaching over the edge is
    // read whole, and its corners may then fall outside 0 to 1. The half-open test gives a centre
    // on the border of two adjoining regions to one of them.
    Point centre{line.box.x + line.box.width / 2, line.box.y + line.box.height / 2};
    if (!(centre.x >= left && centre.x < right && centre.y >= top && centre.y < bottom)) continue;
    // Every character still drawn is read. Where covers hide some, the characters left between
    // them are read as lines of their own, without the blanks at their ends.
    const double units = double(to_utf16(line.text).size());
    std::vector<Glyph> glyphs;
    bool any_covered = false;
    double at = 0;
    // `next_char` moves `i` past the character, so the loop has no step of its own.
    for (size_t i = 0; i < line.text.size();) {
      Glyph g;
      g.begin = i;
      const char32_t c = models::text::next_char(line.text, i);
      g.end = i;
      g.from = at;
      // Advances `at` and stores it in one go, so each character starts where the last one ended.
      // A character that needs a surrogate pair takes two units of the width.
      g.to = at += double(models::text::utf16_length(c));
      g.blank = models::text::is_white_space(c);
      // Blanks are tested as well, so a cover over just a space still splits the line in two.
      g.covered = painted_over(slice(line.box, units, g.from, g.to), 2);
      any_covered = any_covered || g.covered;
      glyphs.push_back(g);
    }
    // An untouched line goes out exactly as the scene gives it, blanks at its ends included.
    if (!any_covered) {
      observe(line.text, line.box);
      continue;
    }
    // In "pay 1234 now" with the digits covered, the runs are "pay " and " now". They are read as
    // "pay" in units 0 to 3 and "now" in units 9 to 12 of the line's 12.
    for (size_t i = 0; i < glyphs.size();) {
      if (glyphs[i].covered) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < glyphs.size() && !glyphs[j].covered) ++j;
      size_t first = i, last = j;  // the uncovered run [i, j), without its blanks at both ends
      while (first < last && glyphs[first].blank) ++first;
      while (last > first && glyphs[last - 1].blank) --last;
      // A run of nothing but blanks yields no observation.
      if (first < last)
        observe(line.text.substr(glyphs[first].begin, glyphs[last - 1].end - glyphs[first].begin),
                slice(line.box, units, glyphs[first].from, glyphs[last - 1].to));
      i = j;
    }
  }
  return out;
}

namespace {

bool word_char(char32_t c) {
  if (models::text::is_white_space(c)) return false;
  // `isalnum` is asked about ASCII alone, since it is undefined for values beyond an unsigned
  // char. Apostrophe and hyphen keep "don't" and "well-known" whole. Everything past ASCII that is
  // not white space counts as part of a word, punctuation included.
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '\'' || c == '-';
  return true;
}

}  // namespace

std::optional<std::vector<TextRange>> SimText::check_spelling(std::string_view text) {
  uint64_t delay_ms = 0;
  {
    std::lock_guard lock(core_->mu);
    // Copied out under a short lock of its own, so the wait below runs without `mu`.
    delay_ms = core_->scene.spelling_delay_ms;
  }
  // A slow spell checker holds its caller's thread, never the desktop.
  if (delay_ms > 0) (void)models::sleep_for(std::chrono::milliseconds(delay_ms), {});
  std::lock_guard lock(core_->mu);
  // Looked up after the wait, because a reload during it may have replaced the scene this refers
  // into.
  const auto& words = core_->scene.spelling;
  std::vector<TextRange> out;
  size_t i = 0;
  // `unit` follows the byte position `i` in UTF-16 units, which the ranges are given in. In "é
  // teh" the last word starts at byte 3 but unit 2, and is reported as location 2, length 3.
  int64_t unit = 0;
  while (i < text.size()) {
    size_t start = i;
    int64_t start_unit = unit;
    char32_t c = models::text::next_char(text, i);
    unit += models::text::utf16_length(c);
    if (!word_char(c)) continue;
    size_t end = i;
    while (end < text.size()) {
      // Decodes ahead on a copy, so the character that ends the word is not consumed; the outer
      // loop reads it again and counts its units then.
      size_t next = end;
      char32_t d = models::text::next_char(text, next);
      if (!word_char(d)) break;
      unit += models::text::utf16_length(d);
      end = next;
    }
    i = end;
    // The scene's word list holds the misspellings, and the word is looked up whole: a listed word
    // inside a longer one is not reported.
    if (words.contains(std::string(text.substr(start, end - start))))
      out.push_back({start_unit, unit - start_unit});
  }
  return out;
}

std::optional<std::vector<std::string>> SimText::guesses(std::string_view text, TextRange range) {
  std::u16string units = to_utf16(text);
  // A bad range gives nullopt, whereas a word the scene does not list gives an empty list. The
  // check also keeps `substr` from starting past the end; an empty range passes.
  if (range.location < 0 || range.length < 0 ||
      range.location + range.length > static_cast<int64_t>(units.size()))
    return std::nullopt;
  std::string word = to_utf8(units.substr(range.location, range.length));
  std::lock_guard lock(core_->mu);
  auto it = core_->scene.spelling.find(word);
  if (it == core_->scene.spelling.end()) return std::vector<std::string>{};
  return it->second;
}

// ---------------------------------------------------------------- audio hardware

namespace {

// Process objects are numbered upward from `kFirstProcess` by their place in the scene, so the
// fixed ids must stay below it.
constexpr uint32_t kOutputDevice = 10;
constexpr uint32_t kInputDevice = 20;
constexpr uint32_t kOutputStream = 100;
constexpr uint32_t kFirstProcess = 1000;

// Packs the values in the machine's own byte order, four bytes each, as a caller copying them into
// integers expects.
std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out(values.size() * 4);
  size_t i = 0;
  for (uint32_t v : values) std::memcpy(out.data() + 4 * i++, &v, 4);
  return out;
}

std::vector<uint8_t> f32(double v) {
  // Narrowed to a 32-bit float first; its bit pattern then travels as an integer.
  return u32s({std::bit_cast<uint32_t>(static_cast<float>(v))});
}

}  // namespace

std::optional<std::vector<uint8_t>> SimAudio::bytes(uint32_t object, audio::Address a) {
  using audio::fourcc;
  // Both `property_data_size` and `property_data` get their answer here, so size and content
  // follow the same rules. `mu` is not recursive, so a caller must not hold it already. Nullopt
  // means the object lacks the property.
  std::lock_guard lock(core_->mu);
  const AudioSetup& s = core_->scene.audio;
  const uint32_t sel = a.selector;
  if (object == audio::kSystemObject) {
    // Device id 0 says there is no such device.
    if (sel == fourcc("dOut")) return u32s({s.output ? kOutputDevice : 0});
    // The input device exists as soon as `input_running` is set, even to false; the value itself
    // is what the device reports further down.
    if (sel == fourcc("dIn ")) return u32s({s.input_running ? kInputDevice : 0});
    if (sel == fourcc("prs#")) {
      std::vector<uint8_t> out;
      for (size_t i = 0; i < s.processes.size(); ++i) {
        // An id is the process's position in the scene, so after a reload the same id may stand
        // for another process.
        auto id = u32s({kFirstProcess + static_cast<uint32_t>(i)});
        out.insert(out.end(), id.begin(), id.end());
      }
      return out;
    }
    return std::nullopt;
  }
  if (object == kOutputDevice && s.output) {
    const AudioOutput& o = *s.output;
    if (sel == fourcc("livn")) return u32s({1});
    if (sel == fourcc("tran")) return u32s({o.transport});
    if (sel == fourcc("stm#") && a.scope == audio::kScopeOutput) return u32s({kOutputStream});
    // The properties above are answered whatever the element. From here on the scope must be
    // output.
    if (a.scope != audio::kScopeOutput) return std::nullopt;
    // An output with no channels described reports two in its layout, while its single channels
    // have no properties of their own.
    size_t channels = o.channels.empty() ? 2 : o.channels.size();
    if (a.element == 0) {
      // An unset `muted` means the property is absent, which a caller can tell from "not muted".
      if (sel == fourcc("mute") && o.muted) return u32s({*o.muted ? 1u : 0u});
      if (sel == fourcc("volm") && o.level) return f32(*o.level);
      if (sel == fourcc("slay")) {
        // One entry of 16 bytes after an 8-byte head. For two channels, 1 is written at byte 0 and
        // 2 at byte 8; the rest stays zero.
        std::vector<uint8_t> out(8 + 16, 0);
        uint32_t count = 1, n = static_cast<uint32_t>(channels);
        std::memcpy(out.data(), &count, 4);
        std::memcpy(out.data() + 8, &n, 4);
        return out;
      }
      return std::nullopt;
    }
    // Elements count from 1. Element 0 was dealt with above, so the subtraction below cannot go
    // under zero.
    if (a.element > o.channels.size()) return std::nullopt;
    const AudioChannel& c = o.channels[a.element - 1];
    if (sel == fourcc("volm") && c.volume) return f32(*c.volume);
    if (sel == fourcc("mute") && c.muted) return u32s({*c.muted ? 1u : 0u});
    return std::nullopt;
  }
  if (object == kOutputStream && s.output && sel == fourcc("term"))
    return u32s({s.output->headphones ? fourcc("hdph") : fourcc("spkr")});
  if (object == kInputDevice && s.input_running && sel == fourcc("gone"))
    return u32s({*s.input_running ? 1u : 0u});
  // The first test must come first: the ids are unsigned, and subtracting from a smaller one would
  // wrap around.
  if (object >= kFirstProcess && object - kFirstProcess < s.processes.size()) {
    const AudioProcess& p = s.processes[object - kFirstProcess];
    if (sel == fourcc("piri")) return u32s({p.input ? 1u : 0u});
    if (sel == fourcc("ppid")) return u32s({static_cast<uint32_t>(p.pid)});
  }
  return std::nullopt;
}

std::optional<uint32_t> SimAudio::property_data_size(uint32_t object, audio::Address address) {
  // Answered before `bytes`, which does not know this selector; the text itself comes from
  // `property_string`.
  if (object >= kFirstProcess && address.selector == audio::fourcc("pbid"))
    return sizeof(void*);  // a reference to a text object
  auto b = bytes(object, address);
  if (!b) return std::nullopt;
  return static_cast<uint32_t>(b->size());
}

std::optional<std::vector<uint8_t>> SimAudio::property_data(uint32_t object, audio::Address address,
                                                            uint32_t size) {
  auto b = bytes(object, address);
  if (!b) return std::nullopt;
  // Cut to the caller's room but not padded: three process ids are 12 bytes, and a size of 8 keeps
  // the first two.
  if (b->size() > size) b->resize(size);
  return b;
}

std::optional<std::string> SimAudio::property_string(uint32_t object, audio::Address address) {
  // Ruling out smaller ids here keeps the unsigned subtraction below from wrapping.
  if (address.selector != audio::fourcc("pbid") || object < kFirstProcess) return std::nullopt;
  std::lock_guard lock(core_->mu);
  const auto& processes = core_->scene.audio.processes;
  if (object - kFirstProcess >= processes.size()) return std::nullopt;
  return processes[object - kFirstProcess].bundle_id;
}

// ---------------------------------------------------------------- small system services

bool SimSystem::available() {
  std::lock_guard lock(core_->mu);
  return core_->scene.focus_available;
}

int SimSystem::authorization_status() {
  std::lock_guard lock(core_->mu);
  return static_cast<int>(core_->focus_authorization);
}

std::optional<bool> SimSystem::is_focused() {
  std::lock_guard lock(core_->mu);
  // Until access is allowed the focus state is unknown to the caller, not false.
  if (core_->focus_authorization != FocusAuthorization::allowed) return std::nullopt;
  return core_->scene.focused;
}

void SimSystem::request_authorization(std::function<void(int)> completion) {
  // The answer is settled under the lock and delivered after it is released, so a completion that
  // calls back into these services does not deadlock on `mu`.
  std::optional<int> answer;
  {
    std::lock_guard lock(core_->mu);
    core_->log.write("focus-authorization-request");
    // Once decided, the status is repeated and the scene's `focus_answer` is no longer consulted.
    if (core_->focus_authorization != FocusAuthorization::not_determined)
      answer = static_cast<int>(core_->focus_authorization);
    else if (core_->scene.focus_answer) {
      // Stored before the completion runs, so `authorization_status` and `is_focused` already
      // agree with the answer it receives.
      core_->focus_authorization = *core_->scene.focus_answer;
      answer = static_cast<int>(*core_->scene.focus_answer);
    }
  }
  // A user who never answers leaves the completion uncalled.
  if (answer && completion) completion(*answer);
}

std::optional<bool> SimSystem::present() {
  std::lock_guard lock(core_->mu);
  return core_->scene.screen_sharing;
}

std::optional<uint32_t> SimSystem::create_assertion(std::string_view type, std::string_view name,
                                                    uint32_t level) {
  std::lock_guard lock(core_->mu);
  uint32_t id = core_->next_assertion++;
  // The type alone is kept with the id; the name and level go just to the log.
  core_->assertions[id] = std::string(type);
  core_->log.write(
      "power-assertion",
      {{"type", std::string(type)}, {"name", std::string(name)}, {"level", level}, {"id", id}});
  return id;
}

bool SimSystem::release_assertion(uint32_t id) {
  std::lock_guard lock(core_->mu);
  // A second release of the same id, or one that was not handed out, returns false and is logged
  // as not known.
  bool known = core_->assertions.erase(id) > 0;
  core_->log.write("power-release", {{"id", id}, {"known", known}});
  return known;
}

std::optional<uint32_t> SimSystem::any_address_flags() {
  std::lock_guard lock(core_->mu);
  return core_->scene.reachability_flags;
}

std::optional<PreferenceValue> SimSystem::copy_app_value(std::string_view key,
                                                         std::string_view application) {
  std::lock_guard lock(core_->mu);
  const auto& prefs = core_->scene.preferences;
  auto app = prefs.find(std::string(application));
  // An application without preferences and one lacking this key give the same nullopt.
  if (app == prefs.end()) return std::nullopt;
  auto value = app->second.find(std::string(key));
  if (value == app->second.end()) return std::nullopt;
  return value->second;
}

}  // namespace platform::sim
