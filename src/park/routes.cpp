#include "park/routes.hpp"

#include <exception>

#include "app/root_records.hpp"
#include "park/capture.hpp"
#include "park/choose.hpp"
#include "park/parks.hpp"
#include "park/restore.hpp"
#include "park/text.hpp"

namespace park {

namespace {

using Reply = models::Result<http::Response>;

std::unexpected<models::AppError> unavailable(std::string_view message) {
  return std::unexpected(models::AppError::unavailable(message));
}

// The desk's trust, false when asking fails.
bool trusted(Desk& desk) {
  try {
    return desk.trusted();
  } catch (const std::exception&) {
    return false;
  }
}

Reply list(app::AppState& state, const app::Incoming&) {
  Parks& parks = *state.parks;
  json::Sorted body = json::Sorted::object();
  body["max"] = kMaxParks;
  body["parks"] = json::write<json::Sorted>(parks.store().list());
  body["trusted"] = trusted(parks.desk());
  return app::answer(body);
}

Reply save(app::AppState& state, const app::Incoming&, const SaveRequest& request) {
  Parks& parks = *state.parks;
  TabsRead read = read_tabs(parks.chrome(), parks.stopping());
  std::optional<std::string> gap;
  if (!read.gap.empty()) gap = read.gap;
  std::vector<ParkedTab> tabs = read.tabs.value_or(std::vector<ParkedTab>{});
  std::optional<models::Result<Park>> captured;
  try {
    captured = capture(parks.desk(), request, tabs, gap, models::now_ms());
  } catch (const std::exception&) {
    return unavailable("Parking stopped. Try again.");
  }
  Park park = TRY(std::move(*captured));
  Park stored = TRY(parks.store().add(park));
  json::Sorted body = json::Sorted::object();
  body["park"] = json::write<json::Sorted>(stored);
  body["trusted"] = trusted(parks.desk());
  return app::answer(body);
}

// The park's tabs: reopened in the group when Chrome answers, else opened in the default
// browser.
void bring_back_tabs(Parks& parks, Report& report) {
  const std::vector<ParkedTab>& saved = report.park.tabs;
  TabsRead read = read_tabs(parks.chrome(), parks.stopping());
  if (read.tabs) {
    std::vector<std::string> to_open;
    for (const ParkedTab& tab : saved) {
      bool open = std::any_of(read.tabs->begin(), read.tabs->end(),
                              [&](const ParkedTab& t) { return t.url == tab.url; });
      if (!open) to_open.push_back(tab.url);
    }
    report.tabs.reopened = to_open.size();
    report.tabs.alreadyOpen = saved.size() - to_open.size();
    if (!to_open.empty()) parks.reopen_in_background(std::move(to_open));
    return;
  }
  uint64_t opened = 0;
  try {
    for (const ParkedTab& tab : saved)
      if (parks.desk().open_url(tab.url)) ++opened;
  } catch (const std::exception&) {
    return;
  }
  report.tabs.elsewhere = opened;
  if (opened > 0)
    report.fallbacks.push_back(fill(
        "Chrome isn\u2019t connected to Tarvik, so {} {} opened in your default browser instead.",
        {std::to_string(opened), opened == 1 ? "tab" : "tabs"}));
}

Reply restore_park(app::AppState& state, const app::Incoming&, const RestoreRequest& request) {
  Parks& parks = *state.parks;
  if (!request.valid())
    return std::unexpected(models::AppError::bad_request("Invalid unpark request."));
  Park park = TRY(choose(parks.store().list(), request.id, request.query));
  Claim claim = TRY(parks.store().claim(park.id));
  std::optional<Report> report;
  try {
    report = restore(parks.desk(), park, request.displays, parks.stopping());
  } catch (const std::exception&) {
    return unavailable("Unparking stopped. Try again.");
  }
  if (!park.tabs.empty()) bring_back_tabs(parks, *report);
  if (report->anything_back()) report->removed = TRY(parks.store().remove(park.id));
  return http::Response::json(200, json::dump(json::write(*report)));
}

Reply remove(app::AppState& state, const app::Incoming&, const RemoveRequest& request) {
  if (!valid_id(request.id))
    return std::unexpected(models::AppError::bad_request("Choose parked work to remove."));
  bool removed = TRY(state.parks->store().remove(request.id));
  json::Sorted body = json::Sorted::object();
  body["removed"] = removed;
  return app::answer(body);
}

Reply forget(app::AppState& state, const app::Incoming&, const app::EmptyRequest&) {
  size_t forgotten = TRY(state.parks->store().forget());
  json::Sorted body = json::Sorted::object();
  body["forgotten"] = forgotten;
  return app::answer(body);
}

}  // namespace

json::Read<RemoveRequest> RemoveRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<RemoveRequest>(v, path);
}

app::Routes routes() {
  return {
      app::get("/park", list),
      app::post_json<SaveRequest>("/park/save", save),
      app::post_json<RestoreRequest>("/park/restore", restore_park),
      app::post_json<RemoveRequest>("/park/remove", remove),
      app::post_json<app::EmptyRequest>("/park/forget", forget),
  };
}

}  // namespace park
