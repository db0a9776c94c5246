/*
 * Makes new helpers from a brief and holds the checks a helper must pass. from_brief derives the
 * id, slug and hue, then runs validate on the result, the same check that Helpers::save runs
 * before an edit is written. The JSON forms are left to the generic record code, driven by the
 * field list in the header.
 */
#include "helpers/records/helper.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "helpers/records/new_helper.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace helpers {

namespace mj = models::json;

namespace {

bool slug_ok(std::string_view slug) {
  return models::text::is_ascii_identifier(slug, "-", 1, 80);
}

// An empty list passes, so validate checks the counts itself.
bool entries_ok(const std::vector<std::string>& texts, size_t byte_limit) {
  return std::all_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return !models::text::is_blank(t) && t.size() <= byte_limit;
  });
}

models::AppError notes_error(size_t limit) {
  return models::AppError::bad_request(
      "Helper instructions or notes contain unsupported characters or exceed their " +
      std::to_string(limit) + "-byte limit.");
}

}  // namespace

// Tests decoded characters, not bytes: "É" is C3 89 in UTF-8, and 89 alone would look like a
// control character. next_char moves i on, which is what ends the loop.
bool has_unsupported_character(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (models::text::is_control_except_tab_and_line_breaks(models::text::next_char(text, i)))
      return true;
  }
  return false;
}

mj::Read<Helper> Helper::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<Helper>(v, path);
}

mj::Value Helper::to_json() const {
  return mj::write_record(*this);
}

models::Status Helper::validate() const {
  TRY_STATUS((NewHelper{name, role, description}.validate()));
  if (instructions.size() > kInstructionsLimit || has_unsupported_character(instructions))
    return std::unexpected(notes_error(kInstructionsLimit));
  if (memory_notes.size() > kMemoryNotesLimit || has_unsupported_character(memory_notes))
    return std::unexpected(notes_error(kMemoryNotesLimit));
  // Needs 1 to 3 welcome messages but accepts no starter prompts at all, up to 4. The sizes of
  // both are in bytes.
  bool identity_ok = models::parses_as_uuid(id) && slug_ok(slug) && hue <= 359 && revision >= 1 &&
                     !welcome_messages.empty() && welcome_messages.size() <= 3 &&
                     starter_prompts.size() <= 4 && entries_ok(welcome_messages, 2000) &&
                     entries_ok(starter_prompts, 500);
  if (!identity_ok)
    return std::unexpected(
        models::AppError::bad_request("The helper identity exceeds its limits."));
  return {};
}

models::Result<Helper> Helper::from_brief(const NewHelper& brief,
                                          std::vector<std::string> welcome_messages,
                                          std::vector<std::string> starter_prompts) {
  TRY_STATUS(brief.validate());
  Helper helper;
  helper.id = TRY(models::try_new_uuid());
  helper.slug = "helper-" + helper.id.substr(0, 8);
  // Four hex digits give 0 to 65535, reduced to 0 to 359: an id starting "01ff" gives 511 % 360 =
  // 151.
  helper.hue = static_cast<uint16_t>(std::stoul(helper.id.substr(0, 4), nullptr, 16) % 360);
  helper.name = std::string(models::text::trim(brief.name));
  helper.role = std::string(models::text::trim(brief.role));
  helper.description = std::string(models::text::trim(brief.description));
  helper.revision = 1;
  helper.created_at = helper.updated_at = models::now_ms();
  helper.welcome_messages = std::move(welcome_messages);
  helper.starter_prompts = std::move(starter_prompts);
  // The brief was checked above; this also covers the introduction, which has not been checked
  // here until now.
  TRY_STATUS(helper.validate());
  return helper;
}

}  // namespace helpers
