/*
 * Moves text and saved contents between a paste and the system pasteboard, keeping no state of its
 * own between calls. `save` has to come before `write_text`, which clears the board, and its
 * result is what `restore` later puts back. The count that `write_text` returns can be compared
 * with a later `change_count` to see whether the board has changed since.
 */
#include "dictation/target/board.hpp"

#include <algorithm>
#include <array>

#include "platform/platform.hpp"

namespace dictation::target::macos {

namespace {

// Types that only promise their data: it cannot be read now, so it cannot be put back later.
bool promises_data(std::string_view type) {
  static constexpr std::array<std::string_view, 5> kPromised = {
      "NSPromiseContentsPboardType", "com.apple.NSFilePromiseItemMetaData",
      "com.apple.pasteboard.promised-file-url", "com.apple.pasteboard.promised-file-content-type",
      "com.apple.pasteboard.promised-suggested-file-name"};
  return std::find(kPromised.begin(), kPromised.end(), type) != kPromised.end();
}

}  // namespace

std::optional<int64_t> GeneralPasteboard::write_text(std::string_view text) {
  auto os = ::platform::current();
  auto& board = os->pasteboard();
  ::platform::PasteboardItem item{{{::platform::kPlainTextType, std::string(text)},
                                   {std::string(paste::kTransientType), std::string()},
                                   {std::string(paste::kConcealedType), std::string()}}};
  // The old contents go before the write is tried, so after a failed write only `restore` can
  // bring them back.
  board.clear_contents();
  if (!board.write_objects({item})) return std::nullopt;
  return board.change_count();
}

std::optional<paste::Saved> GeneralPasteboard::save() {
  auto os = ::platform::current();
  auto items = os->pasteboard().items();
  // No list at all is a refusal, while an empty list gives an empty `Saved`, which `restore` turns
  // into a cleared board.
  if (!items) return std::nullopt;
  if (items->size() > paste::kMaxSavedItems) return std::nullopt;
  paste::Saved saved;
  size_t total = 0;
  for (const ::platform::PasteboardItem& item : *items) {
    if (item.entries.size() > paste::kMaxSavedTypes) return std::nullopt;
    paste::SavedItem pairs;
    for (const auto& [type, data] : item.entries) {
      if (promises_data(type)) return std::nullopt;
      // The total runs across all items: two of 5 MiB each reach 10 MiB at the second, and the
      // whole save is refused.
      total += data.size();
      if (total > paste::kMaxSavedBytes) return std::nullopt;
      pairs.emplace_back(type, data);
    }
    saved.push_back(std::move(pairs));
  }
  return saved;
}

void GeneralPasteboard::restore(const paste::Saved& saved) {
  auto os = ::platform::current();
  auto& board = os->pasteboard();
  board.clear_contents();
  if (saved.empty()) return;  // it was empty before the paste
  std::vector<::platform::PasteboardItem> items;
  items.reserve(saved.size());
  for (const paste::SavedItem& pairs : saved) items.push_back(::platform::PasteboardItem{pairs});
  (void)board.write_objects(items);  // nothing more can be done for a failed restore
}

int64_t GeneralPasteboard::change_count() {
  return ::platform::current()->pasteboard().change_count();
}

}  // namespace dictation::target::macos
