#include "margin/match.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "margin/words.hpp"
#include "models/ids.hpp"
#include "models/siphash.hpp"
#include "models/text.hpp"

namespace margin {

namespace text = models::text;

namespace {

bool usable(const Frame& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
         std::isfinite(f.height) && f.width > 0 && f.height > 0;
}

bool has(const std::vector<std::string>& pool, const std::string& w) {
  return std::find(pool.begin(), pool.end(), w) != pool.end();
}

// `text::is_blank`, answered at once when the text starts with plain ASCII that is no white
// space, as nearly every label does.
bool blank(std::string_view s) {
  if (!s.empty() && s.front() > ' ' && s.front() < 0x7F) return false;
  return text::is_blank(s);
}

// What `text::for_each_word` makes of each byte: a separator, a digit or lower-case letter, an
// upper-case letter (lower-cased by adding 32), or a byte of a character beyond ASCII.
enum ByteKind : uint8_t { kSeparator, kLower, kUpper, kWide };
constexpr std::array<uint8_t, 256> kByteKinds = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = c >= 0x80                                          ? kWide
           : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ? kLower
           : c >= 'A' && c <= 'Z'                             ? kUpper
                                                              : kSeparator;
  return t;
}();

ByteKind kind_of(char c) {
  return static_cast<ByteKind>(kByteKinds[static_cast<unsigned char>(c)]);
}

constexpr unsigned bit(ByteKind k) {
  return 1u << k;
}

// Each byte as `lower_into` writes it, lower-cased when it is an upper-case letter, with the bit
// of its kind above it: one look-up a byte.
constexpr std::array<uint16_t, 256> kFolded = [] {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto k = static_cast<ByteKind>(kByteKinds[c]);
    t[c] = static_cast<uint16_t>(bit(k) << 8 | (k == kUpper ? c + 32 : c));
  }
  return t;
}();

// Lower-cases the ASCII letters of a text into `out`, which has room for all its bytes, and gives
// the kinds of byte it holds, a bit for each. The pass does not branch on the bytes: most labels
// and trigger values are one plain word, which it leaves ready to be compared whole, and a branch
// on each byte cost more than the rest of their comparison.
unsigned lower_into(std::string_view s, char* out) {
  unsigned kinds = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint16_t folded = kFolded[static_cast<unsigned char>(s[i])];
    out[i] = static_cast<char>(folded);
    kinds |= folded >> 8;
  }
  return kinds;
}

size_t lcs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

// A word as written, compared with lower-cased words as `words` would lower-case it, without a
// copy when it is plain ASCII.
class WordAs {
 public:
  explicit WordAs(std::string_view word)
      : word_(word), plain_(std::all_of(word.begin(), word.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80;
        })) {
    if (!plain_) lowered_ = text::to_lower(word);
  }
  bool is(const std::string& lowered) const {
    if (!plain_) return lowered_ == lowered;
    if (word_.size() != lowered.size()) return false;
    for (size_t i = 0; i < word_.size(); ++i) {
      const char c = word_[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowered[i]) return false;
    }
    return true;
  }

 private:
  std::string_view word_;
  bool plain_;
  std::string lowered_;
};

// `text::trim`, without its look at every end character when both ends are plain ASCII that is
// no white space, as nearly every trigger's value is.
std::string_view trimmed(std::string_view s) {
  auto plain = [](char c) { return c > ' ' && c < 0x7F; };
  if (!s.empty() && plain(s.front()) && plain(s.back())) return s;
  return text::trim(s);
}

bool same_folding_ascii(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// How alike a note's label is to a control's words: 1 for the same words, else twice the
// label's words found among the control's over the count of both.
double label_similarity(std::string_view label, const std::vector<std::string>& lc) {
  size_t count = 0, k = 0;
  bool same = true;
  text::for_each_word(label, [&](std::string_view word) {
    const WordAs x(word);
    if (std::any_of(lc.begin(), lc.end(), [&](const auto& w) { return x.is(w); })) ++k;
    same = same && count < lc.size() && x.is(lc[count]);
    ++count;
    return true;
  });
  if (count == 0) return lc.empty() ? 1 : 0;
  if (lc.empty()) return 0;
  if (same && count == lc.size()) return 1;
  return 2.0 * static_cast<double>(k) / static_cast<double>(count + lc.size());
}

// A note's label split once for all the controls it is compared with, for `label_similarity`
// of the label and each control's words. A label of plain ASCII, as nearly every one is, is
// lower-cased here into words of its own; one with other bytes, or longer than the buffer or
// of more words than are kept, is split again for each control.
class LabelWords {
 public:
  explicit LabelWords(std::string_view label) : label_(label) {
    if (label.size() > sizeof buf_) return;
    const unsigned kinds = lower_into(label, buf_);
    if (kinds & bit(kWide)) return;
    size_t word = 0;
    if (kinds & bit(kSeparator))
      for (size_t i = 0; i < label.size(); ++i) {
        if (kind_of(label[i]) != kSeparator) continue;
        if (i > word && !add(word, i)) return;
        word = i + 1;
      }
    if (label.size() > word && !add(word, label.size())) return;
    split_ = true;
  }

  double similarity(const std::vector<std::string>& lc) const {
    if (!split_) return label_similarity(label_, lc);
    size_t k = 0;
    bool alike = true;
    for (size_t i = 0; i < count_; ++i) {
      const std::string_view x(buf_ + start_[i], size_[i]);
      // The word at the same place is compared once for both counts.
      const bool here = i < lc.size() && same_bytes(lc[i], x);
      alike = alike && here;
      if (here) {
        ++k;
        continue;
      }
      for (size_t j = 0; j < lc.size(); ++j)
        if (j != i && same_bytes(lc[j], x)) {
          ++k;
          break;
        }
    }
    if (count_ == 0) return lc.empty() ? 1 : 0;
    if (lc.empty() || k == 0) return 0;  // no word in common, and no division to wait for
    if (alike && count_ == lc.size()) return 1;
    return 2.0 * static_cast<double>(k) / static_cast<double>(count_ + lc.size());
  }

 private:
  bool add(size_t from, size_t to) {
    if (count_ == kWords) return false;
    start_[count_] = static_cast<uint8_t>(from);
    size_[count_] = static_cast<uint8_t>(to - from);
    ++count_;
    return true;
  }

  static constexpr size_t kWords = 24;
  std::string_view label_;
  bool split_ = false;
  size_t count_ = 0;
  char buf_[128];
  uint8_t start_[kWords];
  uint8_t size_[kWords];
};

// Whether every word of a plain ASCII text is among lower-cased words, and it has one at least,
// as `trigger_matches` asks of a trigger's words and the app's name; none when the text holds
// other bytes or is longer than a trigger's value may be.
std::optional<bool> ascii_words_among(std::string_view v, const std::vector<std::string>& pool) {
  char lowered[160];
  if (v.size() > sizeof lowered) return std::nullopt;
  const unsigned kinds = lower_into(v, lowered);
  if (kinds & bit(kWide)) return std::nullopt;
  bool any = false;
  auto among = [&](size_t from, size_t to) {
    any = true;
    const std::string_view x(lowered + from, to - from);
    return std::any_of(pool.begin(), pool.end(),
                       [&](const std::string& w) { return same_bytes(w, x); });
  };
  size_t word = 0;
  if (kinds & bit(kSeparator))
    for (size_t i = 0; i < v.size(); ++i) {
      if (kind_of(v[i]) != kSeparator) continue;
      if (i > word && !among(word, i)) return false;
      word = i + 1;
    }
  if (v.size() > word && !among(word, v.size())) return false;
  return any;
}

double round4(double v) {
  return std::round(v * 10'000) / 10'000;
}

}  // namespace

uint64_t siphash13(const std::array<uint64_t, 2>& key, std::string_view bytes) {
  return models::siphash(key[0], key[1], bytes, 1, 3);
}

SignatureKeys SignatureKeys::random() {
  SignatureKeys keys;
  std::string bytes = models::random_bytes(32);
  if (bytes.size() == 32) {
    std::memcpy(keys.k1.data(), bytes.data(), 16);
    std::memcpy(keys.k2.data(), bytes.data() + 16, 16);
  }
  return keys;
}

std::string signature(const Front& f, uint64_t generation, const SignatureKeys& keys) {
  auto text_hash = [&](const std::string& s) {
    std::string b = s;
    b += static_cast<char>(0xFF);
    return siphash13(keys.k1, b);
  };
  auto whole = [](double v) -> int64_t {
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::round(v));
  };
  const std::array<int64_t, 9> values{int64_t{f.pid},
                                      static_cast<int64_t>(f.windowHash),
                                      static_cast<int64_t>(text_hash(f.title)),
                                      static_cast<int64_t>(text_hash(f.documentPath)),
                                      whole(f.frame.x),
                                      whole(f.frame.y),
                                      whole(f.frame.width),
                                      whole(f.frame.height),
                                      static_cast<int64_t>(generation)};
  std::string bytes;
  auto put = [&](uint64_t v) {
    for (int k = 0; k < 8; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xff);
  };
  put(9);
  for (int64_t v : values) put(static_cast<uint64_t>(v));
  char out[17];
  std::snprintf(out, sizeof out, "%016llx",
                static_cast<unsigned long long>(siphash13(keys.k2, bytes)));
  return out;
}

FrontWords::FrontWords(const Front& f, const std::vector<Seen>& controls_seen)
    : front(f),
      seen(controls_seen),
      diagonal(std::max(
          1.0, std::sqrt(f.frame.width * f.frame.width + f.frame.height * f.frame.height))),
      name(words(f.appName)),
      title(words(f.title)) {
  for (const std::string& w : name) name_starts.set(static_cast<unsigned char>(w.front()));
  pool = name;
  pool.insert(pool.end(), title.begin(), title.end());
  for (auto& w : words(f.documentPath)) pool.push_back(std::move(w));
  controls.reserve(seen.size());
  const bool window_usable = usable(f.frame);
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen& c = seen[i];
    controls.push_back({usable(c.frame), text::is_blank(c.label), words(c.label)});
    if (!controls.back().usable || !window_usable) continue;
    auto group = std::find_if(roles.begin(), roles.end(),
                              [&](const Role& r) { return same_bytes(r.role, c.role); });
    if (group == roles.end()) group = roles.insert(roles.end(), Role{c.role, {}});
    group->controls.push_back(i);
  }
}

bool trigger_matches(const Trigger& t, const Front& front) {
  return trigger_matches(t, FrontWords(front));
}

namespace {

// The app's name against a trigger's words of any text: each word lower-cased as `words` does.
// Kept out of line, with the other kinds of trigger, so that the plain ASCII app trigger, which
// a check meets most, does not pay for their frames.
[[gnu::noinline]] bool words_among(std::string_view v, const std::vector<std::string>& name) {
  bool any = false, all = true;
  text::for_each_word(v, [&](std::string_view word) {
    any = true;
    const WordAs want(word);
    all = std::any_of(name.begin(), name.end(), [&](const auto& w) { return want.is(w); });
    return all;
  });
  return any && all;
}

[[gnu::noinline]] bool place_or_site_matches(const Trigger& t, const FrontWords& fw) {
  const Front& front = fw.front;
  switch (t.kind) {
    case When::app:
      break;
    case When::place: {
      const auto want = saved_place_words(t.value);
      if (want.empty()) return false;
      return std::all_of(want.begin(), want.end(), [&](const auto& w) { return has(fw.pool, w); });
    }
    case When::site: {
      if (!front.host) return false;
      const std::string v = text::to_lower(text::trim(t.value));
      if (v.empty()) return false;
      return *front.host == v || front.host->ends_with("." + v);
    }
  }
  return false;
}

}  // namespace

bool trigger_matches(const Trigger& t, const FrontWords& fw) {
  if (t.kind != When::app) return place_or_site_matches(t, fw);
  const std::string_view v = trimmed(t.value);
  if (same_folding_ascii(v, fw.front.appId)) return true;
  if (fw.name.empty()) return false;
  // A value that starts with a letter or digit has a first word that starts with it, lower-cased:
  // most triggers wait for other apps, and end here.
  if (!v.empty()) {
    const ByteKind k = kind_of(v.front());
    const auto first = static_cast<unsigned char>(v.front() + (k == kUpper ? 32 : 0));
    if ((k == kLower || k == kUpper) && !fw.name_starts[first]) return false;
  }
  if (auto plain = ascii_words_among(v, fw.name)) return *plain;
  return words_among(v, fw.name);
}

std::optional<size_t> locate(const Anchor& anchor, const Front& front,
                             const std::vector<Seen>& controls) {
  return locate(anchor, FrontWords(front, controls));
}

size_t find_control(const Anchor& anchor, const FrontWords& fw) {
  const Frame& w = fw.front.frame;
  auto group = std::find_if(fw.roles.begin(), fw.roles.end(), [&](const FrontWords::Role& r) {
    return same_bytes(r.role, anchor.role);
  });
  if (group == fw.roles.end()) return kNotFound;
  const bool unlabelled = blank(anchor.label);
  std::optional<LabelWords> label;
  if (!unlabelled) label.emplace(anchor.label);
  // The title bonus and the expected centre are worked out once a control of the anchor's role
  // and label is there to score.
  double bonus = 0, ex = 0, ey = 0;
  bool placed = false;
  size_t best = kNotFound;
  double best_total = 0;
  // Scores a control that fits the label, or a blank one for an unlabelled anchor, and keeps the
  // best, the earlier of two equal ones; a blank one too far from its place or on another path is
  // left out.
  auto score = [&](size_t i, double m) {
    const Seen& c = fw.seen[i];
    if (!placed) {
      if (!anchor.titleWords.empty()) {
        size_t found = 0;
        for (const auto& tw : anchor.titleWords)
          if (std::any_of(fw.title.begin(), fw.title.end(),
                          [&](const std::string& t) { return same_bytes(t, tw); }))
            ++found;
        bonus = 0.1 * static_cast<double>(found) / static_cast<double>(anchor.titleWords.size());
      }
      ex = w.x + w.width * anchor.rel.x;
      ey = w.y + w.height * anchor.rel.y;
      placed = true;
    }
    double p;
    if (anchor.path.empty())
      p = c.path.empty() ? 1 : 0;
    else if (c.path.empty())
      p = 0;
    else
      p = static_cast<double>(lcs(anchor.path, c.path)) /
          static_cast<double>(std::max(anchor.path.size(), c.path.size()));
    const double cx = c.frame.x + c.frame.width / 2, cy = c.frame.y + c.frame.height / 2;
    const double d = std::hypot(cx - ex, cy - ey) / fw.diagonal;
    double s;
    if (unlabelled) {
      if (d > 0.12 || p < 0.5) return;
      s = 0.5 + 0.4 * p - d;
    } else {
      s = m + 0.3 * p - 0.5 * d;
    }
    const double total = bonus + s;
    if (best == kNotFound || total > best_total) {
      best = i;
      best_total = total;
    }
  };
  // A labelled anchor's score only ranks the controls its label fits, with no bar to pass: the
  // first that fits is scored once a second fits too, and a sole one is the answer unscored, as
  // it is for most labels.
  size_t sole = kNotFound;
  double sole_m = 0;
  for (const size_t i : group->controls) {
    const FrontWords::Control& seen = fw.controls[i];
    if (unlabelled) {
      if (seen.blank_label) score(i, 0);
      continue;
    }
    const double m = label->similarity(seen.label);
    if (m < 0.75) continue;
    if (best == kNotFound) {
      if (sole == kNotFound) {
        sole = i;
        sole_m = m;
        continue;
      }
      score(sole, sole_m);
    }
    score(i, m);
  }
  return best == kNotFound ? sole : best;
}

models::Result<Anchor> anchor_from(const Pointed& p) {
  if (text::is_blank(p.appId) || text::is_blank(p.role) || !usable(p.window) || !usable(p.frame))
    return std::unexpected(models::AppError::bad_request(kPointAtOne));
  if (p.role == "AXWindow" ||
      (p.frame.width >= 0.9 * p.window.width && p.frame.height >= 0.9 * p.window.height))
    return std::unexpected(models::AppError::bad_request(kWholeWindow));
  Anchor a;
  for (auto& w : words(p.title)) {
    if (text::char_count(w) < 2 || has(a.titleWords, w)) continue;
    a.titleWords.push_back(std::move(w));
    if (a.titleWords.size() == 8) break;
  }
  a.appId = tidy(p.appId, 512);
  a.appName = tidy(p.appName, 80);
  a.role = tidy(p.role, 40);
  a.label = tidy(p.label, 80);
  for (size_t i = 0; i < p.path.size() && i < 6; ++i) a.path.push_back(tidy(p.path[i], 121));
  const Frame& c = p.frame;
  const Frame& w = p.window;
  a.rel.x = round4(std::clamp((c.x + c.width / 2 - w.x) / w.width, 0.0, 1.0));
  a.rel.y = round4(std::clamp((c.y + c.height / 2 - w.y) / w.height, 0.0, 1.0));
  a.rel.width = round4(std::min(c.width / w.width, 1.0));
  a.rel.height = round4(std::min(c.height / w.height, 1.0));
  return a;
}

}  // namespace margin
