#pragma once
// The routes of the connected tools: POST /connectors/configure, GET /connectors/catalog,
// GET /connectors/accounts, POST /connectors/{slug}/connect, POST
// /connectors/accounts/{id}/refresh and /disconnect, GET /connectors/mcp and POST
// /connectors/mcp/{id}/probe. They read the holder from the state's `connectors`.

#include <optional>
#include <string_view>

#include "app/route.hpp"

namespace connectors::api {

inline constexpr std::string_view kBadApp = "Invalid connected app.";

app::Routes routes();

// Whether a connection link may send the user to that host: the service's own two.
bool is_service_host(std::optional<std::string_view> host);

}  // namespace connectors::api
