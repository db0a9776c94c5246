/*
 * Builds the storage error whose message `file_format` reuses for failed saves.
 */
#include "dictation/store/json_file.hpp"

namespace dictation::store {

models::AppError save_error(std::string_view what) {
  return models::AppError::storage("Could not save " + std::string(what) + ".");
}

}  // namespace dictation::store
