/*
 * Gathers microphone use, screen sharing and Focus into one record in which each fact may stay
 * unknown. Sharing is decided from window titles first, then from the screen watcher weighed
 * against running recorders and apps on a call. Focus is asked of the status centre, the Do Not
 * Disturb files and the menu bar in that order; the next source is tried only after a none, so a
 * false ends the search just as a true does. The functions that judge store data and menu texts
 * take everything as arguments, including the time. Asking for the Focus permission is a separate
 * blocking call that current() does not make.
 */
#include "quiet_context/quiet_context.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

#include "models/text.hpp"
#include "platform/platform.hpp"
#include "store/file_store.hpp"

namespace quiet_context {

namespace {

namespace text = models::text;
using models::json::Sorted;

constexpr uint32_t kOnScreenWindows =
    ::platform::window_list::on_screen_only | ::platform::window_list::exclude_desktop_elements;
constexpr size_t kMaxWindows = 512;
// In bytes. A longer text counts as absent instead of being cut.
constexpr size_t kMaxWindowText = 1023;
constexpr uint64_t kMaxStoreFile = 4 * 1024 * 1024;
constexpr size_t kMaxPids = 4096;
constexpr size_t kMaxMenuItems = 64;
constexpr float kMenuBarTimeout = 0.5f;
constexpr std::chrono::seconds kAuthorizationWait{120};

// Searched for anywhere in a lower-cased window title, so each entry has to be lower case to match
// at all.
constexpr std::array<std::string_view, 12> kSharingPhrases = {
    "is sharing your screen",
    "is sharing a window",
    "is sharing this tab",
    "is sharing your entire screen",
    "is sharing a tab",
    "sharing control bar",
    "you are screen sharing",
    "you're sharing your screen",
    "you are sharing your screen",
    "zoom share toolbar",
    "zoom share statusbar",
    "screen sharing toolbar",
};

// ---------------------------------------------------------------- screen sharing

std::optional<std::string> window_text(const std::optional<std::string>& s) {
  if (!s || s->size() > kMaxWindowText || !text::is_valid_utf8(*s)) return std::nullopt;
  return *s;
}

// Whether a window title says that the screen is being shared; none without a window list.
std::optional<bool> sharing_in_titles() {
  auto os = ::platform::current();
  auto list = os->windows().copy_window_info(kOnScreenWindows, 0);
  // None keeps "no list" apart from "no sharing title": current() may report sharing as unknown
  // only in the first case.
  if (!list) return std::nullopt;
  for (size_t i = 0; i < list->size() && i < kMaxWindows; ++i) {
    auto owner = window_text((*list)[i].owner_name).value_or("");
    auto name = window_text((*list)[i].name).value_or("");
    if (owner.empty() && name.empty()) continue;
    std::string lower = text::to_lower(name);
    for (std::string_view phrase : kSharingPhrases)
      if (lower.find(phrase) != std::string::npos) return true;
    // The two words are too common to count in any app's title, so they need the exact owner; they
    // may stand in either order with other text between them.
    if (text::to_lower(owner) == "zoom.us" && lower.find("share") != std::string::npos &&
        lower.find("toolbar") != std::string::npos)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------- the Do Not Disturb store

// A non-negative integer member, capped far beyond any hour or minute so that sums cannot overflow.
std::optional<int64_t> non_negative(const Sorted& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // The cap is applied while the value is still unsigned, so a number above the int64_t range
  // becomes 1'000'000'000 and not a negative. An hour at the cap gives 60'000'000'000 minutes,
  // which fits easily.
  if (it->is_number_unsigned())
    return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), 1'000'000'000));
  // The parser holds a plain non-negative integer as unsigned; this branch accepts one held as
  // signed, such as a value built from an int in code.
  if (it->is_number_integer() && it->get<int64_t>() >= 0)
    return std::min<int64_t>(it->get<int64_t>(), 1'000'000'000);
  return std::nullopt;
}

using models::json::member;

// Minutes since local midnight, with the end excluded; a start after the end means the window runs
// past midnight. Weekdays count from 0 for Sunday: none means every day, while an empty set means
// no day.
struct TimeWindow {
  int64_t start = 0;
  int64_t end = 0;
  std::optional<std::set<int>> weekdays;
};

// A window past midnight belongs to the weekday it starts on. With 22:00 to 07:00 (1320 to 420)
// and only Monday (1) in the set, Tuesday 06:00 is minute 360 on day 2: the day before is 1 and
// 360 < 420, so it matches. Tuesday 23:00 does not, since 2 is not in the set.
bool matches(const TimeWindow& w, int minute, int weekday) {
  // Equal times cover nothing; without this line they would fall through to the midnight case and
  // match the whole day.
  if (w.start == w.end) return false;
  if (!w.weekdays) {
    if (w.start < w.end) return w.start <= minute && minute < w.end;
    return minute >= w.start || minute < w.end;
  }
  const auto& days = *w.weekdays;
  if (w.start < w.end) return days.contains(weekday) && w.start <= minute && minute < w.end;
  // Adding 6 instead of subtracting 1 keeps Sunday in range: (0 + 6) % 7 is 6, Saturday.
  int day_before = (weekday + 6) % 7;
  return (days.contains(weekday) && minute >= w.start) ||
         (days.contains(day_before) && minute < w.end);
}

// Without a setting, or with a null one, the mere presence of "timePeriods" counts as enabled. A
// boolean speaks for itself, a number counts only when it equals 2, and any other type is off.
bool enabled(const Sorted& trigger) {
  const Sorted* setting = member(trigger, "enabledSetting");
  if (!setting || setting->is_null()) return member(trigger, "timePeriods") != nullptr;
  if (setting->is_boolean()) return setting->get<bool>();
  if (setting->is_number()) return setting->get<double>() == 2.0;
  return false;
}

// Collects windows from both layouts, the flat fields and the "timePeriods" list, and a trigger
// may supply both. A window without a usable start or end hour is dropped, but a missing minute
// counts as 0: hour 22 with minute 30 gives 1350, hour 22 alone 1320.
std::vector<TimeWindow> time_windows(const Sorted& trigger) {
  std::vector<TimeWindow> out;
  auto start_hour = non_negative(trigger, "timePeriodStartTimeHour");
  auto end_hour = non_negative(trigger, "timePeriodEndTimeHour");
  if (start_hour && end_hour)
    out.push_back(
        {*start_hour * 60 + non_negative(trigger, "timePeriodStartTimeMinute").value_or(0),
         *end_hour * 60 + non_negative(trigger, "timePeriodEndTimeMinute").value_or(0),
         std::nullopt});
  const Sorted* periods = member(trigger, "timePeriods");
  if (!periods || !periods->is_array()) return out;
  for (const Sorted& period : *periods) {
    const Sorted* start = member(period, "startTime");
    const Sorted* end = member(period, "endTime");
    if (!start || !end) continue;
    auto sh = non_negative(*start, "hour");
    auto eh = non_negative(*end, "hour");
    if (!sh || !eh) continue;
    TimeWindow w{*sh * 60 + non_negative(*start, "minute").value_or(0),
                 *eh * 60 + non_negative(*end, "minute").value_or(0), std::nullopt};
    if (const Sorted* days = member(period, "weekdays"); days && days->is_array()) {
      std::set<int> set;
      // So 1 becomes (1 + 6) % 7 = 0 and 7 becomes 13 % 7 = 6, the numbering of tm_wday. Entries
      // that are no non-negative integers are skipped; if none is left, the empty set makes the
      // window match on no day.
      for (const Sorted& day : *days) {
        // The store counts from 1 for Sunday.
        if (day.is_number_unsigned())
          set.insert(static_cast<int>((day.get<uint64_t>() + 6) % 7));
        else if (day.is_number_integer() && day.get<int64_t>() >= 0)
          set.insert(static_cast<int>((day.get<int64_t>() + 6) % 7));
      }
      w.weekdays = std::move(set);
    }
    out.push_back(std::move(w));
  }
  return out;
}

bool active_schedule(const Sorted& trigger, int minute, int weekday) {
  const Sorted* kind = member(trigger, "class");
  if (!kind || !kind->is_string() ||
      kind->get<std::string>() != "DNDModeConfigurationScheduleTrigger")
    return false;
  if (!enabled(trigger)) return false;
  auto windows = time_windows(trigger);
  return std::any_of(windows.begin(), windows.end(),
                     [&](const TimeWindow& w) { return matches(w, minute, weekday); });
}

std::optional<Sorted> read_store_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = store::read_bounded(path, kMaxStoreFile);
  // nlohmann takes a NUL byte for the end of the text; JSON never holds a raw one.
  if (!bytes || !*bytes || (*bytes)->find('\0') != std::string::npos) return std::nullopt;
  // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
  // use.
  Sorted value = Sorted::parse(**bytes, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------- Focus sources

std::optional<bool> focus_from_status_centre(::platform::Platform& os) {
  auto& centre = os.focus_status();
  // Without permission the answer is none and not false, so that current() goes on to the store.
  if (!centre.available() || centre.authorization_status() != ::platform::kFocusAuthorized)
    return std::nullopt;
  return centre.is_focused();
}

std::optional<bool> focus_from_store() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;  // an empty HOME would name the working folder
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return std::nullopt;
  // The arguments follow the ranges of focus_from_database: 23:59 gives 23 * 60 + 59 = 1439, and
  // tm_wday is 0 on Sunday.
  return focus_from_files(home, local.tm_hour * 60 + local.tm_min, local.tm_wday);
}

// A failed read and a value that is not text both become "", which focus_from_menu_item passes
// over.
std::string text_attribute(::platform::ax::Accessibility& ax, const ::platform::ax::Element& e,
                           std::string_view attribute) {
  auto value = ax.copy_attribute(e, attribute);
  if (!value || !value->text()) return "";
  return *value->text();
}

std::optional<bool> focus_from_menu_bar(::platform::Platform& os) {
  auto& ax = os.accessibility();
  if (!ax.is_process_trusted()) return std::nullopt;
  auto& apps = os.apps();
  auto pids = apps.list_all_pids(kMaxPids);
  if (!pids) return std::nullopt;
  auto found = std::find_if(pids->begin(), pids->end(),
                            [&](int32_t pid) { return apps.process_name(pid) == "ControlCenter"; });
  if (found == pids->end()) return std::nullopt;
  auto app = ax.create_application(*found);
  if (!app) return std::nullopt;
  (void)ax.set_messaging_timeout(*app, kMenuBarTimeout);
  auto bar = ax.copy_attribute(*app, "AXExtrasMenuBar");
  if (!bar || !bar->element()) return std::nullopt;
  auto children = ax.copy_attribute(*bar->element(), "AXChildren");
  if (!children || !children->list()) return std::nullopt;
  const auto& items = *children->list();
  for (size_t i = 0; i < items.size() && i < kMaxMenuItems; ++i) {
    const auto* item = items[i].element();
    if (!item) continue;
    std::string identifier = text_attribute(ax, *item, "AXIdentifier");
    // The first item whose identifier contains "focus" settles the result, even when its texts
    // give none; later items are not tried.
    if (text::to_lower(identifier).find("focus") == std::string::npos) continue;
    return focus_from_menu_item(
        {text_attribute(ax, *item, "AXDescription"), text_attribute(ax, *item, "AXTitle"),
         text_attribute(ax, *item, "AXHelp"), text_attribute(ax, *item, "AXValue")});
  }
  return std::nullopt;
}

}  // namespace

// One assertion record is enough for true, and the schedules are then not looked at. Otherwise an
// active schedule gives true. None is returned only when neither file could be read.
std::optional<bool> focus_from_database(const std::optional<Sorted>& assertions,
                                        const std::optional<Sorted>& modes, int minute,
                                        int weekday) {
  if (assertions) {
    const Sorted* data = member(*assertions, "data");
    if (data && data->is_array())
      for (const Sorted& entry : *data) {
        const Sorted* records = member(entry, "storeAssertionRecords");
        if (records && records->is_array() && !records->empty()) return true;
      }
  }
  if (!modes) return assertions ? std::optional<bool>(false) : std::nullopt;
  const Sorted* data = member(*modes, "data");
  if (!data || !data->is_array()) return false;
  for (const Sorted& entry : *data) {
    const Sorted* configurations = member(entry, "modeConfigurations");
    if (!configurations || !configurations->is_object()) continue;
    // Iterating a JSON object yields its values, so the keys of the configurations play no part.
    for (const Sorted& configuration : *configurations) {
      const Sorted* outer = member(configuration, "triggers");
      const Sorted* triggers = outer ? member(*outer, "triggers") : nullptr;
      if (!triggers || !triggers->is_array()) continue;
      for (const Sorted& trigger : *triggers)
        if (active_schedule(trigger, minute, weekday)) return true;
    }
  }
  return false;
}

std::optional<bool> focus_from_files(const std::filesystem::path& home, int minute, int weekday) {
  auto folder = home / "Library" / "DoNotDisturb" / "DB";
  return focus_from_database(read_store_file(folder / "Assertions.json"),
                             read_store_file(folder / "ModeConfigurations.json"), minute, weekday);
}

// The phrase is searched in the joined texts, the rest is judged text by text. {"Focus", "", "",
// "Off"} gives none, since each text is neutral; {"Focus", "Work", "", ""} gives true because
// "work" is left over.
std::optional<bool> focus_from_menu_item(const std::vector<std::string>& texts) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += texts[i];
  }
  std::string all = text::to_lower(text::trim(joined));
  if (all.empty()) return std::nullopt;
  if (all.find("do not disturb") != std::string::npos) return true;
  for (const std::string& t : texts) {
    std::string one = text::to_lower(text::trim(t));
    if (one.empty() || one == "focus" || one == "off" || one.starts_with("focus,")) continue;
    return true;
  }
  return std::nullopt;
}

QuietContext current() {
  auto os = ::platform::current();
  QuietContext out;
  std::optional<bool> titles = sharing_in_titles();
  out.microphoneApps = microphone::holders();
  std::optional<bool> watcher = os->screen_watcher().present();  // none: the query is unavailable
  bool watched = watcher == true;
  // Short-circuiting spares the process scan unless the watcher is present and the titles have not
  // already settled the matter.
  bool recording = watched && titles != true && microphone::recorder_running();
  bool call_on_microphone = out.microphoneApps && !out.microphoneApps->calls.empty();
  // A watcher alone means sharing, but a running recorder explains it away unless an app is on a
  // call: watcher and recorder give false, with a call added true. Unknown needs both titles and
  // watcher to be none; if just one of them answered, and not with yes, the result is false.
  if (titles == true)
    out.screenSharing = true;
  else if (watched && (call_on_microphone || !recording))
    out.screenSharing = true;
  else if (!titles && !watcher)
    out.screenSharing = std::nullopt;
  else
    out.screenSharing = false;

  out.focus = focus_from_status_centre(*os);
  if (!out.focus) out.focus = focus_from_store();
  if (!out.focus) out.focus = focus_from_menu_bar(*os);
  return out;
}

std::optional<bool> request_focus_authorization(std::chrono::milliseconds limit) {
  auto os = ::platform::current();
  auto& centre = os->focus_status();
  if (!centre.available()) return std::nullopt;
  // The answer may come on any thread, also after this call gave up: it lands in state that the
  // completion shares.
  struct Answer {
    std::mutex m;
    std::condition_variable_any cv;
    // Stands for "not answered yet"; the wait below ends early only on a status of 0 or more.
    int status = -1;
  };
  // The completion holds its own reference, so a late answer writes to live memory after this
  // function has returned.
  auto answer = std::make_shared<Answer>();
  centre.request_authorization([answer](int status) {
    std::lock_guard lock(answer->m);
    answer->status = status;
    answer->cv.notify_all();
  });
  // Locked only after the request was made: a completion that runs at once on this thread would
  // otherwise block on a mutex its own thread holds.
  std::unique_lock lock(answer->m);
  // The predicate is checked before sleeping, so an answer that is already there is not missed,
  // and spurious wake-ups do not end the wait.
  answer->cv.wait_for(lock, limit, [&] { return answer->status >= 0; });
  if (answer->status < 0) return std::nullopt;
  return answer->status == ::platform::kFocusAuthorized;
}

std::optional<bool> request_focus_authorization() {
  return request_focus_authorization(
      std::chrono::duration_cast<std::chrono::milliseconds>(kAuthorizationWait));
}

}  // namespace quiet_context
