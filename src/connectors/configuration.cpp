/*
 * Reads a connector configuration from JSON and checks its values. Reading settles only the shape;
 * `validate` tests the contents and stops at the first failure, and `Connectors::configure` calls
 * it before touching its state.
 */
#include "connectors/configuration.hpp"

#include "artifacts/artifact_summary.hpp"
#include "models/text.hpp"

namespace connectors {

namespace {

constexpr std::string_view kUserPrefix = "ostrel-";

// An empty key passes, since a configuration may carry tool servers alone.
bool key_is_clean(std::string_view key) {
  if (key.size() > 1'024) return false;
  for (unsigned char c : key) {
    if (c > 0x7E || c <= 0x20) return false;  // not ASCII, a control or white space
  }
  return true;
}

// Trimming serves only the blank test; the label itself is kept with its spaces, and they count
// toward the 40 characters.
bool label_is_clean(std::string_view label) {
  if (models::text::trim(label).empty() || models::text::char_count(label) > 40) return false;
  for (size_t i = 0; i < label.size();) {
    if (models::text::is_control(models::text::next_char(label, i))) return false;
  }
  return true;
}

}  // namespace

models::json::Read<ConnectorConfiguration> ConnectorConfiguration::from_json(
    const models::json::Value& v, const std::string& path) {
  return models::json::read_record<ConnectorConfiguration>(v, path);
}

models::Status ConnectorConfiguration::validate() const {
  const auto invalid = [] {
    return std::unexpected(models::AppError::bad_request(kInvalidConfiguration));
  };
  // The length test requires something after the 7-byte prefix, so "ostrel-" alone fails before
  // `canonical_id` is asked.
  if (userId.size() <= kUserPrefix.size() || !userId.starts_with(kUserPrefix) ||
      !artifacts::canonical_id(std::string_view(userId).substr(kUserPrefix.size())))
    return invalid();
  if (!key_is_clean(composioApiKey)) return invalid();
  if (mcpServers.size() > mcp::kMaxServers || accountLabels.size() > 64) return invalid();
  for (const auto& [id, label] : accountLabels) {
    if (!models::text::is_ascii_identifier(id, "_-", 1, 160) || !label_is_clean(label))
      return invalid();
  }
  for (const auto& server : mcpServers) TRY_STATUS(server.validate());
  return models::ok();
}

}  // namespace connectors
