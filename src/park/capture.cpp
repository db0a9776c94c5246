/*
 * Builds one park from the desk's apps, the tabs handed in and the user's request. The name and
 * note are checked before the desk is asked, so a refused request takes no snapshot. Apps and tabs
 * are then cleaned and capped, and an empty outcome is refused. The notes on what could not be
 * kept follow, worked out from the cleaned apps, and the name and id are settled last.
 */
#include "park/capture.hpp"

#include <algorithm>
#include <array>

#include "models/ids.hpp"
#include "models/text.hpp"
#include "park/text.hpp"

namespace park {

namespace {

// The declared size must equal the number of entries: a spare place would hold an empty text, and
// an empty app id would then count as a terminal.
constexpr std::array<std::string_view, 9> kTerminalApps = {
    "com.apple.Terminal",   "com.googlecode.iterm2",  "dev.warp.Warp-Stable",
    "net.kovidgoyal.kitty", "io.alacritty",           "org.alacritty",
    "co.zeit.hyper",        "com.github.wez.wezterm", "com.mitchellh.ghostty"};

// A new id: a random version-4 UUID as 32 lower-case hexadecimal digits.
models::Result<std::string> new_park_id() {
  std::string id = TRY(models::try_new_uuid());
  std::erase(id, '-');
  return id;
}

}  // namespace

json::Read<SaveRequest> SaveRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<SaveRequest>(v, path);
}

bool is_terminal_app(std::string_view app_id) {
  return std::find(kTerminalApps.begin(), kTerminalApps.end(), app_id) != kTerminalApps.end();
}

models::Result<Park> capture(Desk& desk, const SaveRequest& request,
                             const std::vector<ParkedTab>& tabs,
                             const std::optional<std::string>& gap, uint64_t created_at) {
  namespace text = models::text;
  std::string name = line(request.name, 100);
  if (text::char_count(name) > 60)
    return std::unexpected(
        models::AppError::bad_request(fill("Keep the name under {} characters.", {"60"})));
  std::string note = line(request.note, 500);
  if (text::char_count(note) > 400)
    return std::unexpected(models::AppError::bad_request("Keep the note to a few sentences."));

  const bool trusted = desk.trusted();
  Park park;
  for (const ParkedApp& app : desk.snapshot()) {
    // The cap counts apps kept, not apps looked at, so one that clean_app turns down does not take
    // a place from a later one.
    if (park.apps.size() >= 3) break;
    if (auto clean = clean_app(app)) park.apps.push_back(std::move(*clean));
  }
  for (const ParkedTab& tab : tabs) {
    if (park.tabs.size() >= 20) break;
    if (auto clean = clean_tab(tab)) park.tabs.push_back(std::move(*clean));
  }
  if (park.apps.empty() && park.tabs.empty())
    return std::unexpected(models::AppError::bad_request(
        "There\u2019s nothing open to park. Bring the work you want to keep to the front, then "
        "try again."));

  if (trusted && !park.apps.empty()) {
    for (const ParkedApp& app : park.apps) {
      if (is_terminal_app(app.appId)) {
        // Terminals are tested first, so they get this note whatever their windows show. Another
        // app gets the note below only when it has windows and none of them gives a document or
        // address; a single window with either is enough to leave it out.
        park.gaps.push_back(fill(
            "{} will only be brought forward; Tarvik never reruns what was in it.", {app.name}));
      } else if (!app.windows.empty() &&
                 std::none_of(app.windows.begin(), app.windows.end(),
                              [](const ParkedWindow& w) { return w.document || w.url; })) {
        park.gaps.push_back(
            fill("{} didn\u2019t say which file it had open, so it will only be brought forward.",
                 {app.name}));
      }
    }
  } else if (!trusted) {
    park.gaps.push_back(
        "Accessibility is off, so only the apps were kept, not their files or window places.");
  }
  if (gap) park.gaps.push_back(*gap);
  if (park.gaps.size() > 8) park.gaps.resize(8);

  // A name left empty by the request is made from the kept apps, and the fixed text stands in when
  // that gives nothing either.
  if (name.empty()) name = default_name(park.apps);
  if (name.empty()) name = "Parked work";
  park.id = TRY(new_park_id());
  park.name = std::move(name);
  park.note = std::move(note);
  park.createdAt = created_at;
  park.pointer = clean_point(request.pointer);
  return park;
}

}  // namespace park
