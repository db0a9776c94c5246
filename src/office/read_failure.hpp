#pragma once
// The one refusal the office readers share, worded for the kind of file: "spreadsheet",
// "document" or "presentation".

#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace office {

// 400 "This {what} could not be read. It may be damaged, encrypted or too large."
inline models::AppError unreadable(std::string_view what) {
  return models::AppError::bad_request("This " + std::string(what) +
                                       " could not be read. It may be damaged, encrypted or too "
                                       "large.");
}

}  // namespace office
