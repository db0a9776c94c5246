#include "main/model_client.hpp"

#include "models/text.hpp"

namespace main_entry {

models::Result<provider::OpenAi> model_client(std::string_view api_key,
                                              const std::optional<cloud::HostedStartup>& hosted,
                                              std::string direct_base_url) {
  if (hosted && models::text::is_blank(api_key)) {
    provider::OpenAi client = TRY(provider::OpenAi::hosted_relay(hosted->baseUrl, hosted->token));
    client.hosted_state()->sign_in_notice = true;
    return client;
  }
  return provider::OpenAi::with_base_url(std::string(api_key), std::move(direct_base_url));
}

}  // namespace main_entry
