#pragma once
// A pinned note and its parts as the notes file and the routes write them: the control it is
// pinned to (an anchor) or the moment it waits for (a trigger), the tidy forms and limits of its
// texts, the rule that decides whether a stored note may be kept, and the making of a new one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace margin {

inline constexpr size_t kMaxNotes = 100;

enum class Repeat { once, always };
enum class When { app, place, site };

constexpr models::json::EnumTable<Repeat, 2> spellings(Repeat) {
  return {{{Repeat::once, "once"}, {Repeat::always, "always"}}};
}
constexpr models::json::EnumTable<When, 3> spellings(When) {
  return {{{When::app, "app"}, {When::place, "place"}, {When::site, "site"}}};
}

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Frame&) const = default;
};

constexpr auto fields(models::json::Of<Frame>) {
  namespace json = models::json;
  std::tuple members{json::required("x", &Frame::x), json::required("y", &Frame::y),
                     json::required("width", &Frame::width),
                     json::required("height", &Frame::height)};
  return json::record<Frame>(json::UnknownKeys::refuse, members).or_array("Frame");
}

struct Anchor {
  std::string appId;
  std::string appName;
  std::vector<std::string> titleWords;
  std::string role;
  std::string label;
  std::vector<std::string> path;
  Frame rel;
  bool operator==(const Anchor&) const = default;
};

constexpr auto fields(models::json::Of<Anchor>) {
  namespace json = models::json;
  using R = Anchor;
  std::tuple members{json::required("appId", &R::appId),
                     json::required("appName", &R::appName),
                     json::defaulted("titleWords", &R::titleWords),
                     json::required("role", &R::role),
                     json::defaulted("label", &R::label),
                     json::defaulted("path", &R::path),
                     json::required("rel", &R::rel)};
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("Anchor");
}

struct Trigger {
  When kind = When::app;
  std::string value;
  bool operator==(const Trigger&) const = default;
};

constexpr auto fields(models::json::Of<Trigger>) {
  namespace json = models::json;
  std::tuple members{json::required("kind", &Trigger::kind),
                     json::required("value", &Trigger::value)};
  return json::record<Trigger>(json::UnknownKeys::refuse, members).or_array("Trigger");
}

struct Note {
  std::string id;
  std::string text;
  uint64_t createdAt = 0;
  Repeat repeat = Repeat::once;
  std::optional<Anchor> anchor;
  std::optional<Trigger> trigger;
  std::string when;

  bool is_valid() const;
  bool operator==(const Note&) const = default;
};

constexpr auto fields(models::json::Of<Note>) {
  namespace json = models::json;
  using R = Note;
  std::tuple members{json::required("id", &R::id),
                     json::required("text", &R::text),
                     json::required("createdAt", &R::createdAt),
                     json::defaulted("repeat", &R::repeat),
                     json::optional("anchor", &R::anchor),
                     json::optional("trigger", &R::trigger),
                     json::defaulted("when", &R::when).omit_empty()};
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("Note");
}

inline constexpr std::string_view kSayWhat = "Say what the note should say.";
inline constexpr std::string_view kNoteTooLong = "Keep a margin note under 280 characters.";
inline constexpr std::string_view kSayWhen =
    "Say when the note should show, like \u201Cwhen I open Figma\u201D.";
inline constexpr std::string_view kWhenTooLong = "Keep \u201Cwhen\u201D under 160 characters.";

models::Result<std::string> note_text(std::string_view text);
models::Result<std::string> when_text(std::string_view when);

// A fresh id and the current time; nothing is tested here.
models::Result<Note> new_note(std::string text, std::optional<Anchor> anchor,
                              std::optional<Trigger> trigger, Repeat repeat, std::string when,
                              uint64_t now_ms);

// Whether an id is one a note may have: 1 to 64 ASCII letters, digits and "-".
bool note_id(std::string_view id);

}  // namespace margin
