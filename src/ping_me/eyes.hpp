#pragma once
// Everything a watch needs of the screen, as one interface shared by the start and every watch
// thread: the capture permission, the window list and one window's state, a picture of part of a
// window, the accessibility element under a point, text recognition, the accessibility text of a
// window and whether the screen is being shared. `NativeEyes` is the system's own, through the
// platform layer; tests stand in their own. Every operation blocks.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "look/ax_scan.hpp"
#include "look/ocr.hpp"
#include "look/rect.hpp"

namespace ping_me {

namespace native {

// One on-screen window.
struct Win {
  std::string owner;
  look::veil::Rect bounds;
  double alpha = 1.0;
  uint32_t id = 0;
  int32_t pid = 0;
  int32_t layer = 0;
  bool operator==(const Win&) const = default;
};

// A window's state: gone, hidden, or shown with its frame.
struct Presence {
  enum class State { gone, hidden, shown } state = State::gone;
  look::veil::Rect frame;
};

// The accessibility element under a point.
struct Element {
  std::optional<double> value;
  std::optional<double> min;
  std::optional<double> max;
  std::string role;
  std::optional<std::string> text;
  look::veil::Rect frame;
};

}  // namespace native

class Eyes {
 public:
  virtual ~Eyes() = default;
  virtual bool screen_access() = 0;
  virtual std::vector<native::Win> windows() = 0;
  virtual std::vector<int32_t> own() = 0;
  virtual native::Presence window(uint32_t id) = 0;
  virtual std::optional<look::Picture> capture(uint32_t id, const look::veil::Rect& area) = 0;
  virtual std::optional<native::Element> element_at(int32_t pid, double x, double y) = 0;
  virtual std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> ocr(
      const look::Picture& picture) = 0;
  virtual std::optional<look::native::AxScan> scan(int32_t pid, const look::veil::Rect& bounds) = 0;
  virtual bool sharing() = 0;
};

// No data: one serves every watch.
class NativeEyes final : public Eyes {
 public:
  bool screen_access() override;
  std::vector<native::Win> windows() override;
  std::vector<int32_t> own() override;
  native::Presence window(uint32_t id) override;
  std::optional<look::Picture> capture(uint32_t id, const look::veil::Rect& area) override;
  std::optional<native::Element> element_at(int32_t pid, double x, double y) override;
  std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> ocr(
      const look::Picture& picture) override;
  std::optional<look::native::AxScan> scan(int32_t pid, const look::veil::Rect& bounds) override;
  bool sharing() override;
};

namespace native::mac {

// The window list of `options` relative to `relative_to`, each window with its on-screen flag;
// at most 512 descriptions are looked at, and those without a number, owner or bounds skipped.
std::vector<std::pair<Win, bool>> window_list(uint32_t options, int64_t relative_to);
Presence window(uint32_t id);
std::optional<look::Picture> capture(uint32_t id, const look::veil::Rect& area);
std::optional<Element> element_at(int32_t pid, double x, double y);

}  // namespace native::mac

}  // namespace ping_me
