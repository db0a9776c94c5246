#pragma once
// The /dictation routes of the local API, over the dictation service of the application state.

#include "app/route.hpp"

namespace dictation::routes {

app::Routes routes();

}  // namespace dictation::routes
