/*
 * Cleans parks field by field before they are stored, and names those saved without a name.
 * Cleaning runs from the park down through apps and windows, each level returning a fresh copy or
 * none. Lists drop refused items, while a bad required field refuses the whole record. The
 * functions keep no state.
 */
#include "park/park.hpp"

#include <cmath>

#include "models/text.hpp"
#include "park/text.hpp"

namespace park {

namespace {

constexpr double kFarthest = 100000;

// The finite test turns away NaN and infinities; both ends of the range are allowed.
bool near(double v) {
  return std::isfinite(v) && std::fabs(v) <= kFarthest;
}

// The first `limit` items that pass `clean`, in order.
template <class T, class F>
std::vector<T> first_passing(const std::vector<T>& items, size_t limit, F clean) {
  // Refused items do not count towards the limit: with a limit of 3, a bad item followed by four
  // good ones gives the first three good ones.
  std::vector<T> out;
  for (const T& item : items) {
    if (out.size() >= limit) break;
    if (auto kept = clean(item)) out.push_back(std::move(*kept));
  }
  return out;
}

}  // namespace

bool Frame::valid() const {
  return near(x) && near(y) && near(width) && near(height) && width >= 1 && height >= 1;
}

bool valid_id(std::string_view id) {
  return models::text::is_ascii_identifier(id, "-", 1, 64);
}

std::optional<Point> clean_point(const std::optional<Point>& point) {
  if (point && near(point->x) && near(point->y)) return point;
  return std::nullopt;
}

std::optional<ParkedWindow> clean_window(const ParkedWindow& window) {
  ParkedWindow out;
  out.document = window.document ? file_path(*window.document) : std::nullopt;
  out.url = window.url ? web_url(*window.url) : std::nullopt;
  if (window.frame && window.frame->valid()) out.frame = window.frame;
  out.title = line(window.title, 200);
  // A field that fails its check is dropped alone; the window goes only when nothing is left of
  // it.
  if (!out.document && !out.frame && !out.url && out.title.empty()) return std::nullopt;
  return out;
}

std::optional<ParkedApp> clean_app(const ParkedApp& app) {
  ParkedApp out;
  out.appId = line(app.appId, 1024);
  out.name = line(app.name, 80);
  if (out.appId.empty() || out.name.empty()) return std::nullopt;
  // A path that is no ".app" is dropped, but the app stays and can still be opened by its id.
  if (app.path)
    if (auto path = file_path(*app.path); path && path->ends_with(".app")) out.path = *path;
  out.windows = first_passing(app.windows, 3, clean_window);
  return out;
}

std::optional<ParkedTab> clean_tab(const ParkedTab& tab) {
  auto url = web_url(tab.url);
  if (!url) return std::nullopt;
  return ParkedTab{line(tab.title, 200), std::move(*url)};
}

std::optional<Park> clean_park(const Park& park) {
  // The id is refused rather than repaired, since a changed id would no longer find the same park.
  if (!valid_id(park.id)) return std::nullopt;
  Park out;
  out.id = park.id;
  out.name = line(park.name, 60);
  if (out.name.empty()) return std::nullopt;
  out.note = line(park.note, 400);
  out.createdAt = park.createdAt;
  out.apps = first_passing(park.apps, 3, clean_app);
  out.tabs = first_passing(park.tabs, 20, clean_tab);
  out.pointer = clean_point(park.pointer);
  out.gaps = first_passing(park.gaps, 8, [](const std::string& gap) -> std::optional<std::string> {
    std::string kept = line(gap, 200);
    if (kept.empty()) return std::nullopt;
    return kept;
  });
  return out;
}

std::optional<ParkedTab> tab_from(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto text_of = [&](const char* key) {
    const json::Value* v = json::member(entry, key);
    // A missing key or a value of another type reads as empty text, which leaves the decision to
    // clean_tab.
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  return clean_tab(ParkedTab{text_of("title"), text_of("url")});
}

// Looks only at the first window of the first app, going from the most telling name to the least.
// A document "/work/report.final.pdf" gives "report.final", as only the last extension is cut; an
// app "Notes" with no usable window gives "Notes work".
std::string default_name(const std::vector<ParkedApp>& apps) {
  if (apps.empty()) return "Parked work";
  const ParkedApp& first = apps.front();
  if (!first.windows.empty()) {
    const ParkedWindow& w = first.windows.front();
    if (w.document) {
      std::string name = file_name(*w.document);
      // A leading dot is part of the name, not an extension.
      if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
      if (std::string cleaned = line(name, 60); !cleaned.empty()) return cleaned;
    }
    if (w.url) {
      // A page's title reads better than its address, so the host is used only when the title is
      // empty.
      if (std::string title = line(w.title, 60); !title.empty()) return title;
      if (std::string host = host_of(*w.url); !host.empty()) return host;
    }
    if (std::string title = line(w.title, 60); !title.empty()) return title;
  }
  if (std::string name = line(first.name, 60); !name.empty()) return name + " work";
  return "Parked work";
}

}  // namespace park
