#pragma once
// POST /dictation/learn/check, /dictation/learn/accept and /dictation/learn/decline: offering the
// user's correction of the last direct insertion as a word or a fix, storing one, or never
// offering a text again.

#include <vector>

#include "dictation/dictation.hpp"
#include "dictation/learn/learn.hpp"
#include "dictation/lexicon/lexicon.hpp"
#include "dictation/requests.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace dictation::routes {

// {"suggestions": [...]} for the field the last direct insertion went into: nothing while
// learning is off or Private mode is on (the watch is then ended), when the field cannot be read
// again, or when every proposal is already known or suppressed; at most as many as may still be
// learned today. Never fails.
models::json::Sorted learn_check(Dictation& service);

// The stored word or fix (`Dictation::accept_learned`).
models::Result<models::json::Sorted> learn_accept(Dictation& service,
                                                  const learn::Suggestion& suggestion);

// {"ok": true} once the text is on the suppressed list; the store's refusal otherwise.
models::Result<models::json::Sorted> learn_decline(Dictation& service, const SuppressText& request);

}  // namespace dictation::routes
