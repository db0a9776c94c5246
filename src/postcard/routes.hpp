#pragma once
// POST /postcards/identify, /postcards/resolve and /postcards/phrase, in that order.

#include "app/route.hpp"

namespace postcard {

inline constexpr std::string_view kBadClick = "Invalid click position.";
inline constexpr std::string_view kIdentifyStopped =
    "Reading the clicked control stopped. Try again.";
inline constexpr std::string_view kResolveStopped = "Looking for the control stopped. Try again.";

app::Routes routes();

}  // namespace postcard
