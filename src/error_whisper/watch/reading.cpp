/*
 * Turns a dialog into the reply for the desktop app and records it in the journal. Each text is
 * redacted on its own for display, while the fingerprint comes from the joined message.
 */
#include "error_whisper/watch/reading.hpp"

#include "error_whisper/text/redact.hpp"
#include "models/text.hpp"

namespace error_whisper {

namespace {

std::vector<ReadingLine> kept_lines(const std::vector<dialog::Line>& lines) {
  std::vector<ReadingLine> out;
  for (size_t p = 0; p < lines.size(); ++p) {
    // Blankness is judged after redaction. The id is the position in the dialog's own list, so
    // skipping a blank second line leaves ids 0 and 2.
    std::string text = text::redact(lines[p].text);
    if (models::text::is_blank(text)) continue;
    out.push_back({static_cast<uint32_t>(p), std::move(text), dialog::valid_rect(lines[p].frame)});
  }
  return out;
}

}  // namespace

Reading Reading::failed(native::ReadError reason) {
  Reading r;
  r.reason = reason;
  return r;
}

Reading reading(const dialog::Dialog& dialog, journal::Book& book, uint64_t now) {
  Reading r;
  r.read = true;
  r.app = journal::clip(dialog.app, journal::kAppChars);
  r.kind = dialog.kind;
  r.title = text::redact(dialog.title);
  r.lines = kept_lines(dialog.lines);
  r.buttons = kept_lines(dialog.buttons);
  r.frame = dialog::valid_rect(dialog.frame);
  r.full_screen = dialog.full_screen;
  r.truncated = dialog.truncated;
  // The same two steps as in the watcher's `decide`; if they differed, its journal lookup would
  // miss entries recorded here.
  const std::string message = text::redact_lines(dialog::message(dialog));
  const std::string signature = text::signature(message);
  if (!signature.empty()) {
    std::string title = !models::text::is_blank(r.title) ? r.title
                        : !r.lines.empty()               ? r.lines.front().text
                                                         : std::string();
    journal::Sighting sighting = book.sighting(signature, dialog.app, title, message, now);
    r.entry_id = sighting.entry.id;
    r.previous = std::move(sighting.previous);
  }
  return r;
}

}  // namespace error_whisper
