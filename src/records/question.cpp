/*
 * Builds the two fixed consent questions, reads and writes pending questions as JSON, checks them,
 * and judges typed answers. Both consent questions come from one builder and differ only in
 * purpose and prompt.
 */
#include "records/question.hpp"

#include <set>
#include <utility>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace models {

using json::Read;
using json::Value;

namespace {

PendingQuestion consent_question(std::string turn_id, QuestionPurpose purpose, std::string prompt) {
  PendingQuestion q;
  q.id = new_uuid();
  q.turn_id = std::move(turn_id);
  q.prompt = std::move(prompt);
  // Either the id or the label of the first option, sent back as the answer, passes
  // computer_use_allowed; those of the second do not.
  q.options = {{"allow", "Allow"}, {"deny", "Not now"}};
  q.allow_freeform = true;
  q.purpose = purpose;
  return q;
}

}  // namespace

Read<QuestionOption> QuestionOption::from_json(const Value& v, const std::string& path) {
  return json::read_record<QuestionOption>(v, path);
}
Value QuestionOption::to_json() const {
  return json::write_record(*this);
}

PendingQuestion PendingQuestion::computer_use(std::string turn_id) {
  return consent_question(std::move(turn_id), QuestionPurpose::ComputerUse,
                          "May I use the mouse and keyboard for this job? You can step in whenever "
                          "you like: nudge the mouse or press Escape.");
}

PendingQuestion PendingQuestion::browser_use(std::string turn_id) {
  return consent_question(
      std::move(turn_id), QuestionPurpose::BrowserUse,
      "This job needs a site where you're already logged in. May I use Chrome for it? I'll stay "
      "inside a separate tab group labelled Ostrel, and you can stop me from that page at any "
      "time.");
}

Read<PendingQuestion> PendingQuestion::from_json(const Value& v, const std::string& path) {
  return json::read_record<PendingQuestion>(v, path);
}
Value PendingQuestion::to_json() const {
  return json::write_record(*this);
}

Status PendingQuestion::validate() const {
  auto valid = [this] {
    if (!parses_as_uuid(id) || !parses_as_uuid(turn_id)) return false;
    // Sizes here are bytes, not characters: a prompt of 2,000 bytes passes and one of 2,001 fails.
    if (text::is_blank(prompt) || prompt.size() > 2000) return false;
    // An empty option list passes, because a typed answer must be allowed in any case.
    if (options.size() > 4 || !allow_freeform) return false;
    // The views point into `options`, which outlives the set.
    std::set<std::string_view> ids;
    for (const auto& option : options) {
      if (option.id.empty() || option.id.size() > 80) return false;
      if (text::is_blank(option.label) || option.label.size() > 300) return false;
    }
    for (const auto& option : options)
      if (!ids.insert(option.id).second) return false;
    return true;
  };
  if (valid()) return {};
  return std::unexpected(AppError::bad_request("The clarification question is invalid."));
}

bool computer_use_allowed(std::string_view answer) {
  std::string_view s = text::trim(answer);
  while (!s.empty() && (s.back() == '.' || s.back() == '!')) s.remove_suffix(1);
  // An answer of nothing but dots, exclamation marks or blanks is no consent.
  if (s.empty()) return false;
  std::string lowered = text::to_lower_ascii(s);
  // The whole answer has to equal one phrase: " Go ahead!" becomes "go ahead" and counts, while
  // "yes, but later" does not. Whatever is not listed is a no.
  for (std::string_view yes :
       {"yes", "allow", "allow it", "go ahead", "ok, allow", "yes, allow", "yes please"})
    if (lowered == yes) return true;
  return false;
}

}  // namespace models
