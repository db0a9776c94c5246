/*
 * Answers which app's window lies under a screen point. locate checks the request, gathers the
 * processes to skip, lets window_at pick from the current window list, and then fills in the name,
 * the process id and, through bundle_path, the app bundle. Each part of the answer is optional, so
 * a detail that cannot be found is left out instead of failing the request.
 */
#include "ink/window_at.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "look/sources.hpp"
#include "look/windows.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"
#include "records/json_readers.hpp"

namespace ink {

namespace json = models::json;

namespace {

// What the system's path query holds at most, its terminating zero included.
constexpr size_t kPathBuffer = 4096;
constexpr std::string_view kBundleMark = ".app/Contents/MacOS/";

}  // namespace

json::Read<std::vector<int32_t>> read_pids(const json::Value& v, const std::string& path) {
  return json::as_list(v, path, json::as_i32);
}

json::Read<WindowAtRequest> WindowAtRequest::from_json(const json::Value& v,
                                                       const std::string& path) {
  return json::read_record<WindowAtRequest>(v, path);
}

std::optional<look::veil::WindowInfo> window_at(const std::vector<look::veil::WindowInfo>& windows,
                                                const std::vector<int32_t>& skip, double x,
                                                double y) {
  for (const look::veil::WindowInfo& w : windows) {
    const look::veil::Rect& b = w.bounds;
    // Written as "not greater" so that an alpha that is not a number is skipped as well.
    if (w.layer != 0 || !(w.alpha > kMinAlpha) || !look::veil::finite(b)) continue;
    if (!(b.width >= kMinSide && b.height >= kMinSide)) continue;
    // A skipped process does not block the point: the search goes on to the windows behind it.
    if (std::find(skip.begin(), skip.end(), w.pid) != skip.end()) continue;
    // With half-open edges, two windows side by side never share a point: for spans 0 to 100 and
    // 100 to 200, x = 100 belongs to the second.
    if (b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height) return w;
  }
  return std::nullopt;
}

// The last mark wins, so an app nested inside another's MacOS folder gives the inner bundle.
std::optional<size_t> bundle_root(std::string_view path) {
  const size_t at = path.rfind(kBundleMark);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<std::string> bundle_path(std::string_view executable) {
  const std::optional<size_t> root = bundle_root(executable);
  if (!root) return std::nullopt;
  // The 4 keeps ".app" itself: in "/Applications/Notes.app/Contents/MacOS/Notes" the mark is at
  // 19, and the first 23 bytes are "/Applications/Notes.app".
  const std::string_view cut = executable.substr(0, *root + 4);
  if (!cut.starts_with('/')) return std::nullopt;
  for (size_t i = 0; i < cut.size();) {
    const char32_t c = models::text::next_char(cut, i);
    if (models::text::is_control(c)) return std::nullopt;
  }
  return std::string(cut);
}

models::Result<WindowAtResponse> locate(const WindowAtRequest& request) {
  // The finite tests are needed because a NaN would pass both comparisons. Negative coordinates
  // are accepted down to the same distance.
  if (!std::isfinite(request.x) || !std::isfinite(request.y) || std::abs(request.x) > kMaxPoint ||
      std::abs(request.y) > kMaxPoint)
    return std::unexpected(models::AppError::bad_request(kOutsideScreen));
  // Only the caller's ids count towards this limit; the runtime's own are added afterwards.
  if (request.exclude.size() > kMaxExclude)
    return std::unexpected(models::AppError::bad_request(kTooManySkipped));
  std::vector<int32_t> skip = look::Native().own();
  skip.insert(skip.end(), request.exclude.begin(), request.exclude.end());
  const auto found = window_at(look::native::mac::windows(), skip, request.x, request.y);
  WindowAtResponse out;
  // No window under the point is a normal answer with all members absent, not an error.
  if (!found) return out;
  const std::string_view app =
      models::text::first_chars(models::text::trim(found->owner), kMaxAppChars);
  if (!app.empty()) out.app = std::string(app);
  out.pid = found->pid;
  const auto os = ::platform::current();
  const std::optional<std::string> executable = os->apps().process_path(found->pid);
  // The buffer size includes the terminating zero, so a path of 4,095 bytes is the longest
  // accepted. A longer one leaves only `path` unset.
  if (executable && !executable->empty() && executable->size() < kPathBuffer) {
    // The bytes as UTF-8, each invalid sequence replaced.
    std::string text;
    for (size_t i = 0; i < executable->size();)
      models::text::append_utf8(text, models::text::next_char(*executable, i));
    out.path = bundle_path(text);
  }
  return out;
}

}  // namespace ink
