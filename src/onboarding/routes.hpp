#pragma once
// The /onboarding/profile routes: read the introduction, answer it, skip it and plan its starter
// helpers. Each answers with the whole profile.

#include "app/route.hpp"

namespace onboarding {

// GET /onboarding/profile, POST /onboarding/profile/answer, /skip and /plan, in that order.
app::Routes routes();

}  // namespace onboarding
