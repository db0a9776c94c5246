/*
 * Builds the route table for helpers and their interviews. A handler takes the path parameter and
 * the typed body, calls the service or an interview function, and turns the result into a
 * response. Creating a helper from a brief is the one longer path: the brief is checked, the model
 * is asked for the opening texts, and the finished helper is stored. Nothing is kept here between
 * requests; the state passed to each handler holds the service.
 */
#include "helpers/routes.hpp"

#include <utility>

#include "app/root_records.hpp"
#include "helpers/helpers.hpp"
#include "helpers/interviews.hpp"
#include "helpers/setup_call.hpp"
#include "storage/history_store.hpp"

namespace helpers {

namespace {

namespace json = models::json;
using Reply = models::Result<http::Response>;

// Dereferences without a check, so state.helpers must be set before a request reaches these
// handlers.
const Helpers& service(const app::AppState& state) {
  return *state.helpers;
}

// Shared ending of the handlers whose call can fail. An error is moved out and passed on unchanged
// for the caller to answer; a record becomes a 200 with its JSON. R needs a to_json that
// json::dump accepts.
template <class R>
Reply record_reply(models::Result<R> record) {
  if (!record) return std::unexpected(std::move(record).error());
  return http::Response::json(200, json::dump(record->to_json()));
}

// Every stored helper, archived ones too; built as a dynamic value, so each helper's keys come
// out in byte order.
Reply list(const app::AppState& state) {
  json::Sorted helpers = json::Sorted::array();
  for (const Helper& helper : service(state).history()->helpers())
    helpers.push_back(json::Sorted(helper.to_json()));
  return app::answer(json::Sorted{{"helpers", std::move(helpers)}});
}

// A helper from a brief without an interview: its name, role and description always the
// request's, its introduction the model's.
models::Result<Helper> create(const app::AppState& state, const NewHelper& brief) {
  // Comes first so that a bad brief is refused before the model call and before anything is
  // stored.
  TRY_STATUS(brief.validate());
  const json::Sorted input{
      {"name", brief.name}, {"role", brief.role}, {"description", brief.description}};
  // Only the welcome messages and starter prompts of the decision are used below, which is why the
  // model cannot change the name, role or description.
  Decision decision = TRY(setup_decision(service(state), input, kCreationInstructions));
  Helper helper = TRY(Helper::from_brief(brief, std::move(decision.welcome_messages),
                                         std::move(decision.starter_prompts)));
  // The helper is returned only once it is stored, so a failed write reaches the client as an
  // error and not as a helper that does not exist.
  TRY_STATUS(service(state).history()->add_helper(helper));
  return helper;
}

// The POST routes name their body type in post_json, so their handlers receive a record instead of
// raw JSON.
app::Routes helper_routes() {
  app::Routes r;
  r.push_back(
      app::get("/helpers", [](app::AppState& state, const app::Incoming&) { return list(state); }));
  r.push_back(app::post_json<NewHelper>(
      "/helpers", [](app::AppState& state, const app::Incoming&, const NewHelper& brief) {
        return record_reply(create(state, brief));
      }));
  r.push_back(
      app::get("/helpers/{id}/memory", [](app::AppState& state, const app::Incoming& incoming) {
        // The lookup's value goes straight to app::answer, without the error branch that
        // record_reply adds for the other memory route.
        return app::answer(service(state).memory_excluding(incoming.param("id")));
      }));
  r.push_back(app::post_json<UpdateMemory>(
      "/helpers/{id}/memory",
      [](app::AppState& state, const app::Incoming& incoming, const UpdateMemory& body) {
        return record_reply(service(state).update_memory(incoming.param("id"), body));
      }));
  r.push_back(app::post_json<UpdateHelper>(
      "/helpers/{id}/update",
      [](app::AppState& state, const app::Incoming& incoming, const UpdateHelper& body) {
        return record_reply(service(state).update(incoming.param("id"), body));
      }));
  r.push_back(app::post_json<ArchiveHelper>(
      "/helpers/{id}/archive",
      [](app::AppState& state, const app::Incoming& incoming, const ArchiveHelper& body) {
        // Archiving and restoring share this route; the body's archived flag picks the direction,
        // and its revision goes along with it.
        return record_reply(
            service(state).archive(incoming.param("id"), body.revision, body.archived));
      }));
  return r;
}

// Starting, answering and listing go to the interview functions, while reading one and cancelling
// go directly to the service.
app::Routes interview_routes() {
  app::Routes r;
  r.push_back(app::get("/helpers/interviews", [](app::AppState& state, const app::Incoming&) {
    return http::Response::json(200, json::dump(list_interviews(service(state))));
  }));
  // Starting an interview takes no input, so the body type is the empty request and the handler
  // leaves it unnamed.
  r.push_back(app::post_json<app::EmptyRequest>(
      "/helpers/interviews", [](app::AppState& state, const app::Incoming&, app::EmptyRequest) {
        return record_reply(start_interview(service(state)));
      }));
  r.push_back(
      app::get("/helpers/interviews/{id}", [](app::AppState& state, const app::Incoming& incoming) {
        return record_reply(service(state).interview(incoming.param("id")));
      }));
  r.push_back(app::post_json<InterviewAnswer>(
      "/helpers/interviews/{id}/answer",
      [](app::AppState& state, const app::Incoming& incoming, const InterviewAnswer& body) {
        return record_reply(answer_interview(service(state), incoming.param("id"), body));
      }));
  r.push_back(app::post_json<InterviewRevision>(
      "/helpers/interviews/{id}/cancel",
      [](app::AppState& state, const app::Incoming& incoming, const InterviewRevision& body) {
        return record_reply(service(state).cancel_interview(incoming.param("id"), body.revision));
      }));
  return r;
}

}  // namespace

app::Routes routes() {
  app::Routes r = helper_routes();
  // The temporary list lives until the loop ends, so its routes can be moved out one by one.
  // Appending them keeps the helper routes first.
  for (auto& route : interview_routes()) r.push_back(std::move(route));
  return r;
}

}  // namespace helpers
