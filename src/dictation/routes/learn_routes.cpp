/*
 * Rereads the field of the last insertion, turns the difference into suggestions and filters them
 * through the lexicon. A declined text goes onto the lexicon's suppressed list, which the same
 * filter consults at later checks.
 */
#include "dictation/routes/learn_routes.hpp"

#include <algorithm>

#include "dictation/routes/lexicon_routes.hpp"

namespace dictation::routes {

namespace {

namespace json = models::json;

json::Sorted reply(const std::vector<learn::Suggestion>& suggestions) {
  json::Sorted list = json::Sorted::array();
  for (const learn::Suggestion& s : suggestions) list.push_back(learn::view(s));
  return json::Sorted{{"suggestions", std::move(list)}};
}

}  // namespace

json::Sorted learn_check(Dictation& service) {
  const prefs::Preferences preferences = service.prefs().get();
  if (!preferences.learn || preferences.private_mode) {
    service.targets().end_watch();
    return reply({});
  }
  // Without a reread, or with no suggestion left after filtering, this function leaves the watch
  // running, so a later check can try again.
  const std::optional<target::Reread> reread = service.targets().reread();
  if (!reread) return reply({});
  std::vector<learn::Suggestion> suggestions =
      drop_known(learn::suggest(reread->first, reread->second), service.lexicon().get());
  if (suggestions.empty()) return reply({});
  // This insertion has been offered; the next check waits for the next one.
  service.targets().end_watch();
  const size_t remaining = service.learn_remaining();
  // With three suggestions and one remaining, only the first is kept. With none remaining the
  // reply is empty, although the watch has already ended.
  if (suggestions.size() > remaining) suggestions.resize(remaining);
  return reply(suggestions);
}

models::Result<json::Sorted> learn_accept(Dictation& service, const learn::Suggestion& suggestion) {
  return service.accept_learned(suggestion);
}

models::Result<json::Sorted> learn_decline(Dictation& service, const SuppressText& request) {
  TRY_STATUS(service.lexicon().suppress(request.text));
  return json::Sorted{{"ok", true}};
}

}  // namespace dictation::routes
