#pragma once
// The month summary the desktop app shows for one month of the ledger: totals, the four
// groupings, the last rows and the models whose prices are not checked.
//
// Views of the ledger are assembled JSON objects (keys in byte order); rows and totals keep their
// own keys and omissions.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "receipt/ledger.hpp"

namespace receipt::api {

// Carried by every view that shows money, so the user knows where the figures come from.
inline constexpr std::string_view kPriceNote =
    "Estimated from a local price table. Your OpenAI bill, or Tarvik's meter for Tarvik Pro, is "
    "the authority for money.";

// How many of the month's rows the summary shows, the last recorded first.
inline constexpr size_t kSummaryRows = 100;

// A record in its declared key order, as part of an assembled view.
models::json::Sorted assembled(const models::json::Value& value);

// The month summary of `month`; `months` and `current` are shown as given.
models::json::Sorted summary(const Month& month, const std::vector<std::string>& months,
                             bool current);

}  // namespace receipt::api
