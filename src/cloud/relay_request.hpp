#pragma once
// What the relay is sent: a model request narrowed to what the relay offers, and the relay's own
// form of a realtime voice session.

#include <string_view>

#include "models/json.hpp"

namespace cloud {

// The model every hosted Responses request falls back to.
inline constexpr std::string_view kRelayDefaultModel = "gpt-5.6-terra";

// For "/responses" and an object body: a model the relay offers, only function and web-search
// tools (no tools at all when none remain), and only input items of kinds the relay accepts.
// Any other path or body is left as it is.
void prepare_body(std::string_view path, models::json::Sorted& body);

// The relay session made from an OpenAI realtime session request (null when absent).
models::json::Sorted relay_session(const models::json::Sorted& session);

}  // namespace cloud
