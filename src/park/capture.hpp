#pragma once
// Saving the work of the moment as a park: the request, and the capture of the desk into a park
// with the notes on what it could not keep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "park/desk.hpp"
#include "park/park.hpp"

namespace park {

struct SaveRequest {
  std::string name;
  std::string note;
  std::optional<Point> pointer;
  static json::Read<SaveRequest> from_json(const json::Value& v, const std::string& path);
};

constexpr auto fields(json::Of<SaveRequest>) {
  using R = SaveRequest;
  std::tuple members{
      json::defaulted("name", &R::name),
      json::defaulted("note", &R::note),
      json::optional("pointer", &R::pointer),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("SaveRequest");
}

// The apps whose windows are never reopened: what ran in them is never run again.
bool is_terminal_app(std::string_view app_id);

// The park of the moment: the desk's apps (the first three that pass the check), the tabs, the
// request's name, note and pointer, and the gaps. Asks the desk only `trusted` and `snapshot`.
models::Result<Park> capture(Desk& desk, const SaveRequest& request,
                             const std::vector<ParkedTab>& tabs,
                             const std::optional<std::string>& gap, uint64_t created_at);

}  // namespace park
