#pragma once
// A park: the named snapshot of the work of one moment (the apps in front, their windows with
// the document or page each showed and where it stood, the Chrome tabs, the pointer, and notes on
// what was left out), and the check every stored park passes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "models/codec.hpp"
#include "models/json.hpp"

namespace park {

namespace json = models::json;

// The most parks the store keeps.
inline constexpr size_t kMaxParks = 12;

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // Finite, within 100,000 points of the origin, and at least one point wide and high.
  bool valid() const;
  bool operator==(const Frame&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct ParkedWindow {
  std::string title;
  std::optional<std::string> document;
  std::optional<std::string> url;
  std::optional<Frame> frame;
  bool operator==(const ParkedWindow&) const = default;
};

struct ParkedApp {
  std::string appId;
  std::string name;
  std::optional<std::string> path;
  std::vector<ParkedWindow> windows;
  bool operator==(const ParkedApp&) const = default;
};

struct ParkedTab {
  std::string title;
  std::string url;
  bool operator==(const ParkedTab&) const = default;
};

struct Park {
  std::string id;
  std::string name;
  std::string note;
  uint64_t createdAt = 0;
  std::vector<ParkedApp> apps;
  std::vector<ParkedTab> tabs;
  std::optional<Point> pointer;
  std::vector<std::string> gaps;
  bool operator==(const Park&) const = default;
};

constexpr auto fields(json::Of<Frame>) {
  using R = Frame;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
      json::required("width", &R::width),
      json::required("height", &R::height),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<Point>) {
  using R = Point;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<ParkedWindow>) {
  using R = ParkedWindow;
  std::tuple members{
      json::defaulted("title", &R::title),
      json::optional("document", &R::document),
      json::optional("url", &R::url),
      json::optional("frame", &R::frame),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<ParkedApp>) {
  using R = ParkedApp;
  std::tuple members{
      json::required("appId", &R::appId),
      json::required("name", &R::name),
      json::optional("path", &R::path),
      json::defaulted("windows", &R::windows),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<ParkedTab>) {
  using R = ParkedTab;
  std::tuple members{
      json::defaulted("title", &R::title),
      json::required("url", &R::url),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<Park>) {
  using R = Park;
  std::tuple members{
      json::required("id", &R::id),           json::required("name", &R::name),
      json::defaulted("note", &R::note),      json::required("createdAt", &R::createdAt),
      json::defaulted("apps", &R::apps),      json::defaulted("tabs", &R::tabs),
      json::optional("pointer", &R::pointer), json::defaulted("gaps", &R::gaps),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// 1 to 64 ASCII letters, digits and "-".
bool valid_id(std::string_view id);

// A pointer both of whose coordinates are finite and within 100,000 points.
std::optional<Point> clean_point(const std::optional<Point>& point);

// The park check: each gives the record cut to its limits, or none when it cannot be stored.
std::optional<Park> clean_park(const Park& park);
std::optional<ParkedApp> clean_app(const ParkedApp& app);
std::optional<ParkedWindow> clean_window(const ParkedWindow& window);
std::optional<ParkedTab> clean_tab(const ParkedTab& tab);

// A tab from one entry of Chrome's tab list: its "title" and "url" when they are texts.
std::optional<ParkedTab> tab_from(const json::Value& entry);

// The name of a park saved without one.
std::string default_name(const std::vector<ParkedApp>& apps);

}  // namespace park
