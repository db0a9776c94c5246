/*
 * Runs one voice edit from request to reply. The cheap refusals come first (setting off, bad
 * instruction, lost context, cancelled), then the busy permit is taken and the selection goes to
 * the model. The answer is parsed, unquoted, trimmed for a terminal and checked before it is
 * recorded and returned. One watch, taken at the start, links the early cancel check with the one
 * made while recording.
 */
#include "dictation/routes/edit_route.hpp"

#include <optional>

#include "dictation/cleanup/cleanup.hpp"
#include "dictation/cleanup/dictated_text.hpp"
#include "models/text.hpp"

namespace dictation::routes {

namespace {

namespace json = models::json;
using models::AppError;

bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// A terminal runs what ends in a line break: the rewrite is placed without its trailing ones.
std::string without_trailing_breaks(std::string text) {
  // A byte offset just past the last character that is not a break: "ls\n\n" keeps 2 bytes, and a
  // text of breaks alone keeps 0.
  size_t keep = 0;
  for (size_t i = 0; i < text.size();) {
    // Some breaks take several bytes in UTF-8, so the text is walked by character; next_char moves
    // i on.
    const char32_t c = models::text::next_char(text, i);
    if (!is_line_break(c)) keep = i;
  }
  text.resize(keep);
  return text;
}

}  // namespace

std::string unquoted(std::string text, std::string_view selection) {
  // The size test stops a lone quote from counting as both the opening and the closing one.
  const bool wrapped = text.size() >= 2 && text.front() == '"' && text.back() == '"';
  if (!wrapped || models::text::trim_start(selection).starts_with('"')) return text;
  return text.substr(1, text.size() - 2);
}

models::Result<json::Sorted> voice_edit(Dictation& service, const edit::EditRequest& request) {
  const cancel::Watch watch = service.watch({request.target_id});
  // One snapshot serves the whole edit, so a setting changed during the model call does not affect
  // how this edit is recorded.
  const prefs::Preferences preferences = service.prefs().get();
  if (!preferences.voice_edit) return std::unexpected(AppError::forbidden(kVoiceEditOff));
  const std::string instruction = TRY(edit::validate_instruction(request.instruction));
  const std::optional<target::Context> context = service.targets().context(request.target_id);
  if (!context) return std::unexpected(AppError::conflict(kEditTextGone));
  if (service.cancelled(watch)) return std::unexpected(edit::cancelled());
  // Held through the model call and the history entry, whichever way this returns.
  const Dictation::Permit permit = TRY(service.take_busy());

  const std::string selection = context->selection.value_or("");
  if (models::text::char_count(selection) > kMaxEditSelectionChars)
    return std::unexpected(AppError::bad_request(kEditSelectionTooLong));

  auto answer = service.send_edit(edit::body(service.cleanup_model(), instruction, selection));
  // An empty outer result means the time limit passed; the inner one carries the call's own error,
  // handed on unchanged below.
  if (!answer) return std::unexpected(AppError::unavailable(kEditTooSlow));
  if (!*answer) return std::unexpected(std::move(*answer).error());
  auto parsed = cleanup::parse(**answer);
  if (!parsed) return std::unexpected(AppError::unavailable(edit::kNoUsableText));

  // Quotes go before trailing breaks, since a break just inside the closing quote is at the end
  // only once that quote is gone.
  std::string text = unquoted(std::move(*parsed), selection);
  if (context->category == apps::Category::terminal) text = without_trailing_breaks(text);
  TRY_STATUS(validate_text(text));
  TRY_STATUS(edit::usable_rewrite(text));

  const Dictation::RecordedEdit recorded =
      service.record_edit(watch, instruction, text, context->category, preferences);
  if (recorded.cancelled) return std::unexpected(edit::cancelled());
  json::Sorted reply{{"replacesSelection", !selection.empty()}, {"text", text}};
  if (recorded.history_id) reply["historyId"] = *recorded.history_id;
  return reply;
}

}  // namespace dictation::routes
