/*
 * Builds the bridge commands and runs them over a ChromeLink supplied by the caller. Reading
 * checks the reply level by level and passes entries through tab_from, so only cleaned tabs leave
 * here. Reopening sends one blocking command per address inside a session.
 */
#include "park/chrome.hpp"

namespace park {

json::Value tabs_command() {
  json::Value command = json::Value::object();
  command["action"] = "tabs";
  return command;
}

json::Value open_command(const std::string& address) {
  json::Value command = json::Value::object();
  command["action"] = "open";
  command["url"] = address;
  return command;
}

TabsRead read_tabs(ChromeLink& chrome, std::stop_token cancel) {
  // An unconnected Chrome gives no tabs and no gap text; the later failures carry kChromeGap
  // instead.
  if (!chrome.connected()) return {std::nullopt, ""};
  auto outcome = chrome.call(tabs_command(), kTabsLimit, std::move(cancel));
  TabsRead failed{std::nullopt, std::string(kChromeGap)};
  if (!outcome || !outcome->is_object()) return failed;
  const json::Value* ok = json::member(*outcome, "ok");
  if (!ok || !ok->is_boolean() || !ok->get<bool>()) return failed;
  const json::Value* page = json::member(*outcome, "page");
  if (!page || !page->is_object()) return failed;
  const json::Value* list = json::member(*page, "tabs");
  if (!list || !list->is_array()) return failed;
  std::vector<ParkedTab> tabs;
  for (const json::Value& entry : *list) {
    // Counts kept tabs, so refused entries do not use up the 20.
    if (tabs.size() >= 20) break;
    if (auto tab = tab_from(entry)) tabs.push_back(std::move(*tab));
  }
  return {std::move(tabs), ""};
}

void reopen_tabs(ChromeLink& chrome, const std::vector<std::string>& addresses,
                 std::stop_source stop) {
  // Held until return, since dropping the session ends it.
  auto session = chrome.open_session(stop);
  for (const std::string& address : addresses) {
    if (stop.stop_requested()) break;
    // The outcome is not looked at: a tab that does not open only stays closed.
    (void)chrome.call(open_command(address), kOpenLimit, stop.get_token());
  }
}

}  // namespace park
