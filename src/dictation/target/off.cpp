#include "dictation/target/adapter.hpp"
#include "dictation/target/messages.hpp"

namespace dictation::target {

models::Result<platform::Snapshot> Off::capture(Purpose) {
  return std::unexpected(models::AppError::forbidden(kTypingOff));
}

// Never reached: without tickets the worker refuses every insert before asking the adapter.
DirectOutcome Off::insert(const platform::Snapshot&, std::string_view) {
  return DirectOutcome::stop(models::AppError::forbidden(kTypingOff));
}

models::Result<bool> Off::paste(const platform::Snapshot&, std::string_view) {
  return std::unexpected(models::AppError::forbidden(kTypingOff));
}

std::optional<std::string> Off::reread(const Watch&) {
  return std::nullopt;
}

}  // namespace dictation::target
