#include "park/restore.hpp"

#include <algorithm>
#include <array>

#include "models/text.hpp"
#include "park/capture.hpp"
#include "park/text.hpp"

namespace park {

namespace {

namespace text = models::text;

constexpr std::array<std::string_view, 28> kNeverReopened = {
    "app",    "command",  "tool",   "terminal", "sh",        "zsh",     "bash",
    "csh",    "tcsh",     "ksh",    "fish",     "pkg",       "mpkg",    "workflow",
    "action", "prefpane", "saver",  "webloc",   "inetloc",   "fileloc", "dmg",
    "osax",   "kext",     "plugin", "bundle",   "framework", "dylib",   "jar"};

constexpr int kWindowChecks = 12;
constexpr uint64_t kWindowPauseMs = 250;

std::string trimmed(std::string_view s) {
  return std::string(text::trim(s));
}

// What follows the last "." of the file name, lower-cased; empty without one or when the name
// only starts with a dot.
std::string extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return text::to_lower_ascii(name.substr(dot + 1));
}

bool never_reopened(std::string_view extension) {
  return std::find(kNeverReopened.begin(), kNeverReopened.end(), extension) != kNeverReopened.end();
}

// An open window with no document stands for a saved one of the same title; one with a document
// for the saved window of exactly that document.
bool stands_for(const ParkedWindow& open, const ParkedWindow& saved) {
  std::string saved_title = trimmed(saved.title);
  bool same_title = !saved_title.empty() && trimmed(open.title) == saved_title;
  if (!saved.document) return same_title;
  if (!open.document) return same_title;
  return *open.document == *saved.document;
}

bool visible_on(const Frame& w, const Frame& display) {
  double horizontal = std::min(w.x + w.width, display.x + display.width) - std::max(w.x, display.x);
  double strip = std::min(w.height, 28.0);
  double vertical = std::min(w.y + strip, display.y + display.height) - std::max(w.y, display.y);
  return horizontal >= std::min(w.width, 60.0) && vertical >= std::min(w.height, 10.0);
}

class Restore {
 public:
  Restore(Desk& desk, const Park& park, const std::vector<Frame>& displays, std::stop_token stop)
      : desk_(desk), stop_(std::move(stop)) {
    trusted_ = desk.trusted();
    report_.park = park;
    report_.needsAccessibility = !trusted_;
    for (const Frame& d : displays) {
      if (displays_.size() >= 16) break;
      if (d.valid()) displays_.push_back(d);
    }
  }

  Report run() {
    const auto& apps = report_.park.apps;
    for (auto app = apps.rbegin(); app != apps.rend(); ++app) bring_back(*app);
    bool had_windows = std::any_of(apps.begin(), apps.end(),
                                   [](const ParkedApp& a) { return !a.windows.empty(); });
    if (!trusted_ && had_windows)
      report_.fallbacks.push_back(
          "Turn on Accessibility for Tarvik so windows go back where they were.");
    return std::move(report_);
  }

 private:
  std::string label(const ParkedWindow& w, const ParkedApp& app) const {
    return fill("{} in {}", {window_label(w), app.name});
  }

  std::optional<std::string> target_of(const ParkedApp& app, const ParkedWindow& w) {
    if (is_terminal_app(app.appId)) return std::nullopt;
    if (!w.document) {
      if (w.url)
        if (auto url = web_url(*w.url)) return url;
      return std::nullopt;
    }
    const std::string& doc = *w.document;
    std::string name = file_name(doc);
    std::string extension = extension_of(name);
    if (never_reopened(extension) || doc.empty() || !doc.starts_with('/')) return std::nullopt;
    switch (desk_.path_kind(doc)) {
      case PathKind::Missing:
        report_.missing.push_back(fill("{} was moved or deleted", {name}));
        return std::nullopt;
      case PathKind::File:
        return doc;
      case PathKind::Folder:
        if (app.appId == "com.apple.finder" || !extension.empty()) return doc;
        return std::nullopt;
    }
    return std::nullopt;
  }

  void bring_back(const ParkedApp& app) {
    if (!desk_.installed(app)) {
      report_.missing.push_back(fill("{} isn\u2019t on this Mac anymore", {app.name}));
      return;
    }
    std::vector<ParkedWindow> open_now = desk_.windows(app);
    size_t targets = 0;
    bool reopened = false;
    for (auto w = app.windows.rbegin(); w != app.windows.rend(); ++w) {
      std::optional<std::string> target = target_of(app, *w);
      if (!target) continue;
      ++targets;
      bool already = std::any_of(open_now.begin(), open_now.end(),
                                 [&](const ParkedWindow& o) { return stands_for(o, *w); });
      if (already) {
        report_.alreadyOpen.push_back(label(*w, app));
      } else if (desk_.open(app, target)) {
        report_.reopened.push_back(label(*w, app));
        reopened = true;
      } else {
        report_.missing.push_back(
            fill("{} couldn\u2019t be reopened in {}", {window_label(*w), app.name}));
      }
    }
    if (!reopened) {
      bool opened = desk_.open(app, std::nullopt);
      if (!opened) {
        if (targets == 0) report_.missing.push_back(fill("{} couldn\u2019t be opened", {app.name}));
      } else if (targets == 0) {
        report_.broughtForward.push_back(app.name);
        if (is_terminal_app(app.appId)) {
          report_.fallbacks.push_back(
              fill("{} was brought forward; Tarvik never reruns what was in it.", {app.name}));
        } else if (trusted_ && !app.windows.empty()) {
          report_.fallbacks.push_back(
              fill("{} had no file to reopen, so it was only brought forward.", {app.name}));
        }
      }
    }
    if (trusted_) place(app);
  }

  void place(const ParkedApp& app) {
    std::vector<ParkedWindow> framed;
    for (const ParkedWindow& w : app.windows)
      if (w.frame) framed.push_back(w);
    if (framed.empty()) return;
    const bool single = app.windows.size() == 1;
    std::vector<ParkedWindow> open = desk_.windows(app);
    for (int check = 0; check < kWindowChecks; ++check) {
      bool all = std::all_of(framed.begin(), framed.end(), [&](const ParkedWindow& w) {
        return pick_window(open, w, single).has_value();
      });
      if (all || stop_.stop_requested()) break;
      desk_.sleep(kWindowPauseMs, stop_);
      open = desk_.windows(app);
    }
    for (auto w = framed.rbegin(); w != framed.rend(); ++w) {
      if (!displays_.empty() &&
          std::none_of(displays_.begin(), displays_.end(),
                       [&](const Frame& d) { return visible_on(*w->frame, d); }))
        continue;
      auto at = pick_window(open, *w, single);
      if (at && desk_.place(app, *at, open[*at], *w->frame)) ++report_.placed;
    }
  }

  Desk& desk_;
  std::stop_token stop_;
  bool trusted_ = false;
  std::vector<Frame> displays_;
  Report report_;
};

}  // namespace

json::Read<RestoreRequest> RestoreRequest::from_json(const json::Value& v,
                                                     const std::string& path) {
  return json::read_record<RestoreRequest>(v, path);
}

bool RestoreRequest::valid() const {
  if (id && !valid_id(*id)) return false;
  return text::char_count(query) <= 200 && displays.size() <= 16;
}

bool Report::anything_back() const {
  return !reopened.empty() || !alreadyOpen.empty() || !broughtForward.empty() || placed > 0 ||
         tabs.reopened > 0 || tabs.alreadyOpen > 0 || tabs.elsewhere > 0;
}

Report restore(Desk& desk, const Park& park, const std::vector<Frame>& displays,
               std::stop_token stop) {
  return Restore(desk, park, displays, std::move(stop)).run();
}

std::optional<size_t> pick_window(const std::vector<ParkedWindow>& open, const ParkedWindow& saved,
                                  bool single) {
  for (size_t i = 0; i < open.size(); ++i)
    if (stands_for(open[i], saved)) return i;
  std::string title = trimmed(saved.title);
  if (text::char_count(title) > 5) {
    for (size_t i = 0; i < open.size(); ++i) {
      std::string other = trimmed(open[i].title);
      if (text::char_count(other) > 5 && (title.starts_with(other) || other.starts_with(title)))
        return i;
    }
  }
  if (open.size() == 1 && single) return 0;
  return std::nullopt;
}

}  // namespace park
