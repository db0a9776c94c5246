/*
 * Writes a finished dictation as JSON, following `fields` in the header.
 */
#include "dictation/finished.hpp"

namespace dictation {

models::json::Sorted Finished::to_json() const {
  return models::json::write<models::json::Sorted>(*this);
}

}  // namespace dictation
