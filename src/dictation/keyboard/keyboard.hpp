#pragma once
// A lone tap of the Globe (fn) key can fire a system action in the middle of a dictation that uses
// fn shortcuts. This reads how the Mac is set to treat that tap and words advice for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/codec.hpp"

namespace dictation::keyboard {

// What a lone Globe (fn) press does.
enum class GlobeAction { nothing, inputSource, emoji, dictation, default_ };

constexpr models::json::EnumTable<GlobeAction, 5> spellings(GlobeAction) {
  return {{{GlobeAction::nothing, "nothing"},
           {GlobeAction::inputSource, "inputSource"},
           {GlobeAction::emoji, "emoji"},
           {GlobeAction::dictation, "dictation"},
           {GlobeAction::default_, "default"}}};
}

// The reply of GET /dictation/keyboard.
struct Advice {
  std::string message;
  bool fn_chords_clean = false;  // "fnChordsClean": the Globe key does nothing on its own
  GlobeAction globe_action = GlobeAction::default_;  // "globeAction"
  bool operator==(const Advice&) const = default;
};

constexpr auto fields(models::json::Of<Advice>) {
  namespace json = models::json;
  using R = Advice;
  std::tuple members{
      json::required("fnChordsClean", &R::fn_chords_clean),
      json::required("globeAction", &R::globe_action),
      json::required("message", &R::message),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

inline constexpr std::string_view kFnUsageKey = "AppleFnUsageType";
inline constexpr std::string_view kFnUsageDomain = "com.apple.HIToolbox";

// The integer setting `AppleFnUsageType` of `com.apple.HIToolbox`, or none when it is not set or
// is not a whole number.
std::optional<int64_t> fn_usage();
// 0 to 3 name an action; every other value, and none, is the Mac's default.
GlobeAction globe_action(std::optional<int64_t> fn_usage);
Advice advice(GlobeAction action);

// {fnChordsClean, globeAction, message}.
models::json::Sorted view(const Advice& advice);

}  // namespace dictation::keyboard
