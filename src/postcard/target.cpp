#include "postcard/target.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "models/text.hpp"
#include "records/shared_readers.hpp"

namespace postcard {

namespace json = models::json;
namespace mt = models::text;

namespace {

template <size_t N>
bool among(std::string_view role, const std::array<std::string_view, N>& roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

constexpr std::array<std::string_view, 21> kControlRoles = {
    "AXTab",         "AXRow",         "AXLink",
    "AXCell",        "AXButton",      "AXSlider",
    "AXSwitch",      "AXMenuItem",    "AXCheckBox",
    "AXComboBox",    "AXDockItem",    "AXTextField",
    "AXTabButton",   "AXColorWell",   "AXMenuButton",
    "AXMenuBarItem", "AXRadioButton", "AXPopUpButton",
    "AXSearchField", "AXIncrementor", "AXDisclosureTriangle"};

constexpr std::array<std::string_view, 17> kContainers = {
    "AXWindow",  "AXDrawer", "AXScrollArea", "AXSplitGroup", "AXLayoutArea", "AXApplication",
    "AXTable",   "AXSheet",  "AXWebArea",    "AXBrowser",    "AXOutline",    "AXMenuBar",
    "AXToolbar", "AXList",   "AXMenu",       "AXSplitter",   "AXTabGroup"};

constexpr std::array<std::string_view, 12> kPathRoles = {
    "AXMenu",    "AXList",    "AXSheet",    "AXTable",      "AXDrawer",     "AXToolbar",
    "AXPopover", "AXOutline", "AXTabGroup", "AXRadioGroup", "AXSplitGroup", "AXMenuBarItem"};

constexpr std::array<std::string_view, 12> kLabelledBelow = {
    "AXRow",      "AXTab",      "AXLink",     "AXCell",      "AXGroup",      "AXButton",
    "AXMenuItem", "AXCheckBox", "AXDockItem", "AXTabButton", "AXMenuButton", "AXRadioButton"};

// Within the limit and free of characters below 32 and from 127 to 159.
bool plain(std::string_view text, size_t max) {
  if (!mt::is_valid_utf8(text) || mt::char_count(text) > max) return false;
  for (size_t i = 0; i < text.size();)
    if (mt::is_control(mt::next_char(text, i))) return false;
  return true;
}

bool secure(const ChainNode& n) {
  return n.role == "AXSecureTextField" || n.subrole == "AXSecureTextField";
}

std::optional<std::string> usable(const std::optional<std::string>& text) {
  if (!text || mt::is_blank(*text)) return std::nullopt;
  return std::string(mt::trim(*text));
}

}  // namespace

json::Read<Frame> Frame::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Frame>(v, path);
}
json::Read<PathPart> PathPart::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<PathPart>(v, path);
}
json::Read<Target> Target::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Target>(v, path);
}
json::Read<IdentifyRequest> IdentifyRequest::from_json(const json::Value& v,
                                                       const std::string& path) {
  return json::read_record<IdentifyRequest>(v, path);
}

bool valid_role(std::string_view text, bool allow_empty) {
  if (text.empty()) return allow_empty;
  if (text.size() < 3 || text.size() > 42 || !text.starts_with("AX")) return false;
  return std::all_of(text.begin() + 2, text.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool valid_at(const Frame& at) {
  auto within = [](double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
  };
  return within(at.x, -1, 2) && within(at.y, -1, 2) && within(at.width, 0, 2) &&
         within(at.height, 0, 2);
}

bool valid_bundle_id(std::string_view text) {
  if (text.empty() || text.size() > kMaxBundleIdBytes) return false;
  if (!mt::is_ascii_alnum(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return mt::is_ascii_alnum(c, "-._"); });
}

models::Status validate_target(const Target& t) {
  const bool ok =
      valid_role(t.role, false) && valid_role(t.subrole, true) && plain(t.label, kMaxLabelChars) &&
      plain(t.identifier, kMaxLabelChars) && t.path.size() <= kMaxPathParts &&
      std::all_of(t.path.begin(), t.path.end(),
                  [](const PathPart& p) {
                    return valid_role(p.role, false) && plain(p.label, kMaxPathLabelChars);
                  }) &&
      (!t.at || valid_at(*t.at));
  if (!ok) return std::unexpected(models::AppError::bad_request(kUnreadableStep));
  return {};
}

std::string clip(std::string_view text, size_t max) {
  const std::string blanked = models::blank_controls(text);
  std::string out;
  size_t kept = 0;
  bool pending_space = false;
  for (size_t i = 0; i < blanked.size() && kept < max;) {
    const char32_t c = mt::next_char(blanked, i);
    if (mt::is_unicode_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
      if (++kept == max) break;
    }
    mt::append_utf8(out, c);
    ++kept;
  }
  return out;
}

std::string own_label(std::string_view role, const std::optional<std::string>& title,
                      const std::optional<std::string>& description,
                      const std::optional<std::string>& value_text,
                      const std::optional<std::string>& placeholder) {
  std::optional<std::string> chosen = usable(title);
  if (!chosen) chosen = usable(description);
  if (!chosen && (role == "AXHeading" || role == "AXStaticText")) {
    auto v = usable(value_text);
    if (v && mt::char_count(*v) <= kMaxLabelChars) chosen = v;
  }
  if (!chosen && (role == "AXTextField" || role == "AXComboBox" || role == "AXSearchField"))
    chosen = usable(placeholder);
  return chosen ? clip(*chosen, kMaxLabelChars) : std::string();
}

bool labelled_below(std::string_view role) {
  return among(role, kLabelledBelow);
}

std::variant<size_t, Skipped> pick(const std::vector<ChainNode>& chain) {
  if (chain.empty()) return Skipped::nothing;
  const size_t n = std::min(chain.size(), kConsidered);
  for (size_t i = 0; i < n; ++i)
    if (secure(chain[i])) return Skipped::secure;
  for (size_t i = 0; i < std::min<size_t>(chain.size(), 3); ++i)
    if (chain[i].role == "AXTextArea") return Skipped::text;
  for (size_t i = 0; i < n; ++i) {
    const ChainNode& c = chain[i];
    if (among(c.role, kControlRoles)) return i;
    if (!c.pressable || among(c.role, kContainers) || !c.frame) continue;
    const Frame& f = *c.frame;
    if (std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
        std::isfinite(f.height) && f.width >= 2 && f.width <= 720 && f.height >= 2 &&
        f.height <= 260)
      return i;
  }
  return Skipped::nothing;
}

Place place(const ChainNode& node, const std::vector<ChainNode>& ancestors) {
  if (node.role == "AXMenuBarItem") return Place::menubar;
  for (const ChainNode& a : ancestors) {
    if (a.role == "AXMenu" || a.role == "AXMenuBar") return Place::menu;
    if (a.role == "AXWindow") return Place::window;
  }
  return node.role == "AXMenuItem" ? Place::menu : Place::other;
}

std::vector<PathPart> path(const std::vector<ChainNode>& ancestors) {
  std::vector<PathPart> out;
  for (const ChainNode& a : ancestors) {
    if (a.role == "AXWindow" || a.role == "AXMenuBar" || a.role == "AXApplication") break;
    if (out.size() >= kMaxPathParts) break;
    if (among(a.role, kPathRoles) || (a.role == "AXGroup" && !a.label.empty()))
      out.push_back({a.role, clip(a.label, kMaxPathLabelChars)});
  }
  return out;
}

std::variant<Identity, Skipped> identity(const std::vector<ChainNode>& chain) {
  const auto picked = pick(chain);
  if (const Skipped* s = std::get_if<Skipped>(&picked)) return *s;
  const size_t index = std::get<size_t>(picked);
  const ChainNode& node = chain[index];
  const std::vector<ChainNode> ancestors(chain.begin() + static_cast<ptrdiff_t>(index) + 1,
                                         chain.end());
  Identity out;
  Target& t = out.target;
  t.place = place(node, ancestors);
  const auto window = std::find_if(ancestors.begin(), ancestors.end(),
                                   [](const ChainNode& a) { return a.role == "AXWindow"; });
  if (window != ancestors.end() && t.place == Place::window && node.frame && window->frame) {
    const Frame& w = *window->frame;
    const Frame& f = *node.frame;
    if (w.width >= 20 && w.height >= 20 && std::isfinite(f.x) && std::isfinite(f.y) &&
        std::isfinite(f.width) && std::isfinite(f.height) && f.width >= 2 && f.height >= 2)
      t.at = Frame{(f.x - w.x) / w.width, (f.y - w.y) / w.height, f.width / w.width,
                   f.height / w.height};
  }
  if (!(node.identifier.size() >= 4 && node.identifier.starts_with("_NS:")))
    t.identifier = clip(node.identifier, kMaxLabelChars);
  t.role = node.role;
  t.subrole = node.subrole;
  t.label = clip(node.label, kMaxLabelChars);
  t.path = path(ancestors);
  out.frame = node.frame;
  return out;
}

}  // namespace postcard
