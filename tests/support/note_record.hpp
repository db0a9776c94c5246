#pragma once
// A small record of the shape the stores keep, for the tests of the files they keep it in: one
// required member, unknown ones skipped.

#include <cstdint>
#include <string>
#include <tuple>

#include "models/json.hpp"

namespace testing_support {

struct Note {
  std::string text;
  uint32_t size = 0;
};

constexpr auto fields(models::json::Of<Note>) {
  namespace json = models::json;
  std::tuple members{
      json::required("text", &Note::text),
      json::defaulted("size", &Note::size),
  };
  return json::record<Note>(json::UnknownKeys::skip, members);
}

}  // namespace testing_support
