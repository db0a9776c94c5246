/*
 * Answers the watch requests by passing them to the PingMe object held in the app state. Each
 * handler first makes sure that object exists, then checks ids where it takes them, calls PingMe
 * or its registry, and wraps the result in a JSON response. Failures travel back as an AppError in
 * the Reply, and the table at the end binds each handler to its path and body type.
 */
#include "ping_me/routes.hpp"

#include "models/text.hpp"
#include "ping_me/ping_me.hpp"
#include "provider/openai.hpp"
#include "receipt/row.hpp"

namespace ping_me {

namespace json = models::json;

// The from_json functions are defined here and not beside their structs; each leaves the work to
// read_record, which is given the type whose fields function describes the body.
json::Read<Point> Point::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Point>(v, path);
}
json::Read<StartRequest> StartRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<StartRequest>(v, path);
}
json::Read<StopRequest> StopRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<StopRequest>(v, path);
}
json::Read<ForgetRequest> ForgetRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<ForgetRequest>(v, path);
}

namespace {

using Reply = models::Result<http::Response>;

bool id_ok(std::string_view id) {
  return id.size() <= 100 && models::text::is_ascii_identifier(id, "-_", 0, 100);
}

// A state without the watches (a test's, say) serves none.
models::Status present(const app::AppState& state) {
  if (!state.ping_me)
    return std::unexpected(models::AppError::unavailable("Screen watches are not available."));
  return {};
}

http::Response ordered(const json::Value& v) {
  return http::Response::json(200, json::dump(v));
}

Reply list(app::AppState& state, const app::Incoming&) {
  // This has to come before state.ping_me is dereferenced, because the line after it makes no
  // check of its own.
  TRY_STATUS(present(state));
  PingMe& watches = *state.ping_me;
  json::Value all = json::Value::array();
  // The registry hands out copies and releases its lock before returning, so the JSON is built
  // without holding up the watch threads.
  for (const Watch& w : watches.registry().list(watches.now())) all.push_back(w.to_json());
  json::Value out = json::Value::object();
  out["watches"] = std::move(all);
  out["limits"] = limits();
  return ordered(out);
}

Reply start(app::AppState& state, const app::Incoming&, const StartRequest& request) {
  TRY_STATUS(present(state));
  // Stays null when the state has no provider, so start must be ready for a watch without a judge.
  std::shared_ptr<Judge> judge;
  if (state.provider)
    judge = std::make_shared<ProviderJudge>(std::make_shared<const provider::OpenAi>(
                                                state.provider->for_trigger(receipt::Trigger::app)),
                                            state.models.chat);
  // An error returned by start is passed on by TRY as it is; an exception thrown by it becomes an
  // unavailable error, so it doesn't leave the handler.
  try {
    auto watch = TRY(state.ping_me->start(request, std::move(judge)));
    return ordered(watch.to_json());
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kStartStopped));
  }
}

Reply stop(app::AppState& state, const app::Incoming&, const StopRequest& request) {
  TRY_STATUS(present(state));
  // An absent id is valid and means all watches, so only an id that was sent is checked.
  if (request.id && !id_ok(*request.id))
    return std::unexpected(models::AppError::bad_request(kInvalidWatch));
  PingMe& watches = *state.ping_me;
  // An id that matches no active watch gives 0, and the reply is still a 200.
  const size_t n = watches.registry().stop(request.id, watches.now());
  json::Value out = json::Value::object();
  out["stopped"] = n;
  return ordered(out);
}

Reply forget(app::AppState& state, const app::Incoming&, const ForgetRequest& request) {
  TRY_STATUS(present(state));
  if (!id_ok(request.id)) return std::unexpected(models::AppError::bad_request(kInvalidWatch));
  json::Value out = json::Value::object();
  // False covers both an unknown id and a watch that is still active; neither is reported as an
  // error.
  out["forgotten"] = state.ping_me->registry().forget(request.id);
  return ordered(out);
}

}  // namespace

app::Routes routes() {
  return {
      app::get("/ping-me", list),
      app::post_json<StartRequest>("/ping-me/start", start),
      app::post_json<StopRequest>("/ping-me/stop", stop),
      app::post_json<ForgetRequest>("/ping-me/forget", forget),
  };
}

}  // namespace ping_me
