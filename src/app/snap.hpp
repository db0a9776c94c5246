#pragma once
// POST /desktop/snap: which control of another app lies at, or near, a screen point.

#include "app/root_records.hpp"
#include "app/route.hpp"

namespace app {

// 400 "Invalid pointing target." for a point that is not finite or lies beyond 100,000 points, or
// a target over 160 characters; else 200 with {diagnostics, snapped}.
models::Result<http::Response> snap(AppState& state, const Call& call, SnapRequest request);

}  // namespace app
