/*
 * Reads the bodies of agent requests and checks whether a start request makes sense as a whole.
 * Each from_json hands the body to the `fields` table of its type; the rules that tie one member
 * to another are in StartAgent's validate.
 */
#include "records/agent_requests.hpp"

#include "models/text.hpp"

namespace models {

using json::Read;
using json::Value;

namespace {
constexpr size_t kMaxPromptChars = 12'000;
}  // namespace

Read<StartAgent> StartAgent::from_json(const Value& v, const std::string& path) {
  return json::read_record<StartAgent>(v, path);
}

Status StartAgent::validate() const {
  if (text::is_blank(prompt) || text::char_count(prompt) > kMaxPromptChars)
    return std::unexpected(
        AppError::bad_request("Provide a task between 1 and 12,000 characters."));
  if (allow_control) {
    if (!allow_screen)
      return std::unexpected(
          AppError::bad_request("Computer control requires screen sharing for this task."));
    // Auto passes as well as Agent; every other mode is refused control.
    if (mode != TaskMode::Auto && mode != TaskMode::Agent)
      return std::unexpected(
          AppError::bad_request("Computer control is available only in agent mode."));
  }
  if (helper_id && new_helper)
    return std::unexpected(
        AppError::bad_request("Choose an existing helper or create one, not both."));
  // Both together were refused above, so a new helper checked here comes without a helper_id.
  if (new_helper) TRY_STATUS(new_helper->validate());
  if (screenshot) {
    if (!allow_screen)
      return std::unexpected(
          AppError::bad_request("Screen sharing must be enabled to attach a screenshot."));
    TRY_STATUS(screenshot->validate());
    // The 2 extra characters count against the shared limit: a prompt of 7,000 leaves room for a
    // context of 4,998, and 4,999 is refused.
    if (screenshot->context &&
        text::char_count(prompt) + text::char_count(*screenshot->context) + 2 > kMaxPromptChars)
      return std::unexpected(
          AppError::bad_request("The task and screen context must fit within 12,000 characters."));
  }
  if (attached_image) TRY_STATUS(attached_image->validate());
  return {};
}

Read<FollowupAgent> FollowupAgent::from_json(const Value& v, const std::string& path) {
  return json::read_record<FollowupAgent>(v, path);
}

Read<AnswerAgent> AnswerAgent::from_json(const Value& v, const std::string& path) {
  return json::read_record<AnswerAgent>(v, path);
}

Read<CancelAgent> CancelAgent::from_json(const Value& v, const std::string& path) {
  return json::read_record<CancelAgent>(v, path);
}

}  // namespace models
