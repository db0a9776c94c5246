// The capture of the focused field and the re-reading of a watched one.

#include <algorithm>

#include "dictation/apps/category.hpp"
#include "dictation/target/messages.hpp"
#include "dictation/target/native_adapter.hpp"
#include "models/text.hpp"

namespace dictation::target::platform {

namespace {

namespace text = models::text;

constexpr size_t kBeforeCursorChars = 400;
constexpr size_t kMaxEditSelectionChars = 16'000;

// The last `n` characters of a text.
std::string last_chars(std::string_view s, size_t n) {
  // Counted in characters, not bytes, so the cut never falls inside a UTF-8 sequence: of 1,000
  // characters with `n` = 400, the first 600 are stepped over.
  size_t total = text::char_count(s);
  size_t skip = total > n ? total - n : 0;
  size_t i = 0;
  for (size_t skipped = 0; skipped < skip && i < s.size(); ++skipped) text::next_char(s, i);
  return std::string(s.substr(i));
}

// The text before the cursor, the surroundings and (for voice edit) the selection, from a value
// split at a range; a range reaching past the value is cut to it.
void split_at(std::string_view value, ::platform::TextRange range, bool keep_selection,
              Context& context) {
  // The range counts UTF-16 units while the value is UTF-8, so the cuts are made on the converted
  // text; an emoji of four bytes is two units there.
  std::u16string units = text::to_utf16(value);
  auto size = static_cast<uint64_t>(units.size());
  auto location = static_cast<uint64_t>(std::max<int64_t>(range.location, 0));
  auto length = static_cast<uint64_t>(std::max<int64_t>(range.length, 0));
  // With a value of 10 units, location 8 and length 5 give end 10 and start 8, so the middle is
  // the last two units. Location 20 gives 10 for both, which puts the whole value before the
  // cursor.
  uint64_t end = std::min(length > UINT64_MAX - location ? UINT64_MAX : location + length, size);
  uint64_t start = std::min(location, end);
  std::string before = text::to_utf8(std::u16string_view(units).substr(0, start));
  std::string middle = text::to_utf8(std::u16string_view(units).substr(start, end - start));
  std::string after = text::to_utf8(std::u16string_view(units).substr(end));
  std::string tail = last_chars(before, kBeforeCursorChars);
  // A blank tail leaves `before_cursor` unset.
  if (!text::is_blank(tail)) context.before_cursor = std::move(tail);
  context.surroundings = pipeline::Surroundings::around_selection(before, middle, after);
  if (keep_selection) context.selection = std::move(middle);
}

// The direct tier: the field may be written and its value and selection read and spliced.
std::optional<std::pair<std::string, ::platform::TextRange>> direct_tier(
    Platform& os, const ax::Element& element) {
  if (!direct_write_check(os, element)) return std::nullopt;
  auto value = read_text(os, element, "AXValue");
  if (!value) return std::nullopt;
  auto range = read_range(os, element, "AXSelectedTextRange");
  if (!range) return std::nullopt;
  // A trial with empty text, its result dropped: a range that cannot be spliced into this value
  // rules out the direct tier before anything is written.
  if (!splice(*value, *range, "")) return std::nullopt;
  return std::pair{std::move(*value), *range};
}

}  // namespace

// Permission, focus and the secure field check come before the field's value is read, and a
// failure in any of them ends the capture. The field then gets the direct tier or, failing that,
// the paste tier; `snap.value` is set only for the direct one, and the later steps tell the two
// apart by it.
models::Result<Snapshot> NativeAdapter::capture(Purpose purpose) {
  auto os = ::platform::current();
  TRY_STATUS(permission_check(*os));
  FocusedTarget target = TRY(focused_target(*os, true));
  Snapshot snap;
  snap.application = target.app;
  snap.element = target.element;
  snap.pid = target.pid;
  snap.role = TRY(read_text(*os, target.element, "AXRole"));
  TRY_STATUS(secure_field_check(*os, target.element));

  std::optional<std::string> bundle = bundle_identifier(*os, target.pid);
  apps::Category category = apps::categorize(bundle);
  snap.terminal = category == apps::Category::terminal;

  std::optional<std::pair<std::string, ::platform::TextRange>> direct;
  // A terminal is never written directly, so its `snap.value` stays empty and it can only be a
  // paste target.
  if (!snap.terminal) direct = direct_tier(*os, target.element);
  if (direct) {
    snap.value = std::move(direct->first);
    snap.range = direct->second;
  } else if (!paste_target(*os, snap.role, target.element)) {
    chrome_switch(*os, target.app, target.pid);
    return std::unexpected(unsupported_field());
  }
  snap.reading = read_field_state(*os, target.element);

  bool edit = purpose == Purpose::edit;
  Context& context = snap.context;
  if (snap.value) {
    split_at(*snap.value, snap.range, edit, context);
  } else if (!snap.terminal && snap.role != "AXWebArea" && snap.reading.value &&
             snap.reading.range) {
    // For a paste field only the surroundings are kept from the split; the text before the cursor
    // stays unset, and an edit gets its selection from the step below.
    Context around;
    split_at(*snap.reading.value, *snap.reading.range, false, around);
    context.surroundings = around.surroundings;
  }
  // The direct tier has already set the selection for an edit, even if empty, so this second
  // source serves paste fields alone.
  if (edit && !context.selection)
    if (auto selected = read_text(*os, target.element, "AXSelectedText"))
      context.selection = std::move(*selected);
  // Exactly 16,000 characters still pass; a longer selection is refused, not cut.
  if (context.selection && text::char_count(*context.selection) > kMaxEditSelectionChars)
    return std::unexpected(models::AppError::bad_request(kSelectionTooLong));

  snap.frame = field_frame(*os, target.element);
  // Checked after the last read, because the focus may have moved during the reads and the
  // snapshot would then describe a field the user has left.
  TRY_STATUS(still_focused(*os, target.app, target.element, target.pid));
  context.app = std::move(bundle);
  context.category = category;
  context.paste = !snap.value.has_value();
  return snap;
}

// Permission, secure input and the field itself are checked again, since each may have changed
// after the write; if one check fails, the value is not read.
std::optional<std::string> NativeAdapter::reread(const Watch& watch) {
  auto os = ::platform::current();
  if (!os->accessibility().is_process_trusted() || os->apps().secure_input_enabled())
    return std::nullopt;
  if (!secure_field_check(*os, watch.field.element)) return std::nullopt;
  auto value = read_text(*os, watch.field.element, "AXValue");
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace dictation::target::platform
