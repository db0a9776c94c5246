#pragma once
// The one way to the connected-app service: `request` sends the project key in its header (never
// in the URL, a log or an error), reads a JSON reply of at most 2 MiB, meters the call, refuses a
// result computed under settings that changed meanwhile, and turns every failure into one fixed
// text. Beside it, the reader of the service's account objects and the fetch of one account.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connectors/connectors.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace connectors {

inline constexpr size_t kReplyBytes = 2'097'152;

inline constexpr std::string_view kInterrupted =
    "The connected-app request was interrupted. A request already sent may have gone through; "
    "check the app before trying again.";
inline constexpr std::string_view kRejected =
    "The connection service rejected authorization. Check the Composio project key or reconnect "
    "the account.";
inline constexpr std::string_view kGone =
    "The connected account or requested tool is no longer available.";
inline constexpr std::string_view kLimited =
    "The connected-app service limit was reached. No automatic retry was made.";
inline constexpr std::string_view kNotCompleted =
    "The connected-app service could not complete the request. No success was confirmed; do not "
    "repeat a write without checking its result.";
inline constexpr std::string_view kTooLarge =
    "The connected-app response exceeded the local size limit. No success was confirmed.";
inline constexpr std::string_view kOtherProfile =
    "This account does not belong to Ostrel's connection profile.";
inline constexpr std::string_view kBadAccountId = "Invalid connected account identity.";

using Query = std::vector<std::pair<std::string, std::string>>;

struct ServiceCall {
  std::string method;  // GET, POST or DELETE
  std::string path;    // appended to the base URL as it is
  Query query{};
  std::optional<models::json::Sorted> body{};
  // When it can be stopped, the call is dropped at once and fails with 409 "Task cancelled.".
  std::stop_token stop{};
};

models::Result<models::json::Value> request(Connectors& connectors, const Snapshot& snapshot,
                                            const ServiceCall& call);

// The member as a text of 1 to `limit` bytes without control characters, else `invalid()`.
models::Result<std::string> text(const models::json::Value& value, std::string_view name,
                                 size_t limit);
// 1 to 160 ASCII letters, digits, "_" and "-".
bool safe_id(std::string_view text);
// One service account object of that user.
models::Result<Account> account(const models::json::Value& value, std::string_view user_id);
// Fetches one account afresh and refreshes its cache entry.
models::Result<Account> load_account(Connectors& connectors, const Snapshot& snapshot,
                                     const std::string& account_id);

// The query pairs form-encoded, in order.
std::string form_encode(const Query& query);

}  // namespace connectors
