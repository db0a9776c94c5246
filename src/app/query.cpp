#include "app/query.hpp"

#include <string>

#include <boost/url/params_view.hpp>
#include <boost/url/parse_query.hpp>

#include "models/text.hpp"

namespace app {

models::json::Read<models::json::Value> query_object(std::string_view query) {
  models::json::Value object = models::json::Value::object();
  if (query.empty()) return object;
  const auto invalid = [] { return models::json::shape_error("", "invalid query string"); };
  // Boost.URL 1.81 rebuilds the query it parses from its first character alone (with strlen),
  // so it is handed a copy that ends where the query ends; the parser refuses a NUL byte, so the
  // copy's own end is the only one it can find.
  const std::string copy(query);
  const boost::urls::string_view text(copy.c_str(), copy.size());
  if (!boost::urls::parse_query(text)) return std::unexpected(invalid());
  try {
    const boost::urls::params_view params(text, boost::urls::encoding_opts(true));
    for (const boost::urls::param& p : params) {
      // Empty pieces between separators ("a=1&&b=2") carry nothing.
      if (p.key.empty() && !p.has_value) continue;
      if (!models::text::is_valid_utf8(p.key) || !models::text::is_valid_utf8(p.value))
        return std::unexpected(models::json::shape_error("", "invalid UTF-8 in the query string"));
      if (object.contains(p.key))
        return std::unexpected(models::json::shape_error("", "duplicate field `" + p.key + "`"));
      object[p.key] = p.value;
    }
  } catch (const std::exception&) {
    return std::unexpected(invalid());
  }
  return object;
}

http::Response query_refusal(const models::json::Error& error) {
  return http::Response::text(400, "Failed to deserialize query string: " + error.text());
}

}  // namespace app
