/*
 * Decides whether a generated file's record is well formed and which media type its name gives. A
 * name passes the plain-name rules, then the reserved-name rule, then the extension table, and the
 * first failure is the one reported. Validating a record derives the type from the name again, so
 * a stored type cannot disagree with its name.
 */
#include "artifacts/artifact_summary.hpp"

#include <array>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace artifacts {

using models::AppError;
using models::json::Read;
using models::json::Value;

namespace {

// The same figure as kMaxContentBytes in the content rules; raising only one would let content
// pass whose record is then refused, or the reverse.
constexpr uint64_t kMaxByteLength = 1'048'576;
constexpr uint64_t kMaxCreatedAt = 9'007'199'254'740'991;  // 2^53 - 1

// Extensions are written in lower case without the dot, because media_type lowers the name's
// extension before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kMediaTypes{{
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"json", "application/json"},
    {"html", "text/html"},
    {"svg", "image/svg+xml"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > 240) return false;
  // A trimmed copy of a different length means the name began or ended with white space.
  if (models::text::trim(name).size() != name.size()) return false;
  // The leading-dot rule covers hidden names and also "." and "..".
  if (name.front() == '.' || name.back() == '.') return false;
  size_t i = 0;
  while (i < name.size()) {
    char32_t c = models::text::next_char(name, i);
    if (models::text::is_control(c) || c == '/' || c == ':' || c == '\\') return false;
  }
  return true;
}

// Windows reserves these device names whatever the case or extension. The stem ends at the first
// dot, so "con.tar.txt" gives "CON" and is refused; "com1.txt" is refused too, while "com10.txt"
// passes because its stem has five characters.
bool reserved_stem(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CLOCK$")
    return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

// Accepting a single spelling lets ids be compared as plain strings.
bool canonical_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return true;
}

models::Result<std::string> media_type(std::string_view name) {
  if (!plain_file_name(name))
    return std::unexpected(AppError::bad_request(
        "Choose a plain filename of at most 240 UTF-8 bytes without paths, hidden names or "
        "control characters."));
  if (reserved_stem(name))
    return std::unexpected(
        AppError::bad_request("That filename is reserved. Choose another name."));
  const auto wrong_extension = AppError::bad_request(
      "Generated files must use .txt, .md, .csv, .json, .html, .svg or (through write_spreadsheet) "
      ".xlsx.");
  // The last dot counts here: "notes.v2.MD" gives "md".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::unexpected(wrong_extension);
  std::string extension = models::text::to_lower_ascii(name.substr(dot + 1));
  for (const auto& [ext, type] : kMediaTypes)
    if (ext == extension) return std::string(type);
  return std::unexpected(wrong_extension);
}

Read<ArtifactSummary> ArtifactSummary::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<ArtifactSummary>(v, path);
}

Value ArtifactSummary::to_json() const {
  return models::json::write_record(*this);
}

models::Status ArtifactSummary::validate() const {
  const auto invalid = AppError::bad_request("The generated file record is invalid.");
  if (!canonical_id(id) || !canonical_id(helper_id) || !canonical_id(task_id) ||
      !canonical_id(turn_id))
    return std::unexpected(invalid);
  // The qualification is needed, as the member media_type hides the function of that name.
  auto type = TRY(artifacts::media_type(name));
  if (type != media_type) return std::unexpected(invalid);
  if (byte_length > kMaxByteLength) return std::unexpected(invalid);
  // Zero, the default of a record whose time was not filled in, is refused.
  if (created_at < 1 || created_at > kMaxCreatedAt) return std::unexpected(invalid);
  return {};
}

}  // namespace artifacts
