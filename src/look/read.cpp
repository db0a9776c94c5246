/*
 * Finds the front window of another app in the list the sources give, reads its accessibility
 * text, and answers with masked, clipped text and the lane for the question. read_with checks the
 * request limits, routes the question, picks the window and tests the excluded apps before it asks
 * for a scan. Each early return leaves the later response fields at their defaults. The window
 * list is taken in order: the first candidate is the front window, and those after it are tried
 * for its group.
 */
#include "look/read.hpp"

#include <algorithm>
#include <cmath>

#include "look/never_show.hpp"
#include "look/router.hpp"
#include "models/text.hpp"

namespace look {

namespace {

using models::AppError;
using veil::Rect;
using veil::WindowInfo;

constexpr double kMinSide = 40;
constexpr double kLeastAlpha = 0.01;

bool is_own(int32_t pid, const std::vector<int32_t>& own) {
  return std::ranges::find(own, pid) != own.end();
}

// Masks and clips one text of the scan (0: not clipped), adding its counts.
std::string masked_text(std::string_view text, size_t limit, redact::Counts& counts, bool* cut) {
  // Masking comes before clipping, so a number that straddles the limit is already a marker when
  // the cut is made; clipped first, its leading digits could be too few to be recognised. The
  // counts cover the whole text, including markers the clip then drops.
  redact::Masked m = redact::mask(text);
  counts += m.counts;
  if (limit == 0) return std::move(m.text);
  auto [clipped, was_cut] = clip_chars(m.text, limit);
  if (cut) *cut = was_cut;
  return std::move(clipped);
}

}  // namespace

models::json::Value ReadResponse::to_json() const {
  return models::json::write_record(*this);
}

models::json::Read<ReadRequest> ReadRequest::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<ReadRequest>(v, path);
}

std::pair<std::string, bool> clip_chars(std::string_view text, size_t n) {
  const std::string_view first = models::text::first_chars(text, n);
  return {std::string(first), first.size() < text.size()};
}

bool front_candidate(const WindowInfo& w, const std::vector<int32_t>& own) {
  return w.layer == 0 && !is_own(w.pid, own) && w.alpha > kLeastAlpha && veil::finite(w.bounds) &&
         w.bounds.width >= kMinSide && w.bounds.height >= kMinSide;
}

Rect group_frame(const WindowInfo& front, const std::vector<WindowInfo>& behind,
                 const std::vector<int32_t>& own) {
  Rect u = front.bounds;
  for (const WindowInfo& w : behind) {
    // The negated comparisons also skip a NaN alpha or size. A window skipped here does not end
    // the group; a visible window of another process, or one that does not join, does.
    if (w.layer != 0 || is_own(w.pid, own) || !(w.alpha > kLeastAlpha) || !veil::finite(w.bounds) ||
        !(w.bounds.width > 0) || !(w.bounds.height > 0))
      continue;
    if (w.pid != front.pid) break;
    if (!veil::joins_group(w.bounds, u)) break;
    // The next window is tested against the grown frame: with a front window from y 100 to 500 and
    // a joined panel from 500 to 550, a window starting at 550 can still join.
    u = veil::united(u, w.bounds);
  }
  return u;
}

models::Result<ReadResponse> read_with(Sources& sources, const ReadRequest& request) {
  if (models::text::char_count(request.question) > kMaxQuestionChars)
    return std::unexpected(AppError::bad_request(kQuestionTooLong));
  if (request.never_show.size() > kMaxNeverShow)
    return std::unexpected(AppError::bad_request(kTooManyNeverShow));
  const std::vector<std::string> never_show = TRY(never_show_list(request.never_show));
  const router::Route route = router::route(request.question);

  const std::vector<WindowInfo> windows = sources.windows();
  const std::vector<int32_t> own = sources.own();

  ReadResponse out;
  out.scope = route.scope;
  out.lane = Lane::look;
  auto front =
      std::ranges::find_if(windows, [&](const WindowInfo& w) { return front_candidate(w, own); });
  if (front == windows.end()) {
    // The lane stays look either way; the router's own reason survives only when the question was
    // bound for that lane anyway and nothing forced a read.
    out.reason = route.lane == Lane::read || request.force ? "no-window" : route.reason;
    return out;
  }
  const Rect group =
      group_frame(*front, std::vector<WindowInfo>(std::next(front), windows.end()), own);
  out.app = front->owner;
  // Tested before the look return and before the scan, so a listed app gives the private lane even
  // for a forced or look question, and its text is not scanned.
  for (const std::string& name : never_show) {
    if (veil::app_matches(front->owner, name)) {
      out.reason = "never-show";
      out.lane = Lane::private_;
      return out;
    }
  }
  if (route.lane == Lane::look && !request.force) {
    out.reason = route.reason;
    return out;
  }
  auto scan = sources.scan(front->pid, group);
  if (!scan) {
    out.reason = "no-accessibility";
    return out;
  }

  std::string joined;
  for (const native::AxLine& line : scan->lines) {
    joined.append(models::text::trim(line.text));
    joined.push_back('\n');
  }
  bool text_cut = false;
  out.text = masked_text(models::text::trim_end(joined), kMaxTextChars, out.masked, &text_cut);
  out.title = masked_text(models::text::trim(scan->title), 0, out.masked, nullptr);
  out.selection =
      masked_text(models::text::trim(scan->selection), kMaxSelectionChars, out.masked, nullptr);
  out.pointer =
      masked_text(models::text::trim(scan->pointed), kMaxPointerChars, out.masked, nullptr);
  out.secure_fields = scan->secure.size();
  // A clipped selection or pointer text does not set this flag.
  out.truncated = text_cut || scan->truncated;
  // Counted after masking, so markers add to the length. With no selection, 39 characters go to
  // look and 40 to read; any selection keeps the read lane.
  if (models::text::char_count(out.text) < kLittleTextChars && out.selection.empty()) {
    out.reason = "little-text";
    out.lane = Lane::look;
  } else {
    out.reason = route.reason;
    out.lane = Lane::read;
  }
  return out;
}

}  // namespace look
