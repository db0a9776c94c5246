/*
 * Answers the /receipt calls from one cost ledger. `routes` puts the agent lookups and a pointer
 * to the ledger into one shared constant context, and the handlers that need it capture that
 * shared pointer, so the ledger must outlive the returned routes. Query strings and JSON bodies
 * reach the handlers as typed values, the ledger or a view function does the work, and `answer`
 * turns the view into a 200 response. Failures travel back as the error side of `models::Result`.
 */
#include "receipt/api/routes.hpp"

#include <memory>

#include "receipt/api/requests.hpp"
#include "receipt/api/views.hpp"

namespace receipt::api {

namespace {

using models::json::Sorted;

http::Response answer(const Sorted& view) {
  return http::Response::json(200, models::json::dump(view));
}

// Passes an error on as it came and wraps only a real view, so a handler can hand over a view that
// may have failed without testing it first.
models::Result<http::Response> answer(models::Result<Sorted> view) {
  if (!view) return std::unexpected(std::move(view).error());
  return answer(*view);
}

// The ledger is borrowed, not owned. The context is constant once built, so the handlers share it
// without a lock of its own.
struct Context {
  AgentLookups agents;
  Ledger* ledger;
};

using Shared = std::shared_ptr<const Context>;

// A route whose query string is read as `Query` before the handler runs.
template <class Query, class F>
app::Route get_with_query(std::string pattern, F handler) {
  // A query that cannot be read ends the call with its own error, so `handler` runs only with a
  // complete `Query`.
  return app::get(
      std::move(pattern),
      [handler = std::move(handler)](app::AppState& state,
                                     const app::Call& call) -> models::Result<http::Response> {
        auto query = read_query<Query>(call.request);
        if (!query) return std::move(query).error();
        return handler(state, *query);
      });
}

// The view points into the parameters of `call`, so it must not be kept after the call ends. A
// pattern without an id gives an empty view.
std::string_view path_id(const app::Call& call) {
  const std::string* id = call.params.find("id");
  return id ? std::string_view(*id) : std::string_view{};
}

// Calling an empty `std::function` throws, so a lookup that was not supplied is answered here as
// no task.
std::optional<models::AgentTask> task_of(const AgentLookups& agents, std::string_view id) {
  if (!agents.task) return std::nullopt;
  return agents.task(id);
}

}  // namespace

// The step count is asked for on each call rather than kept. Without a lookup it is 40, the
// default.
Estimates state_estimates(const app::AppState& state, Ledger& ledger, const AgentLookups& agents) {
  const uint32_t steps = agents.segment_steps ? agents.segment_steps() : kDefaultSegmentSteps;
  return estimates(ledger.current_month(), state.models.agent, state.models.deep,
                   state.realtime_model, steps);
}

app::Routes routes(AgentLookups agents, Ledger& ledger) {
  const Shared c = std::make_shared<const Context>(Context{std::move(agents), &ledger});
  app::Routes r;

  // Naming the result type makes the lambda return a `Result`, although this view cannot fail.
  r.push_back(app::get("/receipt/status", [c](app::AppState& state, const app::Call&) {
    const Status status = c->ledger->status(models::now_ms());
    return models::Result<http::Response>(
        answer(status_view(status, state_estimates(state, *c->ledger, c->agents))));
  }));

  r.push_back(get_with_query<MonthQuery>(
      "/receipt/month",
      [c](app::AppState&, const MonthQuery& q) { return answer(month_view(*c->ledger, q)); }));

  r.push_back(get_with_query<DayQuery>("/receipt/day", [c](app::AppState&, const DayQuery& q) {
    return answer(day_view(*c->ledger, q));
  }));

  r.push_back(app::get("/receipt/export", [c](app::AppState&, const app::Call&) {
    return models::Result<http::Response>(answer(export_document(*c->ledger, models::now_ms())));
  }));

  // Whatever body comes with it is not looked at.
  r.push_back(app::Route{"POST", "/receipt/forget", app::BodyKind::none,
                         [c](app::AppState&, const app::Call&) -> models::Result<http::Response> {
                           TRY_STATUS(c->ledger->forget(models::now_ms()));
                           Sorted o = Sorted::object();
                           o["forgotten"] = true;
                           return answer(o);
                         }});

  r.push_back(app::get("/receipt/settings", [c](app::AppState&, const app::Call&) {
    return models::Result<http::Response>(answer(settings_value(c->ledger->settings())));
  }));

  r.push_back(app::post_json<SettingsUpdate>(
      "/receipt/settings",
      [c](app::AppState&, const app::Call&, SettingsUpdate u) -> models::Result<http::Response> {
        // The ledger replaces all three values together: an empty budget or cap removes the stored
        // one, it does not mean "leave as is".
        TRY_STATUS(
            c->ledger->update_settings(u.monthly_budget_cents, u.job_cap_cents, u.pause_at_budget));
        // Read back under a new lock, so the answer shows the settings in force now, including a
        // change another call made in between.
        return answer(settings_value(c->ledger->settings()));
      }));

  r.push_back(app::post_json<TopUp>(
      "/receipt/top-up",
      [c](app::AppState&, const app::Call&, TopUp t) -> models::Result<http::Response> {
        // The amount is added to what the month already has, so sending the same body twice adds
        // it twice, up to the month's limit.
        TRY_STATUS(c->ledger->top_up(t.cents, models::now_ms()));
        return answer(settings_value(c->ledger->settings()));
      }));

  r.push_back(app::post_json<VoiceUsage>(
      "/receipt/voice", [c](app::AppState& state, const app::Call&, VoiceUsage v) {
        return answer(record_voice(*c->ledger, v, state.realtime_model));
      }));

  r.push_back(app::post_json<Allowance>(
      "/receipt/allowance", [c](app::AppState&, const app::Call&, Allowance a) {
        return answer(report_allowance(*c->ledger, a, models::now_ms()));
      }));

  r.push_back(
      app::get("/receipt/jobs/{id}",
               [c](app::AppState& state, const app::Call& call) -> models::Result<http::Response> {
                 const std::string_view id = path_id(call);
                 // Tested before the lookups, so a malformed id reaches neither the agent side nor
                 // the ledger.
                 if (!is_job_id(id))
                   return std::unexpected(models::AppError::bad_request(kBadJobId));
                 const auto task = task_of(c->agents, id);
                 const Estimates e = state_estimates(state, *c->ledger, c->agents);
                 return answer(job_view(*c->ledger, id, task, e, models::now_ms()));
               }));

  r.push_back(app::post_json<JobCap>("/receipt/jobs/{id}/cap",
                                     [c](app::AppState&, const app::Call& call, JobCap cap) {
                                       return answer(set_job_cap(*c->ledger, path_id(call), cap));
                                     }));

  r.push_back(app::get("/receipt/prices", [](app::AppState&, const app::Call&) {
    return models::Result<http::Response>(answer(prices_view()));
  }));

  return r;
}

}  // namespace receipt::api
