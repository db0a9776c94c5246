/*
 * Cleans and limits a note's texts, builds new notes and decides whether a note may be kept;
 * new_note takes its texts as given, and is_valid refuses a text that note_text would change.
 */
#include "margin/note.hpp"

#include <cmath>

#include "margin/words.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace margin {

namespace text = models::text;

bool note_id(std::string_view id) {
  return text::is_ascii_identifier(id, "-", 1, 64);
}

models::Result<std::string> note_text(std::string_view raw) {
  // The cap is one above the limit, so a text that is too long still counts 281 characters and is
  // refused instead of being cut to fit.
  std::string t = tidy(raw, 281);
  if (t.empty()) return std::unexpected(models::AppError::bad_request(kSayWhat));
  if (text::char_count(t) > 280 || text::char_count(raw) > 1120)
    return std::unexpected(models::AppError::bad_request(kNoteTooLong));
  return t;
}

models::Result<std::string> when_text(std::string_view raw) {
  std::string t = tidy(raw, 161);
  if (t.empty()) return std::unexpected(models::AppError::bad_request(kSayWhen));
  if (text::char_count(t) > 160)
    return std::unexpected(models::AppError::bad_request(kWhenTooLong));
  return t;
}

// A note holds an anchor or a trigger, not both and not neither. An anchor's rectangle needs
// finite numbers and a positive size, though x and y may be negative; an empty "when" passes.
bool Note::is_valid() const {
  if (!note_id(id)) return false;
  auto t = note_text(text);
  if (!t || *t != text) return false;
  if (anchor) {
    if (trigger || anchor->appId.empty() || anchor->role.empty()) return false;
    const Frame& r = anchor->rel;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height) || !(r.width > 0) || !(r.height > 0))
      return false;
  } else {
    if (!trigger || text::is_blank(trigger->value) || text::char_count(trigger->value) > 160)
      return false;
  }
  return text::char_count(when) <= 160;
}

models::Result<Note> new_note(std::string text, std::optional<Anchor> anchor,
                              std::optional<Trigger> trigger, Repeat repeat, std::string when,
                              uint64_t now_ms) {
  std::string id = TRY(models::try_new_uuid());
  // Without its hyphens a UUID is 32 characters, within the 64 that note_id allows.
  std::erase(id, '-');
  return Note{std::move(id),     std::move(text),    now_ms,         repeat,
              std::move(anchor), std::move(trigger), std::move(when)};
}

}  // namespace margin
