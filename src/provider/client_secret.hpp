#pragma once
// What the desktop app gets of a realtime client secret (or a hosted voice ticket): the secret,
// when it expires and which model answers; nothing else of the service's answer.

#include <string_view>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace provider {

// {expires_at, model, value} from the answer, or 503 when the answer has no usable secret or
// expiry. The model is the answer's session model when that is text, else `realtime_model`.
models::Result<models::json::Sorted> sanitize_client_secret(models::json::Value answer,
                                                            std::string_view realtime_model);

}  // namespace provider
