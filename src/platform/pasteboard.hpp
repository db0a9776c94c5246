#pragma once
// The general pasteboard: items of (type, data) pairs and the change count that grows with every
// clearing.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

inline constexpr const char* kPlainTextType = "public.utf8-plain-text";

struct PasteboardItem {
  // Type identifier and the bytes for it, in the item's type order.
  std::vector<std::pair<std::string, std::string>> entries;

  const std::string* data_for(std::string_view type) const {
    for (const auto& [t, d] : entries)
      if (t == type) return &d;
    return nullptr;
  }
  bool operator==(const PasteboardItem&) const = default;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual int64_t change_count() = 0;
  // None when the pasteboard cannot be read.
  virtual std::optional<std::vector<PasteboardItem>> items() = 0;
  // Empties the pasteboard; gives the new change count.
  virtual int64_t clear_contents() = 0;
  // Adds the items after a clearing; false when the write fails.
  virtual bool write_objects(const std::vector<PasteboardItem>& items) = 0;
};

}  // namespace platform
