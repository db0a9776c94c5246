#pragma once
// The bodies with which the desktop app starts, continues, answers and cancels agent tasks.
// They are only read: an unknown or repeated member refuses the body, and a boolean or the mode
// may be absent where it has a default but never null. Like the other request bodies, each may
// also come as an array of its members in the order below.

#include <optional>
#include <string>

#include "agents/records/attachment.hpp"
#include "helpers/records/new_helper.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "records/screenshot.hpp"
#include "records/task.hpp"

namespace models {

// POST /agents, and the request of every run of a task.
struct StartAgent {
  std::string prompt;
  TaskMode mode = TaskMode::Auto;
  std::optional<std::string> helper_id;
  std::optional<helpers::NewHelper> new_helper;
  std::optional<Screenshot> screenshot;
  bool allow_control = false;
  bool allow_screen = false;
  std::optional<agents::attachment::AttachedImage> attached_image;

  static json::Read<StartAgent> from_json(const json::Value& v, const std::string& path = {});

  // The checks every start, follow-up and typed answer passes; the first failure as a 400 error.
  Status validate() const;

  bool operator==(const StartAgent&) const = default;
};

constexpr auto fields(json::Of<StartAgent>) {
  using R = StartAgent;
  std::tuple members{
      json::required("prompt", &R::prompt),
      json::defaulted("mode", &R::mode),
      json::optional("helperId", &R::helper_id),
      json::optional("newHelper", &R::new_helper),
      json::optional("screenshot", &R::screenshot),
      json::defaulted("allowControl", &R::allow_control),
      json::defaulted("allowScreen", &R::allow_screen),
      json::optional("attachedImage", &R::attached_image),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("StartAgent");
}

// POST /agents/{id}/followup.
struct FollowupAgent {
  std::string prompt;
  std::optional<Screenshot> screenshot;
  bool allow_control = false;
  bool allow_screen = false;
  std::optional<agents::attachment::AttachedImage> attached_image;

  static json::Read<FollowupAgent> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const FollowupAgent&) const = default;
};

constexpr auto fields(json::Of<FollowupAgent>) {
  using R = FollowupAgent;
  std::tuple members{
      json::required("prompt", &R::prompt),
      json::optional("screenshot", &R::screenshot),
      json::required("allowControl", &R::allow_control),
      json::required("allowScreen", &R::allow_screen),
      json::optional("attachedImage", &R::attached_image),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("FollowupAgent");
}

// POST /agents/{id}/answer.
struct AnswerAgent {
  std::string turn_id;
  std::string question_id;
  std::string answer;
  bool allow_control = false;
  bool allow_screen = false;

  static json::Read<AnswerAgent> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const AnswerAgent&) const = default;
};

constexpr auto fields(json::Of<AnswerAgent>) {
  using R = AnswerAgent;
  std::tuple members{
      json::required("turnId", &R::turn_id),
      json::required("questionId", &R::question_id),
      json::required("answer", &R::answer),
      json::required("allowControl", &R::allow_control),
      json::required("allowScreen", &R::allow_screen),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("AnswerAgent");
}

// POST /agents/{id}/cancel. No turn means whatever turn the task is on.
struct CancelAgent {
  std::optional<std::string> turn_id;

  static json::Read<CancelAgent> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const CancelAgent&) const = default;
};

constexpr auto fields(json::Of<CancelAgent>) {
  using R = CancelAgent;
  std::tuple members{
      json::optional("turnId", &R::turn_id),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("CancelAgent");
}

}  // namespace models
