#pragma once
// How the look operations reach the screen: the window list, the assistant's own process ids, the
// accessibility text of a window group, and text recognition of a box of a picture. `Native` is
// the system's own (through the platform layer); tests and later screen features may stand in
// their own. Every operation blocks.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "look/ax_scan.hpp"
#include "look/ocr.hpp"
#include "look/rect.hpp"

namespace look {

class Sources {
 public:
  virtual ~Sources() = default;
  virtual std::vector<veil::WindowInfo> windows() = 0;
  virtual std::vector<int32_t> own() = 0;
  virtual std::optional<native::AxScan> scan(int32_t pid, const veil::Rect& bounds) = 0;
  virtual std::expected<std::vector<ocr::OcrLine>, ocr::OcrError> ocr(
      const Picture& picture, const veil::PixelRect& region) = 0;
};

// No fields, no state: a fresh one per request serves.
class Native final : public Sources {
 public:
  std::vector<veil::WindowInfo> windows() override;
  // This process, then its parent (the desktop app that started it).
  std::vector<int32_t> own() override;
  std::optional<native::AxScan> scan(int32_t pid, const veil::Rect& bounds) override;
  std::expected<std::vector<ocr::OcrLine>, ocr::OcrError> ocr(
      const Picture& picture, const veil::PixelRect& region) override;
};

}  // namespace look
