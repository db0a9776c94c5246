#pragma once
// What a browser result shows of a task's Chrome tabs: the site of each tab, the elements of the
// page's outline and the text the page holds. The one-way state remembers it per task and tab,
// to name the site an access is scoped to, to say which element a step would hit, and to notice
// pages that address AI helpers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json.hpp"

namespace oneway {

inline constexpr size_t kMaxPages = 64;
inline constexpr size_t kOutlineLines = 1000;
inline constexpr size_t kRoleChars = 40;
inline constexpr size_t kElementLabelChars = 120;

// One element of a page's outline: its role and the label it shows.
struct PageElement {
  std::string role;   // at most 40 characters
  std::string label;  // at most 120 characters
  bool operator==(const PageElement&) const = default;
};

using Elements = std::map<std::string, PageElement, std::less<>>;

// What was last seen in one Chrome tab of a task: its site and the elements of the latest
// outline read there, by ref.
struct Page {
  std::string host;
  Elements elements;
};

// The browser action that just ran, as far as the page memory needs it: which kind of action,
// and the tab it names (the tab to open in, for an open).
struct ChromeStep {
  enum class Kind { Open, Tabs, Read, Click, Type, Scroll, Wait, Close, Upload };
  Kind kind = Kind::Read;
  std::optional<uint32_t> tab;
};

// One browser result read for the page memory. Members of another JSON type than expected count
// as absent.
struct PageSeen {
  bool has_page = false;            // the result is an object with a "page" member
  std::optional<std::string> host;  // of "page"."url"
  std::optional<uint32_t> tab;      // the tab given, else "page"."tabId"
  std::vector<std::pair<uint32_t, std::string>> tabs;  // "page"."tabs" with a tab and a host
  std::optional<Elements> elements;                    // from "page"."outline", when it is a text
  std::string text;  // title, outline and text joined with line feeds
};

PageSeen read_page(const models::json::Value& result, std::optional<uint32_t> tab);

// The elements of an outline: one per line, "e<digits> role rest", the label being what follows
// the rest's opening double quote up to the next one. Only the first 1,000 lines count.
Elements outline_elements(std::string_view outline);

// The host of the first tab of the result's "page"."tabs" with that tab number, or none.
std::optional<std::string> listed_host(const models::json::Value& result, uint32_t tab);

}  // namespace oneway
