/*
 * Reads browser results given as JSON into plain values: the page's host and tab, its listed tabs,
 * its outline elements and its joined text. Small lookup helpers give none for a missing or
 * wrongly typed member, so read_page and listed_host can chain them without failing on odd input.
 * read_page hands the outline to outline_elements. Nothing is kept between calls; the results own
 * copies of their text.
 */
#include "oneway/page.hpp"

#include <limits>

#include "models/text.hpp"
#include "oneway/settings.hpp"

namespace oneway {

namespace {

using models::json::Value;

const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// A tab number: a non-negative integer below 2^32.
std::optional<uint32_t> tab_member(const Value& object) {
  // 4294967295 is the largest number accepted; 4294967296 or -1 gives none instead of wrapping
  // round to another tab's number.
  const Value* v = member(object, "tabId");
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto n = v->get<uint64_t>();
    if (n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
    return std::nullopt;
  }
  if (v->is_number_integer()) {
    const auto n = v->get<int64_t>();
    if (n >= 0 && n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> url_host(const Value& object) {
  const std::string* url = text_member(object, "url");
  return url ? host_of(*url) : std::nullopt;
}

bool is_ref(std::string_view part) {
  if (!part.starts_with('e')) return false;
  for (char c : part.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// For the line `e12 button "Save" now` the ref is e12, the role button and the label Save. A line
// without a second space or with another kind of ref is skipped but still uses up one of the
// counted lines. When a ref comes twice, the later line wins.
Elements outline_elements(std::string_view outline) {
  Elements elements;
  size_t lines = 0;
  size_t start = 0;
  while (start < outline.size() && lines < kOutlineLines) {
    size_t end = outline.find('\n', start);
    if (end == std::string_view::npos) end = outline.size();
    std::string_view line = outline.substr(start, end - start);
    start = end + 1;
    ++lines;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view ref = line.substr(0, first);
    if (!is_ref(ref)) continue;
    std::string_view role = line.substr(first + 1, second - first - 1);
    std::string_view rest = line.substr(second + 1);
    std::string_view label;
    if (rest.starts_with('"')) {
      rest.remove_prefix(1);
      // Without a closing quote the find gives npos, so the label runs to the end of the line.
      label = rest.substr(0, rest.find('"'));
    }
    elements.insert_or_assign(
        std::string(ref),
        PageElement{std::string(models::text::first_chars(role, kRoleChars)),
                    std::string(models::text::first_chars(label, kElementLabelChars))});
  }
  return elements;
}

PageSeen read_page(const Value& result, std::optional<uint32_t> tab) {
  PageSeen seen;
  const Value* page = member(result, "page");
  if (!page) return seen;
  seen.has_page = true;
  seen.host = url_host(*page);
  // The caller's tab wins over the one the page reports.
  seen.tab = tab ? tab : tab_member(*page);
  if (const Value* tabs = member(*page, "tabs"); tabs && tabs->is_array()) {
    for (const auto& entry : *tabs) {
      auto id = tab_member(entry);
      auto host = url_host(entry);
      if (id && host) seen.tabs.emplace_back(*id, std::move(*host));
    }
  }
  const std::string* outline = text_member(*page, "outline");
  // Stays unset without an outline, which differs from the empty map an empty outline gives.
  if (outline) seen.elements = outline_elements(*outline);
  bool first = true;
  for (const std::string* part :
       {text_member(*page, "title"), outline, text_member(*page, "text")}) {
    if (!part) continue;
    if (!first) seen.text.push_back('\n');
    first = false;
    seen.text += *part;
  }
  return seen;
}

std::optional<std::string> listed_host(const Value& result, uint32_t tab) {
  const Value* page = member(result, "page");
  const Value* tabs = page ? member(*page, "tabs") : nullptr;
  if (!tabs || !tabs->is_array()) return std::nullopt;
  for (const auto& entry : *tabs) {
    // The first entry with this number decides, even when its address gives no host; entries
    // without a valid number never match.
    if (tab_member(entry) == tab) return url_host(entry);
  }
  return std::nullopt;
}

}  // namespace oneway
