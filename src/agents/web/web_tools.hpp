#pragma once
// The web tools of an agent job: `web_read`, which the runtime carries out with the public web
// reader, and the model service's own `web_search`, which the runtime only offers; both while the
// job settings allow reading the web, and otherwise a note that tells the model they are off.
// Beside them the short status lines a task shows while it reads and searches.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "tool/tool.hpp"

namespace agents::web {

inline constexpr std::string_view kReadTool = "web_read";
inline constexpr std::string_view kWebReadingOff = "Reading web pages is turned off in Settings.";
inline constexpr std::string_view kReadOverLimit =
    "The page took too long to load. Try another source.";

// The `web_read` entry, its keys in the order of its declaration.
models::json::Value read_tool();
// {"type": "web_search"}.
models::json::Value search_tool();

// "Not read: ..." with the failure text, its first letter lower-cased.
std::string not_read_step(std::string_view failure);
// The address without its query and fragment, at most 120 characters and "…"; "a page" for a
// text that is no web address.
std::string page_label(std::string_view url);
// One status line for each web search item of a reply's output, in order.
std::vector<std::string> search_steps(const models::json::Value& output);
// The query with its white space collapsed, at most 120 characters (119 and "…" when longer).
std::string query_label(std::string_view query);

// `web_read` and `web_search` (offered, in this order, while reading the web is on), and the
// note that the web tools are off when it is not. A call of `web_read` reads the page with the
// task services' reader, racing the task's cancellation and the reader's time limit.
tool::Tools tools();

}  // namespace agents::web
