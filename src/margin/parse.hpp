#pragma once
// A described moment ("when I open Figma", "on example.org") turned into a note's trigger and
// repeat, by local rules that need no model or from the model's answer, which passes the same
// word and domain rules before it is used.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "margin/note.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace margin::parse {

inline constexpr std::string_view kExampleSite = "example.com";
inline constexpr std::string_view kUnsupported =
    "Tarvik can wait for an app, a window or file name, or a website. Clock times and calendar "
    "events aren\u2019t supported yet.";
inline constexpr std::string_view kUnreadable = "The note\u2019s moment could not be read.";
std::string say_where();

struct Parsed {
  Trigger trigger;
  Repeat repeat = Repeat::once;
  bool operator==(const Parsed&) const = default;
};

models::Result<Parsed> local(std::string_view text);
bool timed(std::string_view text);
bool scheduled(std::string_view text);
Repeat repeat_of(std::string_view text);
bool vague(std::string_view text);
std::optional<std::string> site_in(std::string_view text);
models::json::Sorted body(std::string_view model, std::string_view text);
// None when the model said the moment cannot be waited for.
models::Result<std::optional<Parsed>> read(const models::json::Value& answer);

}  // namespace margin::parse
