/*
 * Reports which programs are taking microphone input, sorted into calls, recorders and others, and
 * separately whether a known recording program is running. holders reads the system's audio
 * process list through input_names, then classifies, shortens and deduplicates each name.
 * recorder_running instead goes through all listed processes by name, whether or not they use the
 * microphone. Each call asks the platform afresh. A failed list read gives an empty optional from
 * holders but false from recorder_running.
 */
#include "quiet_context/microphone.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "models/text.hpp"
#include "platform/platform.hpp"

namespace quiet_context {

namespace {

namespace text = models::text;
using ::platform::audio::fourcc;

// The two limits act differently. A list above 65,536 bytes, or 16,384 ids, fails the whole read,
// while a list of more than 512 ids is read but only its first 512 are examined.
constexpr size_t kMaxProcessListBytes = 65536;
constexpr size_t kMaxProcessObjects = 512;
constexpr size_t kMaxPids = 4096;
// Counts characters, while the two limits below count bytes.
constexpr size_t kMaxNameChars = 120;
constexpr size_t kBundleIdBytes = 512;
constexpr size_t kProcessNameBytes = 256;

// Prefixes of bundle ids, in lower case because classify lowers the name before comparing. The
// array size must equal the number of entries: a spare slot would be an empty string, which every
// name starts with, and everything would count as a recorder.
constexpr std::array<std::string_view, 18> kRecorderEntries = {
    "com.apple.quicktimeplayerx", "com.apple.voicememos",
    "com.apple.screencaptureui",  "com.apple.logic10",
    "com.apple.garageband",       "com.obsproject.obs-studio",
    "com.loom.desktop",           "pl.maketheweb.cleanshotx",
    "com.timpler.screenstudio",   "com.rogueamoeba.audiohijack",
    "com.rogueamoeba.piezo",      "com.wulkano.kap",
    "net.telestream.screenflow",  "com.techsmith.camtasia",
    "com.techsmith.snagit",       "com.descript.",
    "com.audacityteam.audacity",  "com.ableton.live",
};

// Browsers are listed too, so a web page using the microphone counts as a call. As prefixes,
// entries also cover longer ids: "com.google.chrome" matches "com.google.chrome.helper".
constexpr std::array<std::string_view, 25> kCallEntries = {
    "us.zoom.",
    "com.microsoft.teams",
    "com.apple.facetime",
    "com.apple.avconferenced",
    "com.cisco.webex",
    "cisco-systems.spark",
    "com.hnc.discord",
    "com.tinyspeck.slackmacgap",
    "com.skype.",
    "net.whatsapp.",
    "ru.keepcoder.telegram",
    "org.telegram.",
    "com.ringcentral.",
    "com.gotomeeting.",
    "com.logmein.goto",
    "com.bluejeans.",
    "com.google.chrome",
    "com.apple.safari",
    "com.apple.webkit.gpu",
    "org.mozilla.firefox",
    "com.microsoft.edgemac",
    "company.thebrowser.",
    "com.brave.browser",
    "com.operasoftware.",
    "com.vivaldi.",
};

// Lower-case starts of process names, not bundle ids; used by is_recorder_process only.
constexpr std::array<std::string_view, 8> kRecorderProcessPrefixes = {
    "quicktime player", "screencaptureui", "loom",     "cleanshot x",
    "screen studio",    "screenflow",      "camtasia", "snagit",
};

template <size_t N>
bool starts_with_any(std::string_view s, const std::array<std::string_view, N>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](std::string_view e) { return s.starts_with(e); });
}

// The first `limit` bytes, cut at a character boundary, with invalid sequences replaced.
std::string clean_utf8(std::string_view s, size_t limit) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    // next_char moves i past the character it read, which is what carries the loop forward.
    char32_t c = text::next_char(s, i);
    std::string piece;
    text::append_utf8(piece, c);
    // Both the input read and the output written are limited, since a replaced invalid byte can
    // grow to three bytes. With a limit of 4, "abcé" gives "abc", because the two-byte "é" would
    // make 5.
    if (start >= limit || out.size() + piece.size() > limit) break;
    out += piece;
  }
  return out;
}

// Empty when the property cannot be read or is not exactly four bytes long, so callers never see a
// partial value.
std::optional<uint32_t> four_bytes(::platform::audio::Audio& audio, uint32_t object,
                                   uint32_t selector) {
  auto data = audio.property_data(object, {selector, ::platform::audio::kScopeGlobal, 0}, 4);
  if (!data || data->size() != 4) return std::nullopt;
  uint32_t v = 0;
  std::memcpy(&v, data->data(), 4);
  return v;
}

// The raw names of the processes taking input, before they are sorted.
std::optional<std::vector<std::string>> input_names() {
  auto os = ::platform::current();
  auto& audio = os->audio();
  auto& apps = os->apps();
  ::platform::audio::Address list_address{fourcc("prs#"), ::platform::audio::kScopeGlobal, 0};
  // The size is asked for first and the data read after it, and the list can change in between. A
  // shorter answer is accepted and a longer one refused. Ids take 4 bytes each, so another
  // remainder means a malformed list.
  auto size = audio.property_data_size(::platform::audio::kSystemObject, list_address);
  if (!size || *size > kMaxProcessListBytes || *size % 4 != 0) return std::nullopt;
  auto data = audio.property_data(::platform::audio::kSystemObject, list_address, *size);
  if (!data || data->size() > *size) return std::nullopt;
  std::vector<uint32_t> objects(data->size() / 4);
  // An empty vector may have a null data pointer, which must not be handed to memcpy.
  if (!objects.empty()) std::memcpy(objects.data(), data->data(), objects.size() * 4);

  const int32_t self = apps.self_pid();
  const int32_t parent = apps.self_parent_pid();
  std::vector<std::string> names;
  for (size_t i = 0; i < objects.size() && i < kMaxProcessObjects; ++i) {
    const uint32_t object = objects[i];
    // A failed read gives an empty optional, which also differs from 1, so that process is
    // skipped.
    if (four_bytes(audio, object, fourcc("piri")) != 1u) continue;
    std::optional<int32_t> pid;
    // If the id cannot be read, pid stays empty and the process is still reported; it just cannot
    // be matched against this program or its parent.
    if (auto p = four_bytes(audio, object, fourcc("ppid"))) pid = static_cast<int32_t>(*p);
    // The parent test applies only above 1. Process 1 adopts orphans and starts many programs
    // itself, so treating it as the desktop app would hide unrelated holders.
    if (pid && *pid > 0) {
      if (*pid == self) continue;
      // The desktop app and its other children are the user's own assistant, not a holder.
      if (parent > 1 && (*pid == parent || apps.process_parent(*pid) == parent)) continue;
    }
    std::string name;
    if (auto bundle =
            audio.property_string(object, {fourcc("pbid"), ::platform::audio::kScopeGlobal, 0}))
      name = clean_utf8(*bundle, kBundleIdBytes);
    // Without a usable bundle id the process name is tried, and "unknown" remains if that cannot
    // be read either. classify puts "unknown" among the others.
    if (text::trim(name).empty()) {
      name = "unknown";
      if (pid && *pid > 0)
        if (auto process = apps.process_name(*pid)) name = clean_utf8(*process, kProcessNameBytes);
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

models::json::Sorted to_json(const MicrophoneApps& apps) {
  models::json::Sorted out = models::json::Sorted::object();
  out["calls"] = apps.calls;
  out["others"] = apps.others;
  out["recorders"] = apps.recorders;
  return out;
}

namespace microphone {

// Recorder entries are tested before call entries, so a name matching both would be a recorder.
// "us.zoom.xos" matches "us.zoom." and is a call; an empty name is other.
Kind classify(std::string_view name) {
  std::string lower = text::to_lower(text::trim(name));
  if (lower.empty()) return Kind::other;
  if (starts_with_any(lower, kRecorderEntries)) return Kind::recorder;
  if (starts_with_any(lower, kCallEntries)) return Kind::call;
  return Kind::other;
}

// An empty optional means the list could not be read, which differs from three empty lists, where
// no holder was found.
std::optional<MicrophoneApps> holders() {
  auto names = input_names();
  if (!names) return std::nullopt;
  MicrophoneApps apps;
  for (const std::string& raw : *names) {
    std::string_view name = text::trim(raw);
    if (name.empty()) continue;
    // Classified from the full name, before the cut to 120 characters. Duplicates are compared
    // after the cut, so several processes with one bundle id give one entry.
    Kind kind = classify(name);
    auto& list = kind == Kind::call       ? apps.calls
                 : kind == Kind::recorder ? apps.recorders
                                          : apps.others;
    std::string cut(text::first_chars(name, kMaxNameChars));
    if (std::find(list.begin(), list.end(), cut) != list.end()) continue;
    list.push_back(std::move(cut));
  }
  // Sorting makes the result independent of the order in which the system lists its processes.
  for (auto* list : {&apps.calls, &apps.recorders, &apps.others})
    std::sort(list->begin(), list->end());
  return apps;
}

// "obs" and "kap" must match the whole name: as prefixes they would also catch names such as
// "observer".
bool is_recorder_process(std::string_view name) {
  std::string lower = text::to_lower(text::trim(name));
  return lower == "obs" || lower == "kap" || starts_with_any(lower, kRecorderProcessPrefixes);
}

bool recorder_running() {
  auto os = ::platform::current();
  auto& apps = os->apps();
  auto pids = apps.list_all_pids(kMaxPids);
  if (!pids) return false;
  for (int32_t pid : *pids) {
    auto name = apps.process_name(pid);
    // A process whose name cannot be read is passed over, and the search stops at the first
    // recorder found.
    if (name && is_recorder_process(*name)) return true;
  }
  return false;
}

}  // namespace microphone

}  // namespace quiet_context
