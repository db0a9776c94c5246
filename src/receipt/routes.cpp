/*
 * Builds the table of /receipt routes that the app serves. Each handler that needs the ledger
 * takes it from the shared app state, calls the ledger or a view function, and wraps the result as
 * an answer. The lookups for agent tasks and segment steps are optional parts of that state, so
 * the helpers here supply a stand-by result when they are not set. The status and job routes share
 * one set of estimates, made from the current month and the configured models.
 */
#include "receipt/routes.hpp"

#include "receipt/ledger.hpp"
#include "receipt/requests.hpp"
#include "receipt/views.hpp"

namespace receipt::api {

namespace {

using app::answer;
using models::json::Sorted;

// Dereferences without a test, so the state must hold a ledger before any of these handlers runs.
Ledger& ledger_of(const app::AppState& state) {
  return *state.ledger;
}

std::optional<models::AgentTask> task_of(const app::AppState& state, std::string_view id) {
  // Both the lookup holder and the function inside it may be unset, and calling an empty function
  // would fail. Either case reads as no task.
  if (!state.agent_lookups || !state.agent_lookups->task) return std::nullopt;
  return state.agent_lookups->task(id);
}

uint32_t segment_steps(const app::AppState& state) {
  // The same two tests as in task_of, but here the estimates still need a number, so the default
  // step count stands in.
  if (!state.agent_lookups || !state.agent_lookups->segment_steps) return kDefaultSegmentSteps;
  return state.agent_lookups->segment_steps();
}

}  // namespace

Estimates state_estimates(const app::AppState& state) {
  const uint32_t steps = segment_steps(state);
  return estimates(ledger_of(state).current_month(), state.models.agent, state.models.deep,
                   state.realtime_model, steps);
}

app::Routes routes() {
  app::Routes r;

  r.push_back(app::get("/receipt/status", [](app::AppState& state, const app::Incoming&) {
    const Status status = ledger_of(state).status(models::now_ms());
    // The lambda has no declared return type, so the Result is spelled out to make it the type
    // that is deduced.
    return models::Result<http::Response>(answer(status_view(status, state_estimates(state))));
  }));

  r.push_back(app::get_query<MonthQuery>(
      "/receipt/month", [](app::AppState& state, const app::Incoming&, const MonthQuery& q) {
        return answer(month_view(ledger_of(state), q));
      }));

  r.push_back(app::get_query<DayQuery>(
      "/receipt/day", [](app::AppState& state, const app::Incoming&, const DayQuery& q) {
        return answer(day_view(ledger_of(state), q));
      }));

  r.push_back(app::get("/receipt/export", [](app::AppState& state, const app::Incoming&) {
    return models::Result<http::Response>(
        answer(export_document(ledger_of(state), models::now_ms())));
  }));

  // Whatever body comes with it is not looked at.
  r.push_back(
      app::Route{"POST", "/receipt/forget", app::BodyKind::none,
                 [](app::AppState& state, const app::Incoming&) -> models::Result<http::Response> {
                   // Returns the error at once when forgetting fails, so the answer below is sent
                   // only after success.
                   TRY_STATUS(ledger_of(state).forget(models::now_ms()));
                   Sorted o = Sorted::object();
                   o["forgotten"] = true;
                   return answer(o);
                 }});

  r.push_back(app::get("/receipt/settings", [](app::AppState& state, const app::Incoming&) {
    return models::Result<http::Response>(answer(settings_value(ledger_of(state).settings())));
  }));

  r.push_back(app::post_json<SettingsUpdate>(
      "/receipt/settings",
      [](app::AppState& state, const app::Incoming&,
         SettingsUpdate u) -> models::Result<http::Response> {
        Ledger& ledger = ledger_of(state);
        // The two optional amounts have the same type, so swapping them would still compile. The
        // order is budget, job cap, pause flag, which differs from the order in the JSON record.
        TRY_STATUS(
            ledger.update_settings(u.monthly_budget_cents, u.job_cap_cents, u.pause_at_budget));
        // Read again after the update, so the answer shows what the ledger now holds and not an
        // echo of the request.
        return answer(settings_value(ledger.settings()));
      }));

  r.push_back(app::post_json<TopUp>(
      "/receipt/top-up",
      [](app::AppState& state, const app::Incoming&, TopUp t) -> models::Result<http::Response> {
        Ledger& ledger = ledger_of(state);
        TRY_STATUS(ledger.top_up(t.cents, models::now_ms()));
        return answer(settings_value(ledger.settings()));
      }));

  r.push_back(app::post_json<VoiceUsage>(
      "/receipt/voice", [](app::AppState& state, const app::Incoming&, VoiceUsage v) {
        return answer(record_voice(ledger_of(state), v, state.realtime_model));
      }));

  r.push_back(app::post_json<Allowance>(
      "/receipt/allowance", [](app::AppState& state, const app::Incoming&, Allowance a) {
        return answer(report_allowance(ledger_of(state), a, models::now_ms()));
      }));

  r.push_back(app::get(
      "/receipt/jobs/{id}",
      [](app::AppState& state, const app::Incoming& incoming) -> models::Result<http::Response> {
        const std::string_view id = incoming.param("id");
        // The id is tested before the task lookup and the view use it, so a malformed one ends as
        // a bad request. The declared return type lets this error and the normal answer leave the
        // same lambda.
        if (!is_job_id(id)) return std::unexpected(models::AppError::bad_request(kBadJobId));
        const auto task = task_of(state, id);
        const Estimates e = state_estimates(state);
        return answer(job_view(ledger_of(state), id, task, e, models::now_ms()));
      }));

  r.push_back(app::post_json<JobCap>(
      "/receipt/jobs/{id}/cap",
      [](app::AppState& state, const app::Incoming& incoming, JobCap cap) {
        // The id is passed on as it came, so this handler relies on set_job_cap to judge it.
        return answer(set_job_cap(ledger_of(state), incoming.param("id"), cap));
      }));

  // Takes nothing from the app state, since the view is made without the ledger.
  r.push_back(app::get("/receipt/prices", [](app::AppState&, const app::Incoming&) {
    return models::Result<http::Response>(answer(prices_view()));
  }));

  return r;
}

}  // namespace receipt::api
