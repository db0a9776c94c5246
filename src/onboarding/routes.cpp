/*
 * Connects the onboarding HTTP routes to the onboarding service held in the app state. The read
 * route takes the profile from the current history, and the others pass the body's revision to the
 * service, whose result goes through profile_reply().
 */
#include "onboarding/routes.hpp"

#include <utility>

#include "helpers/records/requests.hpp"
#include "onboarding/onboarding.hpp"
#include "storage/history_store.hpp"

namespace onboarding {

namespace {

using Reply = models::Result<http::Response>;

// Requires state.onboarding to be set before a request arrives, since it is dereferenced without a
// check.
const Onboarding& service(const app::AppState& state) {
  return *state.onboarding;
}

// An error is moved on unchanged, so the service decides what kind of failure the client sees. A
// profile becomes a 200 with its full JSON.
Reply profile_reply(models::Result<OnboardingProfile> profile) {
  if (!profile) return std::unexpected(std::move(profile).error());
  return http::Response::json(200, models::json::dump(profile->to_json()));
}

}  // namespace

app::Routes routes() {
  app::Routes r;
  r.push_back(app::get("/onboarding/profile", [](app::AppState& state, const app::Incoming&) {
    return profile_reply(service(state).setup().history()->onboarding());
  }));
  r.push_back(app::post_json<helpers::InterviewAnswer>(
      "/onboarding/profile/answer",
      [](app::AppState& state, const app::Incoming&, const helpers::InterviewAnswer& body) {
        return profile_reply(service(state).answer(body.revision, body.answer));
      }));
  r.push_back(app::post_json<helpers::InterviewRevision>(
      "/onboarding/profile/skip",
      [](app::AppState& state, const app::Incoming&, const helpers::InterviewRevision& body) {
        return profile_reply(service(state).skip(body.revision));
      }));
  r.push_back(app::post_json<helpers::InterviewRevision>(
      "/onboarding/profile/plan",
      [](app::AppState& state, const app::Incoming&, const helpers::InterviewRevision& body) {
        return profile_reply(service(state).plan(body.revision));
      }));
  return r;
}

}  // namespace onboarding
