/*
 * Guards the chosen codes with a shared mutex: readers copy them side by side, and a writer
 * replaces the whole list alone.
 */
#include "voice/preferred_languages.hpp"

#include <mutex>
#include <utility>

#include "voice/reply_languages.hpp"

namespace voice::language {

std::vector<std::string> PreferredLanguages::preferred() const {
  std::shared_lock lock(mu_);
  return codes_;
}

models::Status PreferredLanguages::set_preferred(std::vector<std::string> codes) {
  // Checked before locking, as only the caller's list is read: readers are not held up, and a
  // refusal never touches codes_.
  TRY_STATUS(validate(codes));
  std::unique_lock lock(mu_);
  codes_ = std::move(codes);
  return {};
}

std::string typed_instruction(const PreferredLanguages& languages) {
  // Works on a copy, so no lock is held while the sentence is built.
  return instruction(languages.preferred());
}

models::json::Read<ReplyLanguages> ReplyLanguages::from_json(const models::json::Value& v,
                                                             const std::string& path) {
  return models::json::read_record<ReplyLanguages>(v, path);
}

}  // namespace voice::language
