#pragma once
// A dialog read in full for the desktop app: its texts redacted, its sighting recorded in the
// journal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error_whisper/dialog/dialog.hpp"
#include "error_whisper/journal/book.hpp"
#include "error_whisper/native/read.hpp"
#include "models/codec.hpp"

namespace error_whisper {

struct ReadingLine {
  uint32_t id = 0;
  std::string text;
  std::optional<dialog::Rect> frame;
};

constexpr auto fields(models::json::Of<ReadingLine>) {
  namespace json = models::json;
  using R = ReadingLine;
  std::tuple members{
      json::required("id", &R::id),
      json::required("text", &R::text),
      json::optional("frame", &R::frame),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct Reading {
  bool read = false;
  std::optional<native::ReadError> reason;
  std::string app;
  std::optional<dialog::Kind> kind;
  std::string title;
  std::vector<ReadingLine> lines;
  std::vector<ReadingLine> buttons;
  std::optional<dialog::Rect> frame;
  bool full_screen = false;
  bool truncated = false;
  std::optional<std::string> entry_id;
  std::optional<journal::Previous> previous;

  // The reply of a read that found no dialog.
  static Reading failed(native::ReadError reason);
};

constexpr auto fields(models::json::Of<Reading>) {
  namespace json = models::json;
  using R = Reading;
  std::tuple members{
      json::required("read", &R::read),
      json::optional("reason", &R::reason),
      json::defaulted("app", &R::app).omit_empty(),
      json::optional("kind", &R::kind),
      json::defaulted("title", &R::title).omit_empty(),
      json::required("lines", &R::lines),
      json::required("buttons", &R::buttons),
      json::optional("frame", &R::frame),
      json::required("fullScreen", &R::full_screen),
      json::required("truncated", &R::truncated),
      json::optional("entryId", &R::entry_id),
      json::optional("previous", &R::previous),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The Reading of a dialog; its sighting is recorded in `book` when its message leaves words.
Reading reading(const dialog::Dialog& dialog, journal::Book& book, uint64_t now);

}  // namespace error_whisper
