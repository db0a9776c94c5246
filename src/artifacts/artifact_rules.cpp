/*
 * Checks file content and the whole index against fixed limits, and builds the error values shared
 * by the file code. The index check makes one pass, adding up usage per helper and overall, and
 * stops at the first failure. Nothing is changed or stored.
 */
#include "artifacts/artifact_rules.hpp"

#include <unordered_map>
#include <unordered_set>

#include "artifacts/artifact_summary.hpp"
#include "models/text.hpp"

namespace artifacts {

namespace {

models::AppError bad(std::string_view message) {
  return models::AppError::bad_request(message);
}

}  // namespace

models::Status validate_content(std::string_view content) {
  auto refuse = [] {
    return std::unexpected(
        bad("Generated files must contain at most 1 MiB of UTF-8 text without binary control "
            "characters."));
  };
  // The size comes first, so oversized text is never scanned, and the encoding is checked before
  // the loop below decodes characters.
  if (content.size() > kMaxContentBytes || !models::text::is_valid_utf8(content)) return refuse();
  size_t i = 0;
  while (i < content.size()) {
    if (models::text::is_control_except_tab_and_line_breaks(models::text::next_char(content, i)))
      return refuse();
  }
  return {};
}

models::Status validate_index(const std::vector<ArtifactSummary>& index) {
  struct Usage {
    size_t files = 0;
    uint64_t bytes = 0;
  };
  // The views point into the index's own strings, which stay put for the length of this call.
  std::unordered_set<std::string_view> seen;
  std::unordered_map<std::string_view, Usage> per_helper;
  uint64_t total = 0;
  for (const ArtifactSummary& s : index) {
    TRY_STATUS(s.validate());
    if (!seen.insert(s.id).second)
      return std::unexpected(bad("Duplicate generated file identity."));
    Usage& u = per_helper[s.helper_id];
    // The file is counted before the comparison: the 32nd passes and the 33rd fails.
    u.files += 1;
    u.bytes += s.byte_length;
    if (u.files > kMaxFilesPerHelper || u.bytes > kMaxBytesPerHelper)
      return std::unexpected(
          bad("This helper's file workspace is full (32 files / 8 MiB). No new file was saved."));
    // Each length has passed validate(), so it is at most 1 MiB.
    total += s.byte_length;
  }
  // Four full helpers reach exactly 128 files and pass; one more file makes 129.
  if (index.size() > kMaxFilesTotal || total > kMaxBytesTotal)
    return std::unexpected(
        bad("The local file workspace is full (128 files / 32 MiB). No new file was saved."));
  return {};
}

models::AppError file_error() {
  return models::AppError::storage(
      "The generated file workspace could not be accessed safely. Check free disk space and the "
      "app's data directory. Existing records were preserved.");
}

models::AppError missing() {
  return models::AppError::not_found(
      "That generated file is not available in this helper's workspace.");
}

}  // namespace artifacts
