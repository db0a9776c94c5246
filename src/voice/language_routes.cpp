/*
 * Serves the process's reply languages through two routes on one path, which share one reply
 * builder. A POST body is decoded into ReplyLanguages, then checked and stored by set_preferred,
 * and a refusal there ends the request before a reply is built.
 */
#include "voice/language_routes.hpp"

#include "voice/preferred_languages.hpp"

namespace voice::language {

namespace {

http::Response choice(const PreferredLanguages& languages) {
  models::json::Sorted out = models::json::Sorted::object();
  out["languages"] = languages.preferred();
  return app::answer(out);
}

}  // namespace

app::Routes routes() {
  return {
      // A copy under a lock that is only ever held to copy: it never blocks.
      app::quick_get(
          "/voice/languages",
          [](const app::AppState& state, const app::Incoming&) -> models::Result<http::Response> {
            return choice(*state.reply_languages);
          }),
      app::post_json<ReplyLanguages>(
          "/voice/languages",
          [](app::AppState& state, const app::Incoming&,
             ReplyLanguages body) -> models::Result<http::Response> {
            TRY_STATUS(state.reply_languages->set_preferred(std::move(body.languages)));
            // Read back from the store, since the body's list was moved away; a POST running at
            // the same time may already have replaced the choice.
            return choice(*state.reply_languages);
          }),
  };
}

}  // namespace voice::language
