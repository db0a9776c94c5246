#pragma once
// The user's dictation settings and the change of them that POST /dictation/preferences carries.
//
// The file form (`Preferences`) skips members it does not know and gives a missing member its
// default; the change (`PreferencesPatch`) refuses an unknown member. In both, `modes` names all
// seven categories and nothing else, an app mode has `app` and `mode` and nothing else, and a
// word outside its list or a member given twice makes the whole document unreadable.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/apps/category.hpp"
#include "dictation/pipeline/finish.hpp"
#include "dictation/pipeline/pipeline.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace dictation::pipeline {

// The words of the finishing enumerations, as the preferences store and report them.
constexpr models::json::EnumTable<WritingMode, 5> spellings(WritingMode) {
  return {{{WritingMode::polished, "polished"},
           {WritingMode::relaxed, "relaxed"},
           {WritingMode::lowercase, "lowercase"},
           {WritingMode::exact, "exact"},
           {WritingMode::code, "code"}}};
}

constexpr models::json::EnumTable<CleanupLevel, 3> spellings(CleanupLevel) {
  return {{{CleanupLevel::none, "none"},
           {CleanupLevel::light, "light"},
           {CleanupLevel::polished, "polished"}}};
}

}  // namespace dictation::pipeline

namespace dictation::prefs {

// The finishing road takes these as they are.
using WritingMode = pipeline::WritingMode;
using CleanupLevel = pipeline::CleanupLevel;

// How the text reaches the other app.
enum class Insertion : uint8_t { pasteAndRestore, copyOnly };
// Whether text around the cursor may go to the model clean-up.
enum class NearbyText : uint8_t { localOnly, share };
// How long dictation history lasts.
enum class Retention : uint8_t { off, day, week, month };

constexpr models::json::EnumTable<Insertion, 2> spellings(Insertion) {
  return {{{Insertion::pasteAndRestore, "pasteAndRestore"}, {Insertion::copyOnly, "copyOnly"}}};
}
constexpr models::json::EnumTable<NearbyText, 2> spellings(NearbyText) {
  return {{{NearbyText::localOnly, "localOnly"}, {NearbyText::share, "share"}}};
}
constexpr models::json::EnumTable<Retention, 4> spellings(Retention) {
  return {{{Retention::off, "off"},
           {Retention::day, "day"},
           {Retention::week, "week"},
           {Retention::month, "month"}}};
}

// The writing mode of each app category.
struct ModeTable {
  WritingMode messages = WritingMode::relaxed;
  WritingMode team_chat = WritingMode::relaxed;
  WritingMode email = WritingMode::polished;
  WritingMode documents = WritingMode::polished;
  WritingMode code = WritingMode::code;
  WritingMode terminal = WritingMode::exact;
  WritingMode other = WritingMode::polished;

  WritingMode of(apps::Category category) const;
  bool operator==(const ModeTable&) const = default;
};

constexpr auto fields(models::json::Of<ModeTable>) {
  namespace json = models::json;
  using R = ModeTable;
  std::tuple members{
      json::required("messages", &R::messages), json::required("teamChat", &R::team_chat),
      json::required("email", &R::email),       json::required("documents", &R::documents),
      json::required("code", &R::code),         json::required("terminal", &R::terminal),
      json::required("other", &R::other),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

// The writing mode of one app, by the identifier the target capture reports.
struct AppMode {
  std::string app;
  WritingMode mode = WritingMode::polished;

  bool operator==(const AppMode&) const = default;
};

constexpr auto fields(models::json::Of<AppMode>) {
  namespace json = models::json;
  using R = AppMode;
  std::tuple members{
      json::required("app", &R::app),
      json::required("mode", &R::mode),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

inline constexpr size_t kMaxAppModes = 50;
inline constexpr size_t kMaxAppIdBytes = 160;

inline constexpr std::string_view kAppModeInvalid = "An app in your writing modes is invalid.";
inline constexpr std::string_view kAppModeTwice = "Each app can have one writing mode.";
inline constexpr std::string_view kNearbyWhilePrivate =
    "Nearby text stays on this Mac while Private is on. Turn off Private to share it with "
    "cleanup.";

struct Preferences {
  CleanupLevel cleanup = CleanupLevel::polished;
  Insertion insertion = Insertion::pasteAndRestore;
  NearbyText nearby_text = NearbyText::localOnly;
  Retention history = Retention::week;
  bool quiet_voice = false;
  bool sounds = true;
  bool learn = true;
  bool voice_edit = true;
  bool private_mode = false;
  ModeTable modes;
  std::vector<AppMode> app_modes;

  // The writing mode for a target: the first app mode whose identifier equals the app's without
  // regard to ASCII case, else the mode of the app's category.
  WritingMode mode_for(std::optional<std::string_view> app, apps::Category category) const;

  bool operator==(const Preferences&) const = default;
};

// The file form: every member may be missing; unknown members are skipped.
constexpr auto fields(models::json::Of<Preferences>) {
  namespace json = models::json;
  using R = Preferences;
  std::tuple members{
      json::defaulted("cleanup", &R::cleanup),
      json::defaulted("insertion", &R::insertion),
      json::defaulted("nearbyText", &R::nearby_text),
      json::defaulted("history", &R::history),
      json::defaulted("quietVoice", &R::quiet_voice),
      json::defaulted("sounds", &R::sounds),
      json::defaulted("learn", &R::learn),
      json::defaulted("voiceEdit", &R::voice_edit),
      json::defaulted("private", &R::private_mode),
      json::defaulted("modes", &R::modes),
      json::defaulted("appModes", &R::app_modes),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// A change: an absent or null member leaves its setting as it is; `modes` is a whole table and
// `appModes` a whole list.
struct PreferencesPatch {
  std::optional<CleanupLevel> cleanup;
  std::optional<Insertion> insertion;
  std::optional<NearbyText> nearby_text;
  std::optional<Retention> history;
  std::optional<bool> quiet_voice;
  std::optional<bool> sounds;
  std::optional<bool> learn;
  std::optional<bool> voice_edit;
  std::optional<bool> private_mode;
  std::optional<ModeTable> modes;
  std::optional<std::vector<AppMode>> app_modes;

  static models::json::Read<PreferencesPatch> from_json(const models::json::Value& v,
                                                        const std::string& path);
};

constexpr auto fields(models::json::Of<PreferencesPatch>) {
  namespace json = models::json;
  using R = PreferencesPatch;
  std::tuple members{
      json::optional("cleanup", &R::cleanup),
      json::optional("insertion", &R::insertion),
      json::optional("nearbyText", &R::nearby_text),
      json::optional("history", &R::history),
      json::optional("quietVoice", &R::quiet_voice),
      json::optional("sounds", &R::sounds),
      json::optional("learn", &R::learn),
      json::optional("voiceEdit", &R::voice_edit),
      json::optional("private", &R::private_mode),
      json::optional("modes", &R::modes),
      json::optional("appModes", &R::app_modes),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

// At most 50 entries, each `app` 1 to 160 bytes of ASCII letters, digits, space, "-", "." and
// "_", no two equal without regard to ASCII case. The first fault's 400, in list order.
models::Status check_app_modes(const std::vector<AppMode>& app_modes);

// The preferences with `patch` applied, or the refusal of the change (the app modes, or nearby
// text shared while Private is on). Pure: the store saves what this gives.
models::Result<Preferences> apply(const Preferences& current, const PreferencesPatch& patch);

}  // namespace dictation::prefs
