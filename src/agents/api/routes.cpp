/*
 * Builds the table of job routes: changes to one task, the two hand-offs, job settings, usage and
 * the answer style. Each handler takes the registry from the app state, calls it or one of its
 * services, and turns the result into a JSON reply. An error from those calls is returned as it
 * came, in place of a response. Retries and hand-offs answer 202 on success, the other routes 200.
 */
#include "agents/api/routes.hpp"

#include <optional>

#include "agents/answer_style/answer_style.hpp"
#include "agents/api/job_requests.hpp"
#include "agents/job/handoff_ops.hpp"
#include "agents/job/job_settings.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/long_job/long_job.hpp"
#include "agents/registry/registry.hpp"
#include "agents/routes/helper_routing.hpp"

namespace agents::api {

namespace {

namespace json = models::json;
using Reply = models::Result<http::Response>;
using models::AppError;
using models::StartAgent;

// Dereferences without a check, so `state.agents` must be set before a route runs. A const state
// still gives a registry that can be changed.
Agents& registry(const app::AppState& state) {
  return *state.agents;
}

// `status` is used only on success; a failed result keeps its own error. The result is taken by
// value so that the error can be moved out.
Reply task_reply(uint16_t status, models::Result<models::AgentTask> task) {
  if (!task) return std::unexpected(std::move(task).error());
  return http::Response::json(status, json::dump(task->to_json()));
}

Reply value_reply(const json::Value& value) {
  return http::Response::json(200, json::dump(value));
}

Reply start_handed_off(const app::AppState& state, const StartHandedOff& body,
                       const RouteOptions& options) {
  // The packet is checked before any routing, so a refused one costs no model call.
  job::Handoff packet = TRY(job::handoff_from_request(body.packet));
  // A routing error returns here, before any task is started. The registry is given the routed
  // agent, not the one in the body.
  StartAgent routed = TRY(routes::route_within(state, body.agent, options));
  return task_reply(202, registry(state).start_handed_off(routed, packet));
}

Reply follow_up_handed_off(const app::AppState& state, std::string_view id,
                           const FollowupHandedOff& body) {
  // The packet first: a refused packet is a 400 even for a task that does not exist.
  job::Handoff packet = TRY(job::handoff_from_request(body.packet));
  return task_reply(202, registry(state).continue_task(id, body.followup, std::nullopt, packet));
}

Reply save_settings(const app::AppState& state, const job::JobSettings& settings) {
  // The reply shows what `save` returned rather than what was sent.
  job::JobSettings saved = TRY(registry(state).services().job_settings->save(settings));
  return value_reply(saved.to_json());
}

Reply set_answer_style(const app::AppState& state, const answer_style::AnswerStyle& style) {
  // The reply carries the style as stored, so a note sent as "  short   please " comes back as
  // "short please".
  answer_style::AnswerStyle stored = TRY(registry(state).services().answer_style->set(style));
  return value_reply(stored.to_json());
}

}  // namespace

app::Routes routes(RouteOptions options) {
  app::Routes r;
  r.push_back(app::post_json<RetryAgent>(
      "/agents/{id}/retry",
      [](app::AppState& state, const app::Incoming& incoming, const RetryAgent& body) {
        return task_reply(202, registry(state).retry(incoming.param("id"), body));
      }));
  r.push_back(app::post_json<BriefUpdate>(
      "/agents/{id}/brief",
      [](app::AppState& state, const app::Incoming& incoming, const BriefUpdate& body) {
        return task_reply(200, registry(state).update_brief(incoming.param("id"), body));
      }));
  r.push_back(app::post_json<RunToFinish>(
      "/agents/{id}/run-to-finish",
      [](app::AppState& state, const app::Incoming& incoming, const RunToFinish& body) {
        return task_reply(200, registry(state).set_run_to_finish(incoming.param("id"), body.on));
      }));
  r.push_back(app::post_json<FollowupHandedOff>(
      "/agents/{id}/hand-off",
      [](app::AppState& state, const app::Incoming& incoming, const FollowupHandedOff& body) {
        return follow_up_handed_off(state, incoming.param("id"), body);
      }));
  // `options` is captured by value because the handler runs after this function has returned, when
  // a reference to the parameter would dangle.
  r.push_back(app::post_json<StartHandedOff>(
      "/jobs/hand-off",
      [options](app::AppState& state, const app::Incoming&, const StartHandedOff& body) {
        return start_handed_off(state, body, options);
      }));
  r.push_back(app::get("/jobs/settings", [](app::AppState& state, const app::Incoming&) {
    return value_reply(registry(state).services().job_settings->get().to_json());
  }));
  r.push_back(app::post_json<job::JobSettings>(
      "/jobs/settings", [](app::AppState& state, const app::Incoming&,
                           const job::JobSettings& body) { return save_settings(state, body); }));
  // The report is worked out from the registry's current list on each request; no totals are kept
  // here.
  r.push_back(app::get("/jobs/usage", [](app::AppState& state, const app::Incoming&) {
    return value_reply(long_job::usage_report(registry(state).list()));
  }));
  // Before the first successful save this answers with the defaults: normal length, both switches
  // off and an empty note.
  r.push_back(app::get("/jobs/answer-style", [](app::AppState& state, const app::Incoming&) {
    return value_reply(registry(state).services().answer_style->current().to_json());
  }));
  // The body replaces the whole style and is not merged into the stored one. Members left out take
  // their defaults, so sending only `answerPlainWords` as true also resets the length to normal
  // and clears the note.
  r.push_back(app::post_json<answer_style::AnswerStyle>(
      "/jobs/answer-style",
      [](app::AppState& state, const app::Incoming&, const answer_style::AnswerStyle& body) {
        return set_answer_style(state, body);
      }));
  return r;
}

}  // namespace agents::api
