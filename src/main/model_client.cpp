#include "main/model_client.hpp"

#include "models/text.hpp"

namespace main_entry {

models::Result<provider::OpenAi> model_client(std::string_view api_key,
                                              const std::optional<cloud::HostedStartup>& hosted,
                                              std::shared_ptr<receipt::Ledger> ledger,
                                              std::string direct_base_url) {
  if (hosted && models::text::is_blank(api_key)) {
    provider::OpenAi client =
        TRY(provider::OpenAi::hosted_relay(hosted->baseUrl, hosted->token, std::move(ledger)));
    client.hosted_state()->sign_in_notice = true;
    return client;
  }
  return provider::OpenAi::with_base_url(std::string(api_key), std::move(direct_base_url),
                                         std::move(ledger));
}

}  // namespace main_entry
