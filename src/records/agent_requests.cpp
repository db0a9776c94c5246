#include "records/agent_requests.hpp"

#include "models/text.hpp"

namespace models {

using json::Object;
using json::Read;
using json::Unknown;
using json::Value;

namespace {
constexpr size_t kMaxPromptChars = 12'000;
}  // namespace

Read<StartAgent> StartAgent::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  StartAgent r;
  r.prompt = JTRY(o.str("prompt"));
  r.mode = JTRY(o.or_default("mode", TaskMode::Auto, task_mode_from_json));
  r.helper_id = JTRY(o.opt_str("helperId"));
  r.new_helper = JTRY(o.opt("newHelper", helpers::NewHelper::from_json));
  r.screenshot = JTRY(o.opt("screenshot", Screenshot::from_json));
  r.allow_control = JTRY(o.bool_or("allowControl", false));
  r.allow_screen = JTRY(o.bool_or("allowScreen", false));
  r.attached_image = JTRY(o.opt("attachedImage", agents::attachment::AttachedImage::from_json));
  JTRY(o.finish());
  return r;
}

Status StartAgent::validate() const {
  if (text::is_blank(prompt) || text::char_count(prompt) > kMaxPromptChars)
    return std::unexpected(
        AppError::bad_request("Provide a task between 1 and 12,000 characters."));
  if (allow_control) {
    if (!allow_screen)
      return std::unexpected(
          AppError::bad_request("Computer control requires screen sharing for this task."));
    if (mode != TaskMode::Auto && mode != TaskMode::Agent)
      return std::unexpected(
          AppError::bad_request("Computer control is available only in agent mode."));
  }
  if (helper_id && new_helper)
    return std::unexpected(
        AppError::bad_request("Choose an existing helper or create one, not both."));
  if (new_helper) TRY_STATUS(new_helper->validate());
  if (screenshot) {
    if (!allow_screen)
      return std::unexpected(
          AppError::bad_request("Screen sharing must be enabled to attach a screenshot."));
    TRY_STATUS(screenshot->validate());
    if (screenshot->context &&
        text::char_count(prompt) + text::char_count(*screenshot->context) + 2 > kMaxPromptChars)
      return std::unexpected(
          AppError::bad_request("The task and screen context must fit within 12,000 characters."));
  }
  if (attached_image) TRY_STATUS(attached_image->validate());
  return {};
}

Read<FollowupAgent> FollowupAgent::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  FollowupAgent r;
  r.prompt = JTRY(o.str("prompt"));
  r.screenshot = JTRY(o.opt("screenshot", Screenshot::from_json));
  r.allow_control = JTRY(o.boolean("allowControl"));
  r.allow_screen = JTRY(o.boolean("allowScreen"));
  r.attached_image = JTRY(o.opt("attachedImage", agents::attachment::AttachedImage::from_json));
  JTRY(o.finish());
  return r;
}

Read<AnswerAgent> AnswerAgent::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  AnswerAgent r;
  r.turn_id = JTRY(o.str("turnId"));
  r.question_id = JTRY(o.str("questionId"));
  r.answer = JTRY(o.str("answer"));
  r.allow_control = JTRY(o.boolean("allowControl"));
  r.allow_screen = JTRY(o.boolean("allowScreen"));
  JTRY(o.finish());
  return r;
}

Read<CancelAgent> CancelAgent::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  CancelAgent r;
  r.turn_id = JTRY(o.opt_str("turnId"));
  JTRY(o.finish());
  return r;
}

}  // namespace models
