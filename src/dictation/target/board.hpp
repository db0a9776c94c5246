#pragma once
// The pasteboard as a paste uses it: save what the user had, put the dictated text there, and
// put the saved contents back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dictation::target::paste {

// Limits of what is saved. More is refused rather than cut: a restore that silently lost items
// or types would hand the user back a different clipboard than they had.
inline constexpr size_t kMaxSavedItems = 64;
inline constexpr size_t kMaxSavedTypes = 64;
inline constexpr size_t kMaxSavedBytes = 8 * 1024 * 1024;

// Items in pasteboard order, each its (type, data) pairs in the item's type order.
using SavedItem = std::vector<std::pair<std::string, std::string>>;
using Saved = std::vector<SavedItem>;

// The markers that ask clipboard history tools not to keep a text.
inline constexpr std::string_view kTransientType = "org.nspasteboard.TransientType";
inline constexpr std::string_view kConcealedType = "org.nspasteboard.ConcealedType";

class Board {
 public:
  virtual ~Board() = default;
  // The change count after the text was written; none when the write failed.
  virtual std::optional<int64_t> write_text(std::string_view text) = 0;
  // None when the contents cannot be saved safely (promised data, too much, no pasteboard).
  virtual std::optional<Saved> save() = 0;
  virtual void restore(const Saved& saved) = 0;
  virtual int64_t change_count() = 0;
};

}  // namespace dictation::target::paste

namespace dictation::target::macos {

// The general pasteboard of the platform.
class GeneralPasteboard final : public paste::Board {
 public:
  std::optional<int64_t> write_text(std::string_view text) override;
  std::optional<paste::Saved> save() override;
  void restore(const paste::Saved& saved) override;
  int64_t change_count() override;
};

}  // namespace dictation::target::macos
