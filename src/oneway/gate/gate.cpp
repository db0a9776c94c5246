/*
 * Settles a tool call in a fixed order: a call the classifier gives no step for goes ahead, a
 * scheduled run is refused, a lease in force leads to a door, an earlier decline is refused, and
 * whatever is left becomes a question. The scope and the phrase are worked out once in check, so
 * the lease lookup, the door request, the plan and the wording agree. The question's id is stored
 * with the planned access in the shared leases, which ties a later answer to it.
 */
#include "oneway/gate/gate.hpp"

#include "oneway/classify/fill.hpp"

#include "models/ids.hpp"
#include "models/text.hpp"
#include "oneway/classify/classify.hpp"

namespace oneway::gate {

namespace {

Output refusal(std::string_view text) {
  return Output{models::json::Sorted{{"error", std::string(text)}, {"ok", false}}};
}

// Swaps the first account sentence for one about a tool server. A caption without that exact
// sentence comes back unchanged, so the label must be spelled just as it is in the caption.
std::string rewrite_for_server(std::string caption, std::string_view label) {
  const std::string from = fill("This uses your {} account", label);
  if (size_t at = caption.find(from); at != std::string::npos)
    caption.replace(at, from.size(), fill("This uses the {} tool server", label));
  return caption;
}

}  // namespace

Call Call::custom_server(std::string_view server_id, std::string_view server_name,
                         std::string_view tool_name, const models::json::Value& arguments) {
  std::string_view name = models::text::trim(server_name);
  if (name.empty()) name = server_id;
  Call call;
  call.label = std::string(models::text::first_chars(name, kCustomLabelChars));
  call.tool = std::string(tool_name);
  call.scope = std::string(server_id);
  // The call borrows the arguments, so they must outlive it.
  call.arguments = &arguments;
  call.custom = true;
  return call;
}

void Hands::rest() const {
  if (rest_watch) rest_watch();
}

std::string lasting(uint32_t minutes) {
  if (minutes == 0) return "until this job finishes";
  // 60 and 120 minutes read as one and two hours, while 90 is no whole number of hours and stays
  // "90 minutes".
  if (minutes % 60 != 0) return fill("for the next {} minutes", minutes);
  const uint32_t hours = minutes / 60;
  if (hours == 1) return "for the next hour";
  return fill("for the next {} hours", hours);
}

std::string lease_scope(const Call& call) {
  return call.custom ? fill("mcp:{}", call.scope) : call.scope;
}

std::string access_phrase(const Call& call) {
  return call.custom ? fill("the {} tool server", call.label) : fill("your {} account", call.label);
}

models::Result<Verdict> check(const Call& call, OneWay& one_way, const models::AgentTask& task,
                              agents::Cancellation& cancellation, const Hands& hands,
                              const door::StatusReporter& report, const models::Clock* clock) {
  static const models::json::Value kNoArguments = models::json::Value::object();
  const auto& arguments = call.arguments ? *call.arguments : kNoArguments;
  auto step = classify::tool(call.tool, call.label, arguments, false);
  if (!step) return Go{};
  // Trimmed again because custom_server cuts after trimming, and the cut at 40 characters can
  // leave a space at the end.
  const std::string_view label = models::text::trim(call.label);
  if (call.custom) step->caption = rewrite_for_server(std::move(step->caption), label);
  // Placed after the classification so that a routine's ordinary calls still run, and before the
  // lease lookup so that a lease does not let a scheduled run through.
  if (task.routine_id) return refusal(kScheduledRun);

  const std::string scope = lease_scope(call);
  const std::string phrase = access_phrase(call);
  const models::SystemClock system;
  const models::Clock& clocks = clock ? *clock : system;
  auto& leases = one_way.leases();
  if (leases.covers(task.id, lease::LeaseKind::Connector, scope, clocks.wall_ms())) {
    hands.rest();
    door::ConfirmRequest request;
    request.lease_kind = lease::LeaseKind::Connector;
    request.lease_scope = scope;
    request.doors = &one_way.doors();
    request.leases = &leases;
    request.task_id = task.id;
    request.step = *step;
    request.place = call.label;
    request.senses = one_way.senses_for(nullptr);
    request.cancellation = &cancellation;
    request.report = report;
    request.kind = door::DoorKind::Connector;
    request.clock = &clocks;
    auto decision = TRY(door::confirm(request));
    if (door::goes_ahead(decision)) return Go{};
    return refusal(door::model_text(decision));
  }
  // Reached when no lease covers the scope, so a lease in force wins over a recorded decline.
  if (leases.declined(task.id, lease::LeaseKind::Connector, scope)) {
    return refusal(fill(
        "The user did not allow {} for this request. Continue without it and say what is left for "
        "them.",
        phrase));
  }

  models::PendingQuestion question;
  question.id = TRY(models::try_new_uuid());
  question.turn_id = task.turn_id;
  question.prompt = fill(
      "May I use {} to {} {}? I'll still check with you before each step that can't be undone.",
      phrase, models::text::to_lower(step->label), lasting(one_way.lease_minutes()));
  question.options = {{"allow", "Allow"}, {"deny", "Not now"}};
  question.allow_freeform = true;
  question.purpose = models::QuestionPurpose::Clarify;
  // Replaces any plan the task already had, so an answer to an older question no longer matches.
  leases.plan(task.id, lease::Planned{lease::LeaseKind::Connector, call.label, scope, question.id});
  if (report) report(fill("Asking to use {}.", phrase));
  return Ask{std::move(question)};
}

}  // namespace oneway::gate
