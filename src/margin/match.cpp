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
    : front(f), seen(controls_seen), name(words(f.appName)), title(words(f.title)) {
  pool = name;
  pool.insert(pool.end(), title.begin(), title.end());
  for (auto& w : words(f.documentPath)) pool.push_back(std::move(w));
  controls.reserve(seen.size());
  for (const Seen& c : seen)
    controls.push_back({usable(c.frame), text::is_blank(c.label), words(c.label)});
}

bool trigger_matches(const Trigger& t, const Front& front) {
  return trigger_matches(t, FrontWords(front));
}

bool trigger_matches(const Trigger& t, const FrontWords& fw) {
  const Front& front = fw.front;
  switch (t.kind) {
    case When::app: {
      const std::string_view v = trimmed(t.value);
      if (same_folding_ascii(v, front.appId)) return true;
      if (fw.name.empty()) return false;
      bool any = false, all = true;
      text::for_each_word(v, [&](std::string_view word) {
        any = true;
        const WordAs want(word);
        all =
            std::any_of(fw.name.begin(), fw.name.end(), [&](const auto& w) { return want.is(w); });
        return all;
      });
      return any && all;
    }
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

std::optional<size_t> locate(const Anchor& anchor, const Front& front,
                             const std::vector<Seen>& controls) {
  return locate(anchor, FrontWords(front, controls));
}

std::optional<size_t> locate(const Anchor& anchor, const FrontWords& fw) {
  const Frame& w = fw.front.frame;
  if (!usable(w)) return std::nullopt;
  double bonus = 0;
  if (!anchor.titleWords.empty()) {
    size_t found = 0;
    for (const auto& tw : anchor.titleWords)
      if (has(fw.title, tw)) ++found;
    bonus = 0.1 * static_cast<double>(found) / static_cast<double>(anchor.titleWords.size());
  }
  if (fw.seen.empty()) return std::nullopt;
  const double diag = std::max(1.0, std::sqrt(w.width * w.width + w.height * w.height));
  const double ex = w.x + w.width * anchor.rel.x;
  const double ey = w.y + w.height * anchor.rel.y;
  const bool unlabelled = text::is_blank(anchor.label);
  std::optional<size_t> best;
  double best_total = 0;
  for (size_t i = 0; i < fw.seen.size(); ++i) {
    const Seen& c = fw.seen[i];
    const FrontWords::Control& seen = fw.controls[i];
    if (c.role != anchor.role || !seen.usable) continue;
    double p;
    if (anchor.path.empty())
      p = c.path.empty() ? 1 : 0;
    else if (c.path.empty())
      p = 0;
    else
      p = static_cast<double>(lcs(anchor.path, c.path)) /
          static_cast<double>(std::max(anchor.path.size(), c.path.size()));
    const double cx = c.frame.x + c.frame.width / 2, cy = c.frame.y + c.frame.height / 2;
    const double d = std::hypot(cx - ex, cy - ey) / diag;
    double s;
    if (unlabelled) {
      if (!seen.blank_label || d > 0.12 || p < 0.5) continue;
      s = 0.5 + 0.4 * p - d;
    } else {
      const double m = label_similarity(anchor.label, seen.label);
      if (m < 0.75) continue;
      s = m + 0.3 * p - 0.5 * d;
    }
    const double total = bonus + s;
    if (!best || total > best_total) {
      best = i;
      best_total = total;
    }
  }
  return best;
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
