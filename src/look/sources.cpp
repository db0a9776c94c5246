/*
 * Forwards the look operations to the platform code for windows, accessibility scan and text
 * recognition, without caching or changing a result; only the process id list is put together
 * here, from the current platform.
 */
#include "look/sources.hpp"

#include "look/windows.hpp"
#include "platform/platform.hpp"

namespace look {

std::vector<veil::WindowInfo> Native::windows() {
  return native::mac::windows();
}

std::vector<int32_t> Native::own() {
  const auto os = ::platform::current();
  return {os->apps().self_pid(), os->apps().self_parent_pid()};
}

std::optional<native::AxScan> Native::scan(int32_t pid, const veil::Rect& bounds) {
  return native::mac::scan(pid, bounds);
}

std::expected<std::vector<ocr::OcrLine>, ocr::OcrError> Native::ocr(const Picture& picture,
                                                                    const veil::PixelRect& region) {
  return ocr::mac::recognize(picture, region);
}

}  // namespace look
