/*
 * Checks and stores the names of apps that are not to be read, and decides whether an app carries
 * a given name. set validates everything before it takes the lock, so a bad name leaves the old
 * list in place and readers wait only for the swap.
 */
#include "look/never_show.hpp"

#include "models/text.hpp"

namespace look {

using models::AppError;

const std::vector<std::string>& builtin_never_show() {
  static const std::vector<std::string> names{
      "1Password", "Bitwarden",      "Dashlane",
      "Enpass",    "KeePassXC",      "Keeper Password Manager",
      "LastPass",  "NordPass",       "Proton Pass",
      "Passwords", "Keychain Access"};
  return names;
}

models::Result<std::string> never_show_name(std::string_view name) {
  const std::string_view trimmed = models::text::trim(name);
  const auto bad = [] { return std::unexpected(AppError::bad_request(kBadNeverShowName)); };
  // Validity comes first because the count and the loop below work on decoded characters.
  if (!models::text::is_valid_utf8(trimmed)) return bad();
  const size_t chars = models::text::char_count(trimmed);
  if (chars == 0 || chars > kMaxNeverShowNameChars) return bad();
  for (size_t i = 0; i < trimmed.size();) {
    if (models::text::is_control(models::text::next_char(trimmed, i))) return bad();
  }
  return std::string(trimmed);
}

models::Result<std::vector<std::string>> never_show_list(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  kept.reserve(names.size());
  for (const auto& name : names) kept.push_back(TRY(never_show_name(name)));
  return kept;
}

// Returns a copy, which the caller can use after the lock is released. A stored empty list differs
// from no list: after set with no names this gives an empty list, not the built-in one.
std::vector<std::string> NeverShow::list() const {
  std::lock_guard lock(mu_);
  return names_ ? *names_ : builtin_never_show();
}

models::Result<size_t> NeverShow::set(const std::vector<std::string>& names) {
  if (names.size() > kMaxNeverShow)
    return std::unexpected(AppError::bad_request(kTooManyNeverShow));
  std::vector<std::string> kept = TRY(never_show_list(names));
  const size_t count = kept.size();
  std::lock_guard lock(mu_);
  names_ = std::move(kept);
  return count;
}

}  // namespace look

namespace look::veil {

bool app_matches(std::string_view app, std::string_view name) {
  const std::string a = models::text::to_lower(models::text::trim(app));
  const std::string n = models::text::to_lower(models::text::trim(name));
  if (a.empty() || n.empty()) return false;
  if (a == n) return true;
  // The size comparison must come first, as it keeps the index n.size() inside a.
  return a.size() > n.size() && a.compare(0, n.size(), n) == 0 && a[n.size()] == ' ';
}

}  // namespace look::veil
