#pragma once
// The start-up's one choice of model client: the relay when the Mac is signed in to Tarvik and
// has no key of its own, the OpenAI API otherwise.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/hosted_startup.hpp"
#include "models/app_error.hpp"
#include "provider/openai.hpp"

namespace main_entry {

// A hosted record with a blank key builds the relay client, with its sign-in notice switched
// on; otherwise the direct client with the key and `direct_base_url`. An own key always wins.
// Either one meters its calls into `ledger`.
models::Result<provider::OpenAi> model_client(
    std::string_view api_key, const std::optional<cloud::HostedStartup>& hosted,
    std::shared_ptr<receipt::Ledger> ledger,
    std::string direct_base_url = std::string(provider::kOpenAiBaseUrl));

}  // namespace main_entry
