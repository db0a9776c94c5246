#pragma once
// The accessibility side of the postcards: naming the control under a clicked point, and finding
// a target again in the app it names. Every element this side creates gets a messaging time-out
// of a quarter of a second; a call that fails or times out reads as a missing value and never
// fails a request. Both operations block.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility.hpp"
#include "postcard/resolve.hpp"
#include "postcard/target.hpp"

namespace postcard {

// The apps whose web areas were switched on for reading: each at most once for the life of the
// runtime, the set never cleared. One handle, made at start-up, serves every request.
class WokenApps {
 public:
  // Switches the app's web areas on when it was not yet; true when it did so now.
  bool wake(int32_t pid);

 private:
  std::mutex mu_;
  std::set<int32_t> pids_;
};

}  // namespace postcard

namespace postcard::native {

inline constexpr float kTimeout = 0.25f;

using Cf = ::platform::ax::Element;

struct Attrs {
  std::optional<Frame> frame;
  std::string role;
  std::string subrole;
  std::string identifier;
  std::vector<Cf> links;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> placeholder;
};

// The nine attribute names of a read, the link last (AXChildren or AXParent).
std::vector<std::string> attribute_names(std::string_view link);
std::optional<Attrs> read(const Cf& element, const std::vector<std::string>& names);
std::optional<std::string> value_text(const Cf& element, std::string_view role);
std::optional<std::string> label_below(const Cf& element, const std::vector<std::string>& children);

Identified identify(double x, double y, WokenApps& woken);
Resolved resolve(const ResolveRequest& request, WokenApps& woken);

}  // namespace postcard::native
