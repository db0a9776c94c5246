#pragma once
// Pinned notes against the screen: what the screen reading gives (the front window with its
// controls, the control under the pointer), whether a trigger's moment has come, where an
// anchored note's control is now, the check signature that lets the app poll cheaply, and the
// anchor made of a pointed control.

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "margin/note.hpp"
#include "models/app_error.hpp"

namespace margin {

struct Seen {
  std::string role;
  std::string label;
  std::vector<std::string> path;
  Frame frame;
};

struct Front {
  std::string appId;
  std::string appName;
  std::string title;
  std::string documentPath;
  std::optional<std::string> host;
  Frame frame;
  uint64_t windowHash = 0;
  int32_t pid = 0;
  std::vector<Seen> controls;
  bool own = false;
};

struct Pointed {
  std::string appId;
  std::string appName;
  std::string title;
  std::string role;
  std::string label;
  std::vector<std::string> path;
  Frame frame;
  Frame window;
};

// What a check asks the screen reading to collect, once it has seen the window.
struct Wanted {
  std::vector<std::string> roles;
  bool site = false;
};

inline constexpr std::string_view kPointAtOne =
    "Point at one button or field in another app, then ask again.";
inline constexpr std::string_view kWholeWindow =
    "That is the whole window. Point at one button or field, then ask again.";

// The words of the front window and of its controls, made once for a check: a check matches
// every note against the same window, and splitting its texts again for each note was most of
// the check's time.
struct FrontWords {
  struct Control {
    bool usable = false;
    bool blank_label = true;
    std::vector<std::string> label;
  };
  FrontWords(const Front& front, const std::vector<Seen>& controls);
  explicit FrontWords(const Front& front) : FrontWords(front, front.controls) {}

  const Front& front;
  const std::vector<Seen>& seen;
  double diagonal;                 // of the window, at least 1: distances are measured in it
  std::vector<std::string> name;   // of the app's name
  std::bitset<256> name_starts;    // the first bytes of the name's words
  std::vector<std::string> title;  // of the window's title
  std::vector<std::string> pool;   // of the name, the title and the document path
  std::vector<Control> controls;   // one per control seen, in order
  // The usable controls of each role seen, in order, and none when the window itself is not
  // usable: a note's anchor is matched against the controls of its role alone, and its place is
  // worked out in the window.
  struct Role {
    std::string_view role;
    std::vector<size_t> controls;
  };
  std::vector<Role> roles;
};

// Byte equality in line: the app ids, roles and words a check compares are a few bytes long, and
// a call to compare each pair cost more than the comparison.
inline bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  if (i + 4 <= a.size()) {
    uint32_t x, y;
    std::memcpy(&x, a.data() + i, 4);
    std::memcpy(&y, b.data() + i, 4);
    if (x != y) return false;
    i += 4;
  }
  for (; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool trigger_matches(const Trigger& trigger, const Front& front);
bool trigger_matches(const Trigger& trigger, const FrontWords& front);
std::optional<size_t> locate(const Anchor& anchor, const Front& front,
                             const std::vector<Seen>& controls);
// The index of the anchor's control among the controls seen, or `kNotFound`: `locate` without
// the optional, which its callers read back from memory just after it was written in parts.
inline constexpr size_t kNotFound = static_cast<size_t>(-1);
size_t find_control(const Anchor& anchor, const FrontWords& front);
inline std::optional<size_t> locate(const Anchor& anchor, const FrontWords& front) {
  const size_t i = find_control(anchor, front);
  if (i == kNotFound) return std::nullopt;
  return i;
}
models::Result<Anchor> anchor_from(const Pointed& pointed);

// The two keys of the check signature, drawn once per process.
struct SignatureKeys {
  std::array<uint64_t, 2> k1{};
  std::array<uint64_t, 2> k2{};
  static SignatureKeys random();
};

std::string signature(const Front& front, uint64_t generation, const SignatureKeys& keys);

// SipHash-1-3 of the bytes with the key.
uint64_t siphash13(const std::array<uint64_t, 2>& key, std::string_view bytes);

}  // namespace margin
