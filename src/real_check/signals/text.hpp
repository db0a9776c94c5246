#pragma once
// The text primitives of the local scam check: normalizing, whole-word phrase matching, clipping,
// the alarm-phrase test, the phone-number finder, the domain test and the page address. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace real_check::signals {

struct Address {
  std::string host;                   // ASCII form, lower-cased, trailing dots removed
  std::string display;                // scheme://host/path, at most 160 characters plus "…"
  std::optional<std::string> scheme;  // only when the text itself held "://"
  bool userinfo = false;
  bool operator==(const Address&) const = default;
};

// Unicode letter or digit (Alphabetic or Numeric).
bool is_alnum(char32_t c);

// Lower-cased, curly single quotes made straight, separator runs made one space, trimmed.
std::string normalize(std::string_view text);
// `normalize(text)` written at the end of `out`: a page's texts go into one buffer, not a string
// each.
void append_normalized(std::string& out, std::string_view text);

// The phrase occurs with no letter or digit right before or after it.
bool has_phrase(std::string_view text, std::string_view phrase);

// Many phrases looked for in one pass over a text, each answered as `has_phrase` answers it: a
// page's texts are long and most phrases are not in them, and a search per phrase read the whole
// text again for each one.
class PhraseSet {
 public:
  explicit PhraseSet(const std::vector<std::string_view>& phrases);

  class Found {
   public:
    // `has_phrase(text, phrase)`; a phrase the set does not hold is searched for on its own.
    bool has(std::string_view phrase) const;
    // The same for the phrase of a place in the set (`PhraseSet::id`).
    bool has(size_t id) const { return found_[id]; }

   private:
    friend class PhraseSet;
    const PhraseSet* set_ = nullptr;
    std::string_view text_;
    std::vector<bool> found_;
  };
  Found in(std::string_view text) const;
  // The phrase's place in the set.
  std::optional<size_t> id(std::string_view phrase) const;

 private:
  // The phrases by their first `key_` bytes, hashed into buckets. A text is read one window of
  // that many bytes at a time, and only the phrases of the window's bucket that start with it are
  // compared on. Each window is tested on its own: a state machine waits at every byte on the
  // step before, and that wait was most of the check's time on a long page.
  struct Start {
    uint32_t key;  // the first `key_` bytes, the first one lowest
    uint32_t id;
  };
  static constexpr int kBucketBits = 12;
  static uint32_t bucket_of(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kBucketBits); }

  std::vector<std::string_view> phrases_;
  std::unordered_map<std::string_view, size_t> id_;
  size_t key_ = 0;                // 3, or the shortest phrase's size when that is shorter
  std::vector<uint32_t> bucket_;  // per bucket, where its starts begin in `starts_`; one more
  std::vector<Start> starts_;     // by bucket
};

// At most n characters, else the first n followed by "…".
std::string clip(std::string_view text, size_t n);

// The first alarm phrase of the text, when there is one.
std::optional<std::string_view> alarm_phrase(std::string_view text);

std::vector<std::string> phone_numbers(std::string_view text);

// The host is the domain or under it; a domain "name.*" stands for the name under a common ending.
bool on_domain(std::string_view host, std::string_view domain);

// The page address, or none when the text is not a usable web address.
std::optional<Address> address(std::string_view text);

}  // namespace real_check::signals
