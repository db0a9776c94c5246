#pragma once
// Bringing a park back: the request, the report of what happened to each window and tab, and the
// restore of the apps, documents, pages and window places through the desk.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "park/desk.hpp"
#include "park/park.hpp"

namespace park {

struct RestoreRequest {
  std::optional<std::string> id;
  std::string query;
  std::vector<Frame> displays;
  static json::Read<RestoreRequest> from_json(const json::Value& v, const std::string& path);
  // The id (when given) is a park id, the query has at most 200 characters and there are at
  // most 16 displays.
  bool valid() const;
};

constexpr auto fields(json::Of<RestoreRequest>) {
  using R = RestoreRequest;
  std::tuple members{
      json::optional("id", &R::id),
      json::defaulted("query", &R::query),
      json::defaulted("displays", &R::displays),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("RestoreRequest");
}

struct TabReport {
  uint64_t reopened = 0;
  uint64_t alreadyOpen = 0;
  uint64_t elsewhere = 0;
};

constexpr auto fields(json::Of<TabReport>) {
  using R = TabReport;
  std::tuple members{
      json::required("reopened", &R::reopened),
      json::required("alreadyOpen", &R::alreadyOpen),
      json::required("elsewhere", &R::elsewhere),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct Report {
  Park park;
  std::vector<std::string> reopened;
  std::vector<std::string> alreadyOpen;
  std::vector<std::string> broughtForward;
  uint64_t placed = 0;
  std::vector<std::string> missing;
  std::vector<std::string> fallbacks;
  TabReport tabs;
  bool needsAccessibility = false;
  bool removed = false;

  // Whether anything of the park came back.
  bool anything_back() const;
};

constexpr auto fields(json::Of<Report>) {
  using R = Report;
  std::tuple members{
      json::required("park", &R::park),
      json::required("reopened", &R::reopened),
      json::required("alreadyOpen", &R::alreadyOpen),
      json::required("broughtForward", &R::broughtForward),
      json::required("placed", &R::placed),
      json::required("missing", &R::missing),
      json::required("fallbacks", &R::fallbacks),
      json::required("tabs", &R::tabs),
      json::required("needsAccessibility", &R::needsAccessibility),
      json::required("removed", &R::removed),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Reopens the park's apps, last first, with their documents and pages, and moves their windows
// back to where they stood on the given displays. Fills all but `tabs` and `removed`. The pauses
// while windows appear end early on a stop.
Report restore(Desk& desk, const Park& park, const std::vector<Frame>& displays,
               std::stop_token stop = {});

// The position of the open window that stands for the saved one.
std::optional<size_t> pick_window(const std::vector<ParkedWindow>& open, const ParkedWindow& saved,
                                  bool single);

}  // namespace park
