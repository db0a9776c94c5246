#pragma once
// POST /desktop/snap: which control of another app lies at, or near, a screen point.

#include "app/route.hpp"
#include "desktop/snap/snap_request.hpp"

namespace desktop::snap {

// 400 "Invalid pointing target." for a point that is not finite or lies beyond 100,000 points, or
// a target over 160 characters; else 200 with {diagnostics, snapped}.
models::Result<http::Response> snap(app::AppState& state, const app::Incoming& incoming,
                                    SnapRequest request);

// POST /desktop/snap, one of the root routes.
app::Route route();

}  // namespace desktop::snap
