// The paste: save the user's pasteboard, put the dictated text there, post Command-V, watch the
// field for the text, and put the user's contents back 650 ms after the keystroke unless the
// pasteboard changed meanwhile.

#include <algorithm>
#include <cstdlib>

#include "desktop/actions.hpp"
#include "dictation/target/messages.hpp"
#include "dictation/target/native_adapter.hpp"
#include "models/text.hpp"

namespace dictation::target {

std::string without_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = models::text::next_char(s, i);
    bool space = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                 (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                 c == 0x205F || c == 0x3000;
    if (!space) out.append(s.substr(start, i - start));
  }
  return out;
}

std::unique_ptr<Adapter> native_adapter(std::shared_ptr<Clock> clock, std::stop_token stop) {
  return std::make_unique<platform::NativeAdapter>(std::move(clock), std::move(stop));
}

}  // namespace dictation::target

namespace dictation::target::platform {

namespace {

using models::AppError;
namespace ev = ::platform::events;
namespace text = models::text;
using std::chrono::milliseconds;

constexpr milliseconds kModifierWait{800};
constexpr milliseconds kModifierPoll{20};
constexpr milliseconds kArrivalWindow{1500};
constexpr milliseconds kArrivalPoll{30};
constexpr milliseconds kFocusSampling{250};
constexpr uint64_t kHeldModifiers = 0x9E0000;  // Shift, Control, Option, Command, Fn
constexpr uint16_t kKeyV = 9;

std::unexpected<AppError> target_changed() {
  return std::unexpected(AppError::conflict(kTargetChanged));
}

std::unexpected<AppError> clipboard_not_saved() {
  return std::unexpected(AppError::unavailable(kClipboardNotSaved));
}

uint64_t utf16_length(std::string_view s) {
  return text::to_utf16(s).size();
}

uint64_t distance(int64_t a, int64_t b) {
  return static_cast<uint64_t>(a > b ? a - b : b - a);
}

// Non-overlapping occurrences of `needle` in `hay`, searched from the start.
size_t occurrences(std::string_view hay, std::string_view needle) {
  size_t count = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos;
       at = hay.find(needle, at + needle.size()))
    ++count;
  return count;
}

// Whether the field state before (B) and after (A) a paste of `pasted` shows that it arrived.
bool arrived(const FieldState& a, const FieldState& b, std::string_view pasted) {
  const int64_t n = static_cast<int64_t>(utf16_length(pasted));
  const uint64_t tolerance =
      static_cast<uint64_t>(std::count(pasted.begin(), pasted.end(), '\n')) + n / 50 + 2;
  const std::string s = without_whitespace(pasted);
  const bool ranges = a.range && b.range;
  const bool caret_right = ranges && a.range->length == 0 &&
                           distance(a.range->location, b.range->location + n) <= tolerance;
  const bool range_changed = ranges && *a.range != *b.range;

  if (a.value && b.value) {
    if (*a.value != *b.value) {
      if (!s.empty() && occurrences(without_whitespace(*a.value), s) >
                            occurrences(without_whitespace(*b.value), s))
        return true;
      if (!b.range) return false;
      const int64_t la = static_cast<int64_t>(utf16_length(*a.value));
      const int64_t lb = static_cast<int64_t>(utf16_length(*b.value));
      return distance(la, lb - std::min(b.range->length, lb) + n) <= tolerance;
    }
    if (!caret_right || !b.range || b.range->length <= 0) return false;
    std::u16string units = text::to_utf16(*b.value);
    if (b.range->location + b.range->length > static_cast<int64_t>(units.size())) return false;
    std::string selected =
        text::to_utf8(std::u16string_view(units).substr(b.range->location, b.range->length));
    return without_whitespace(selected) == s;
  }
  if (a.count && b.count) {
    if (!(*a.count != *b.count || caret_right) || !b.range) return false;
    const auto ca = static_cast<int64_t>(*a.count), cb = static_cast<int64_t>(*b.count);
    return distance(ca, cb - std::min(b.range->length, cb) + n) <= tolerance;
  }
  return caret_right && range_changed;
}

// Whether the field changed between the capture (C) and now (B).
bool reading_changed(const FieldState& c, const FieldState& b) {
  if (c.value && b.value && *c.value != *b.value) return true;
  if (c.range && b.range && *c.range != *b.range) return true;
  return (!c.value || !b.value) && c.count && b.count && *c.count != *b.count;
}

}  // namespace

NativeAdapter::NativeAdapter(std::shared_ptr<Clock> clock, std::stop_token stop,
                             std::shared_ptr<paste::Board> board)
    : clock_(std::move(clock)), stop_(std::move(stop)), board_(std::move(board)) {}

models::Result<bool> NativeAdapter::paste(const Snapshot& snap, std::string_view text) {
  auto os = ::platform::current();
  TRY_STATUS(permission_check(*os));
  PasteTarget found = TRY(paste_target_lookup(*os));
  if (found.pid != snap.pid || !same_target(*os, found.element, snap, snap.element))
    return target_changed();
  TRY_STATUS(secure_field_check(*os, found.element));
  FieldState before = read_field_state(*os, found.element);
  if (!snap.terminal && reading_changed(snap.reading, before)) return target_changed();
  if (snap.value && before.value != snap.value) return target_changed();
  TRY_STATUS(own_window_check(*os, found.pid));
  return paste_procedure(snap, text, found.element, before);
}

models::Result<bool> NativeAdapter::paste_procedure(const Snapshot& snap, std::string_view text,
                                                    const ax::Element& field,
                                                    const FieldState& before) {
  // A pending restore whose text is still on the pasteboard holds the user's contents: this paste
  // takes them over. One whose text was replaced since holds nothing of the user's any more.
  std::optional<PendingRestore> taken = std::exchange(pending_, std::nullopt);
  paste::Saved contents;
  if (taken && board_->change_count() == taken->change_count) {
    contents = std::move(taken->saved);
  } else {
    auto saved = board_->save();
    if (!saved) return clipboard_not_saved();
    contents = std::move(*saved);
  }
  std::optional<int64_t> written = board_->write_text(text);
  if (!written) {
    board_->restore(contents);
    return clipboard_not_saved();
  }
  auto checked = [&]() -> models::Status {
    auto os = ::platform::current();
    TRY_STATUS(permission_check(*os));
    PasteTarget again = TRY(paste_target_lookup(*os));
    if (again.pid != snap.pid || !(again.element == field)) return target_changed();
    TRY_STATUS(own_window_check(*os, again.pid));
    return paste_keystroke();
  }();
  if (!checked) {
    board_->restore(contents);
    return std::unexpected(checked.error());
  }
  pending_ =
      PendingRestore{std::move(contents), *written, ++generation_, clock_->now() + kRestoreDelay};
  return arrival_check(snap, text, field, before);
}

models::Status NativeAdapter::paste_keystroke() {
  auto os = ::platform::current();
  auto& events = os->events();
  auto deadline = clock_->now() + kModifierWait;
  while ((events.flags_state(ev::SourceState::hid_system) & kHeldModifiers) != 0 &&
         clock_->now() < deadline && !stop_.stop_requested())
    pause(kModifierPoll);
  auto down = events.create_keyboard_event(kKeyV, true);
  auto up = events.create_keyboard_event(kKeyV, false);
  if (!down || !up) return std::unexpected(AppError::unavailable(kNoKeystroke));
  for (ev::Event* e : {&*down, &*up}) {
    e->flags = ev::flag::command;
    e->user_data = desktop::OWN_EVENT_TAG;
    events.post(ev::TapLocation::hid, *e);
  }
  return {};
}

models::Result<bool> NativeAdapter::arrival_check(const Snapshot& snap, std::string_view text,
                                                  const ax::Element& field,
                                                  const FieldState& before) {
  const Clock::time_point start = clock_->now();
  FocusStatus worst = FocusStatus::same_target;
  while (true) {
    auto os = ::platform::current();
    Clock::time_point now = clock_->now();
    if (now < start || now - start < kFocusSampling)
      worst = std::max(worst, focus_status(*os, snap, field));
    if (arrived(read_field_state(*os, field), before, text)) return true;
    now = clock_->now();
    if ((now < start || now - start < kArrivalWindow) && !stop_.stop_requested()) {
      pause(kArrivalPoll);
      continue;
    }
    if (worst == FocusStatus::own_window)
      return std::unexpected(AppError::conflict(kWindowHadKeyboard));
    if (worst == FocusStatus::target_changed)
      return std::unexpected(AppError::conflict(kKeyboardMoved));
    return false;
  }
}

void NativeAdapter::pause(Clock::duration d) {
  clock_->sleep_for(d, stop_);
  run_due(clock_->now());
}

std::optional<Clock::time_point> NativeAdapter::due() {
  if (!pending_) return std::nullopt;
  return pending_->due;
}

void NativeAdapter::run_due(Clock::time_point now) {
  if (pending_ && now >= pending_->due) restore_pending();
}

void NativeAdapter::end() {
  if (!pending_) return;
  // The app may still be taking the dictated text off the pasteboard: the user's contents go
  // back only once the restore is due, or the app might paste those instead. The worker is
  // stopping, so its stop cannot end this wait; the restore delay bounds it.
  const Clock::time_point latest = clock_->now() + kRestoreDelay;
  clock_->sleep_until(std::min(pending_->due, latest), std::stop_token{});
  restore_pending();
}

void NativeAdapter::restore_pending() {
  PendingRestore record = std::move(*pending_);
  pending_.reset();
  // Anything else on the pasteboard now was put there by the user or another app: it stays.
  if (board_->change_count() == record.change_count) board_->restore(record.saved);
}

}  // namespace dictation::target::platform
