#pragma once
// A screen made in code for the look operations: a window list, the assistant's own ids, one
// scan answer and one recognition answer, and what was asked of it.

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "look/sources.hpp"

namespace look_testing {

class FakeSources final : public look::Sources {
 public:
  std::vector<look::veil::WindowInfo> listed;
  std::vector<int32_t> own_ids{9000, 9001};
  std::optional<look::native::AxScan> scanned;
  std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> recognized =
      std::vector<look::ocr::OcrLine>{};

  // What was asked.
  std::vector<std::pair<int32_t, look::veil::Rect>> scans;
  std::vector<look::veil::PixelRect> ocr_regions;
  std::optional<look::Picture> ocr_picture;

  std::vector<look::veil::WindowInfo> windows() override { return listed; }
  std::vector<int32_t> own() override { return own_ids; }
  std::optional<look::native::AxScan> scan(int32_t pid, const look::veil::Rect& bounds) override {
    scans.emplace_back(pid, bounds);
    return scanned;
  }
  std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> ocr(
      const look::Picture& picture, const look::veil::PixelRect& region) override {
    ocr_regions.push_back(region);
    ocr_picture = picture;
    return recognized;
  }
};

inline look::veil::WindowInfo win(std::string owner, look::veil::Rect bounds, int32_t pid,
                                  int32_t layer = 0, double alpha = 1.0) {
  return look::veil::WindowInfo{std::move(owner), bounds, alpha, pid, layer};
}

}  // namespace look_testing
