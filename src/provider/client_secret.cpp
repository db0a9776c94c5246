#include "provider/client_secret.hpp"

namespace provider {

using models::json::Sorted;
using models::json::Value;

models::Result<Sorted> sanitize_client_secret(Value answer, std::string_view realtime_model) {
  auto value = answer.is_object() ? answer.find("value") : answer.end();
  if (value == answer.end() || !value->is_string() || value->get_ref<const std::string&>().empty())
    return std::unexpected(
        models::AppError::unavailable("OpenAI did not return a Realtime client secret."));

  // A whole number as written: a fraction or an exponent reads as a floating-point number.
  auto expires = answer.find("expires_at");
  bool whole =
      expires != answer.end() && (expires->is_number_unsigned() ||
                                  (expires->is_number_integer() && expires->get<int64_t>() >= 0));
  if (!whole)
    return std::unexpected(
        models::AppError::unavailable("OpenAI did not return the Realtime secret expiration."));

  std::string model(realtime_model);
  if (auto session = answer.find("session"); session != answer.end() && session->is_object())
    if (auto m = session->find("model"); m != session->end() && m->is_string())
      model = m->get<std::string>();

  Sorted out = Sorted::object();
  out["expires_at"] = *expires;
  out["model"] = std::move(model);
  out["value"] = value->get<std::string>();
  return out;
}

}  // namespace provider
