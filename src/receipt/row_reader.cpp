#include "receipt/row_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace receipt {

namespace {

// A row's keys and a content part's keys, as both readers number them; they index kRowKeys and
// kPartKeys.
enum RowKey : int {
  kAt,
  kTrigger,
  kVia,
  kHost,
  kKind,
  kModel,
  kContent,
  kVeils,
  kTokens,
  kSeconds,
  kCents,
  kBasis,
  kPrice,
  kOk,
  kJob
};
enum PartKey : int { kPartType, kPartCount, kPartBytes, kPartTokens };
constexpr std::array<std::string_view, 4> kPartKeys{"type", "count", "bytes", "tokens"};

// Month-file lines are read straight from the parser's events into a row, without building a
// JSON value first: a busy month holds a hundred thousand lines and they are all read at start-up.
// So this reader stays beside the row's declared fields instead of reading through them; it reads
// what they declare (the row tests hold the two to the same lines).
// Rules: the known keys of a row, of its token counts and of a part may each come once, in any
// order; unknown keys are skipped with whatever value they hold; a key given twice, a value of
// the wrong type, an enumeration value outside its list or a missing required key refuses the
// line.
class RowReader {
 public:
  using Json = nlohmann::json;

  bool null() { return scalar(Scalar{Scalar::null}); }
  bool boolean(bool b) {
    Scalar v{Scalar::boolean};
    v.b = b;
    return scalar(v);
  }
  bool number_integer(Json::number_integer_t i) {
    if (i >= 0) return number_unsigned(static_cast<uint64_t>(i));
    Scalar v{Scalar::negative};
    v.d = static_cast<double>(i);
    return scalar(v);
  }
  bool number_unsigned(Json::number_unsigned_t u) {
    Scalar v{Scalar::unsigned_integer};
    v.u = u;
    v.d = static_cast<double>(u);
    return scalar(v);
  }
  bool number_float(Json::number_float_t d, const Json::string_t&) {
    Scalar v{Scalar::fraction};
    v.d = d;
    return scalar(v);
  }
  bool string(Json::string_t& s) {
    Scalar v{Scalar::text};
    v.s = &s;
    return scalar(v);
  }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (skip_ > 0) return ++skip_, true;
    switch (where_) {
      case Where::start:
        where_ = Where::row;
        return true;
      case Where::row:
        if (row_.field == kTokens) return enter(Where::tokens, tokens_);
        return skip_unknown(row_);
      case Where::content:
        part_ = {};
        return enter(Where::part, part_keys_);
      case Where::tokens:
        return skip_unknown(tokens_);
      case Where::part:
        return skip_unknown(part_keys_);
      case Where::done:
        return false;
    }
    return false;
  }
  bool start_array(std::size_t) {
    if (skip_ > 0) return ++skip_, true;
    switch (where_) {
      case Where::row:
        if (row_.field == kContent) return where_ = Where::content, true;
        return skip_unknown(row_);
      case Where::tokens:
        return skip_unknown(tokens_);
      case Where::part:
        return skip_unknown(part_keys_);
      default:
        return false;
    }
  }
  bool end_array() {
    if (skip_ > 0) return --skip_, true;
    if (where_ != Where::content) return false;
    where_ = Where::row;
    return true;
  }
  bool end_object() {
    if (skip_ > 0) return --skip_, true;
    switch (where_) {
      case Where::part:
        if (!part_keys_.has(kPartType) || !part_keys_.has(kPartCount)) return false;
        row_.value.content.push_back(part_);
        where_ = Where::content;
        return true;
      case Where::tokens:
        where_ = Where::row;
        return true;
      case Where::row:
        for (int required : {kAt, kTrigger, kHost, kKind, kCents, kBasis, kOk})
          if (!row_.has(required)) return false;
        where_ = Where::done;
        return true;
      default:
        return false;
    }
  }
  bool key(Json::string_t& k) {
    if (skip_ > 0) return true;
    switch (where_) {
      case Where::row:
        return row_.key(k, kRowKeys);
      case Where::tokens:
        return tokens_.key(k, kTokenKeys);
      case Where::part:
        return part_keys_.key(k, kPartKeys);
      default:
        return false;
    }
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<Row> take() {
    if (where_ != Where::done) return std::nullopt;
    return std::move(row_.value);
  }

 private:
  enum class Where { start, row, content, part, tokens, done };

  struct Scalar {
    enum Kind { null, boolean, unsigned_integer, negative, fraction, text } kind;
    bool b = false;
    uint64_t u = 0;
    double d = 0;
    std::string* s = nullptr;

    bool is_number() const {
      return kind == unsigned_integer || kind == negative || kind == fraction;
    }
  };

  static constexpr int kUnknown = -1;
  static constexpr std::array<std::string_view, 15> kRowKeys{
      "at",     "trigger", "via",   "host",  "kind",  "model", "content", "veils",
      "tokens", "seconds", "cents", "basis", "price", "ok",    "job"};
  static constexpr std::array<std::string_view, 11> kTokenKeys = [] {
    std::array<std::string_view, 11> keys{};
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = kTokenFields[i].key;
    return keys;
  }();

  // The keys met so far in one object, and the key whose value comes next.
  struct Keys {
    uint32_t seen = 0;
    std::vector<std::string> unknown;
    int field = kUnknown;

    bool has(int i) const { return (seen >> i) & 1u; }
    template <size_t N>
    bool key(const std::string& k, const std::array<std::string_view, N>& names) {
      for (size_t i = 0; i < N; ++i) {
        if (names[i] != k) continue;
        if (has(static_cast<int>(i))) return false;
        seen |= 1u << i;
        field = static_cast<int>(i);
        return true;
      }
      if (std::find(unknown.begin(), unknown.end(), k) != unknown.end()) return false;
      unknown.push_back(k);
      field = kUnknown;
      return true;
    }
  };
  struct RowKeys : Keys {
    Row value;
  };

  bool enter(Where where, Keys& keys) {
    keys.seen = 0;
    keys.unknown.clear();
    keys.field = kUnknown;
    where_ = where;
    return true;
  }
  // A container is only acceptable as the value of an unknown key, which is skipped whole.
  bool skip_unknown(const Keys& keys) {
    if (keys.field != kUnknown) return false;
    skip_ = 1;
    return true;
  }

  bool scalar(const Scalar& v) {
    if (skip_ > 0) return true;
    switch (where_) {
      case Where::row:
        return row_scalar(v);
      case Where::tokens:
        return tokens_.field == kUnknown || count(v, &tokens_value(tokens_.field));
      case Where::part:
        return part_scalar(v);
      default:
        return false;
    }
  }

  uint64_t& tokens_value(int i) {
    return row_.value.tokens.*kTokenFields[static_cast<size_t>(i)].member;
  }

  static bool count(const Scalar& v, uint64_t* out, uint64_t max = UINT64_MAX) {
    if (v.kind != Scalar::unsigned_integer || v.u > max) return false;
    *out = v.u;
    return true;
  }
  // A spelling of an enumeration, as its table names it.
  template <class E>
  static bool spelled(const Scalar& v, E* out) {
    if (v.kind != Scalar::text) return false;
    auto e = models::json::from_spelling<E>(*v.s);
    if (!e) return false;
    *out = *e;
    return true;
  }
  static bool text(const Scalar& v, std::string* out) {
    if (v.kind != Scalar::text) return false;
    *out = std::move(*v.s);
    return true;
  }
  static bool optional_text(const Scalar& v, std::optional<std::string>* out) {
    if (v.kind == Scalar::null) return out->reset(), true;
    if (v.kind != Scalar::text) return false;
    *out = std::move(*v.s);
    return true;
  }

  bool row_scalar(const Scalar& v) {
    Row& r = row_.value;
    switch (row_.field) {
      case kUnknown:
        return true;
      case kAt:
        return count(v, &r.at);
      case kTrigger:
        return spelled(v, &r.trigger);
      case kVia:
        return optional_text(v, &r.via);
      case kHost:
        return text(v, &r.host);
      case kKind:
        return spelled(v, &r.kind);
      case kModel:
        return optional_text(v, &r.model);
      case kVeils: {
        if (v.kind == Scalar::null) return r.veils.reset(), true;
        uint64_t n = 0;
        if (!count(v, &n, UINT32_MAX)) return false;
        r.veils = static_cast<uint32_t>(n);
        return true;
      }
      case kSeconds:
        if (v.kind == Scalar::null) return r.seconds.reset(), true;
        if (!v.is_number()) return false;
        r.seconds = v.d;
        return true;
      case kCents:
        if (!v.is_number()) return false;
        r.cents = v.d;
        return true;
      case kBasis:
        return spelled(v, &r.basis);
      case kPrice: {
        if (v.kind == Scalar::null) return r.price.reset(), true;
        PriceBasis p{};
        if (!spelled(v, &p)) return false;
        r.price = p;
        return true;
      }
      case kOk:
        if (v.kind != Scalar::boolean) return false;
        r.ok = v.b;
        return true;
      case kJob:
        return optional_text(v, &r.job);
      default:
        return false;  // content and tokens are containers
    }
  }

  bool part_scalar(const Scalar& v) {
    switch (part_keys_.field) {
      case kUnknown:
        return true;
      case kPartType:
        return spelled(v, &part_.type);
      case kPartCount: {
        uint64_t n = 0;
        if (!count(v, &n, UINT32_MAX)) return false;
        part_.count = static_cast<uint32_t>(n);
        return true;
      }
      case kPartBytes:
        return count(v, &part_.bytes);
      case kPartTokens:
        return count(v, &part_.tokens);
      default:
        return false;
    }
  }

  Where where_ = Where::start;
  int skip_ = 0;
  RowKeys row_;
  Keys tokens_;
  Keys part_keys_;
  outbound::Part part_;
};

// The lines this system writes, read without the JSON parser: start-up reads every line of a busy
// month, and the parser's lexer and events cost several times the rest of the rebuild. This
// reader takes only the compact form whose meaning is beyond doubt: the row's own keys (each once),
// texts of printable ASCII without escapes, numbers without a sign, and the literals. At anything
// else it gives up, and the event reader decides the line, so every line reads as that reader
// reads it (the row tests hold the two to the same lines).
class PlainLine {
 public:
  explicit PlainLine(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  // Reads the line into `r`, which may hold an earlier row: its texts and list keep their
  // buffers, so a reader going through a file allocates nothing for most lines.
  bool read(Row& r) {
    const char* start = p_;
    clear(r);
    if (in_order(r)) return true;
    p_ = start;
    clear(r);
    return any_order(r);
  }

 private:
  static void clear(Row& r) {
    r.at = 0;
    r.trigger = Trigger::app;
    r.host.clear();
    r.kind = CallKind::responses;
    r.content.clear();
    r.veils.reset();
    r.tokens = {};
    r.seconds.reset();
    r.cents = 0;
    r.basis = TokenBasis::none;
    r.price.reset();
    r.ok = true;
  }

  // The line exactly as append_row_line writes it: the keys in declared order, nothing between
  // the tokens. Most lines are read here; any other order or spacing is left to any_order.
  bool in_order(Row& r) {
    if (!lit("{\"at\":") || !count(r.at)) return false;
    if (!lit(",\"trigger\":") || !spelled(r.trigger)) return false;
    const bool via = lit(",\"via\":");
    if (via && !optional_text(r.via)) return false;
    if (!lit(",\"host\":") || !text_into(r.host)) return false;
    if (!lit(",\"kind\":") || !spelled(r.kind)) return false;
    const bool model = lit(",\"model\":");
    if (model && !optional_text(r.model)) return false;
    if (!lit(",\"content\":[")) return false;
    if (!lit("]")) {
      do {
        outbound::Part part;
        if (!lit("{\"type\":") || !spelled(part.type)) return false;
        uint64_t n = 0;
        if (!lit(",\"count\":") || !count(n) || n > UINT32_MAX) return false;
        part.count = static_cast<uint32_t>(n);
        if (lit(",\"bytes\":") && !count(part.bytes)) return false;
        if (lit(",\"tokens\":") && !count(part.tokens)) return false;
        if (!lit("}")) return false;
        r.content.push_back(part);
      } while (lit(","));
      if (!lit("]")) return false;
    }
    if (lit(",\"veils\":")) {
      uint64_t n = 0;
      if (!count(n) || n > UINT32_MAX) return false;
      r.veils = static_cast<uint32_t>(n);
    }
    if (!lit(",\"tokens\":{")) return false;
    if (!lit("}")) {
      size_t next = 0;  // token counts come in declared order too
      do {
        if (p_ == end_ || *p_ != '"') return false;
        while (next < kTokenFields.size() && !key_here(kTokenFields[next].key)) ++next;
        if (next == kTokenFields.size()) return false;
        p_ += kTokenFields[next].key.size() + 3;
        if (!count(r.tokens.*kTokenFields[next].member)) return false;
        ++next;
      } while (lit(","));
      if (!lit("}")) return false;
    }
    if (lit(",\"seconds\":")) {
      double d = 0;
      if (!number(d)) return false;
      r.seconds = d;
    }
    if (!lit(",\"cents\":") || !number(r.cents)) return false;
    if (!lit(",\"basis\":") || !spelled(r.basis)) return false;
    if (lit(",\"price\":")) {
      PriceBasis b{};
      if (!spelled(b)) return false;
      r.price = b;
    }
    if (lit(",\"ok\":true")) {
      r.ok = true;
    } else if (lit(",\"ok\":false")) {
      r.ok = false;
    } else {
      return false;
    }
    const bool job = lit(",\"job\":");
    if (job && !optional_text(r.job)) return false;
    if (!lit("}") || p_ != end_) return false;
    if (!via) r.via.reset();
    if (!model) r.model.reset();
    if (!job) r.job.reset();
    return true;
  }

  // "key": at the reader's place (which holds a quote).
  bool key_here(std::string_view key) const {
    const size_t n = key.size();
    return static_cast<size_t>(end_ - p_) > n + 2 && p_[1] == key[0] && p_[n + 1] == '"' &&
           p_[n + 2] == ':' && same_text(std::string_view(p_ + 1, n), key);
  }

  // Whether the bytes at `p` are those of `s`, compared a word at a time: these compares are the
  // reader's inner loop, and a call to memcmp for each costs more than the compare.
  template <size_t N>
  static bool same_bytes(const char* p, const char (&s)[N]) {
    constexpr size_t n = N - 1;
    const auto word = [](const char* at) {
      uint64_t w;
      std::memcpy(&w, at, sizeof w);
      return w;
    };
    if constexpr (n >= 8) {
      for (size_t i = 0; i + 8 <= n; i += 8)
        if (word(p + i) != word(s + i)) return false;
      return word(p + n - 8) == word(s + n - 8);
    } else {
      for (size_t i = 0; i < n; ++i)
        if (p[i] != s[i]) return false;
      return true;
    }
  }

  template <size_t N>
  bool lit(const char (&s)[N]) {
    constexpr size_t n = N - 1;
    if (static_cast<size_t>(end_ - p_) < n || !same_bytes(p_, s)) return false;
    p_ += n;
    return true;
  }

  static bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  bool text_into(std::string& out) {
    std::string_view t;
    if (!text(t)) return false;
    out.assign(t);
    return true;
  }

  bool any_order(Row& r) {
    if (!eat('{')) return false;
    uint32_t seen = 0;
    do {
      std::string_view key;
      if (!text(key) || !eat(':')) return false;
      const int k = row_key(key);
      if (k < 0 || (seen >> k) & 1u) return false;
      seen |= 1u << k;
      skip_space();
      if (!value(k, r)) return false;
    } while (eat(','));
    if (!eat('}')) return false;
    skip_space();
    // The optional texts a line left out (kept until here for their buffers).
    if (!((seen >> kVia) & 1u)) r.via.reset();
    if (!((seen >> kModel) & 1u)) r.model.reset();
    if (!((seen >> kJob) & 1u)) r.job.reset();
    constexpr uint32_t kRequired = 1u << kAt | 1u << kTrigger | 1u << kHost | 1u << kKind |
                                   1u << kCents | 1u << kBasis | 1u << kOk;
    return p_ == end_ && (seen & kRequired) == kRequired;
  }

  static int row_key(std::string_view k) {
    switch (k.size()) {
      case 2:
        return k == "at" ? kAt : k == "ok" ? kOk : -1;
      case 3:
        return k == "via" ? kVia : k == "job" ? kJob : -1;
      case 4:
        return k == "host" ? kHost : k == "kind" ? kKind : -1;
      case 5:
        if (k == "model") return kModel;
        if (k == "veils") return kVeils;
        if (k == "cents") return kCents;
        if (k == "basis") return kBasis;
        return k == "price" ? kPrice : -1;
      case 6:
        return k == "tokens" ? kTokens : -1;
      case 7:
        if (k == "trigger") return kTrigger;
        if (k == "content") return kContent;
        return k == "seconds" ? kSeconds : -1;
      default:
        return -1;
    }
  }

  bool value(int k, Row& r) {
    switch (k) {
      case kAt:
        return count(r.at);
      case kTrigger:
        return spelled(r.trigger);
      case kVia:
        return optional_text(r.via);
      case kHost: {
        std::string_view t;
        if (!text(t)) return false;
        r.host.assign(t);
        return true;
      }
      case kKind:
        return spelled(r.kind);
      case kModel:
        return optional_text(r.model);
      case kContent:
        return content(r.content);
      case kVeils: {
        if (null()) return true;
        uint64_t n = 0;
        if (!count(n) || n > UINT32_MAX) return false;
        r.veils = static_cast<uint32_t>(n);
        return true;
      }
      case kTokens:
        return tokens(r.tokens);
      case kSeconds: {
        if (null()) return true;
        double d = 0;
        if (!number(d)) return false;
        r.seconds = d;
        return true;
      }
      case kCents:
        return number(r.cents);
      case kBasis:
        return spelled(r.basis);
      case kPrice: {
        if (null()) return true;
        PriceBasis b{};
        if (!spelled(b)) return false;
        r.price = b;
        return true;
      }
      case kOk:
        if (word("true")) return r.ok = true, true;
        if (word("false")) return r.ok = false, true;
        return false;
      case kJob:
        return optional_text(r.job);
      default:
        return false;
    }
  }

  bool content(std::vector<outbound::Part>& parts) {
    if (!eat('[')) return false;
    if (eat(']')) return true;
    do {
      outbound::Part part;
      if (!this->part(part)) return false;
      parts.push_back(part);
    } while (eat(','));
    return eat(']');
  }

  bool part(outbound::Part& part) {
    if (!eat('{')) return false;
    uint32_t seen = 0;
    do {
      std::string_view key;
      if (!text(key) || !eat(':')) return false;
      int k = -1;
      for (int i = 0; i < 4; ++i)
        if (key == kPartKeys[static_cast<size_t>(i)]) k = i;
      if (k < 0 || (seen >> k) & 1u) return false;
      seen |= 1u << k;
      skip_space();
      uint64_t n = 0;
      switch (k) {
        case 0:
          if (!spelled(part.type)) return false;
          break;
        case 1:
          if (!count(n) || n > UINT32_MAX) return false;
          part.count = static_cast<uint32_t>(n);
          break;
        case 2:
          if (!count(part.bytes)) return false;
          break;
        default:
          if (!count(part.tokens)) return false;
      }
    } while (eat(','));
    return eat('}') && (seen & 3u) == 3u;
  }

  bool tokens(Tokens& t) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    uint32_t seen = 0;
    do {
      std::string_view key;
      if (!text(key) || !eat(':')) return false;
      size_t k = kTokenFields.size();
      for (size_t i = 0; i < kTokenFields.size(); ++i)
        if (key == kTokenFields[i].key) k = i;
      if (k == kTokenFields.size() || (seen >> k) & 1u) return false;
      seen |= 1u << k;
      skip_space();
      if (!count(t.*kTokenFields[k].member)) return false;
    } while (eat(','));
    return eat('}');
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
  }
  bool eat(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool word(std::string_view w) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
      return false;
    p_ += w.size();
    return true;
  }
  bool null() { return word("null"); }

  // A text of printable ASCII (DEL included, as JSON allows it) without escapes.
  bool text(std::string_view& out) {
    if (!eat('"')) return false;
    const char* start = p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      // Below 0x20 or from 0x80 on (one compare), or the escape.
      if (static_cast<unsigned char>(c - 0x20) >= 0x60 || c == '\\') return false;
      ++p_;
    }
    return false;
  }
  bool optional_text(std::optional<std::string>& out) {
    if (null()) return out.reset(), true;
    std::string_view t;
    if (!text(t)) return false;
    if (out) {
      out->assign(t);
    } else {
      out.emplace(t);
    }
    return true;
  }
  template <class E>
  bool spelled(E& out) {
    std::string_view t;
    if (!text(t)) return false;
    for (const auto& [value, name] : models::json::kSpellings<E>) {
      if (!same_text(t, name)) continue;
      out = value;
      return true;
    }
    return false;
  }

  // The digits of a JSON number without a sign; `fraction` tells whether a fraction or an
  // exponent follows them. False when the text there is no such number.
  bool number_text(std::string_view& digits, bool& fraction) {
    const char* start = p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    fraction = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits_follow()) return false;
      fraction = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits_follow()) return false;
      fraction = true;
    }
    digits = std::string_view(start, static_cast<size_t>(p_ - start));
    return true;
  }
  bool digits_follow() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }
  // A whole number within 64 bits (a larger one reads as a fraction, which no count is).
  bool count(uint64_t& out) {
    const char* start = p_;
    uint64_t n = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9' && p_ - start < 19)
      n = n * 10 + static_cast<uint64_t>(*p_++ - '0');
    const size_t len = static_cast<size_t>(p_ - start);
    // Up to 19 digits fit; a longer number, a leading zero before a digit, a fraction or an
    // exponent go the long way (which refuses all but the 20-digit counts within 64 bits).
    if (len == 0 || len == 19 || (len > 1 && *start == '0')) {
      p_ = start;
      std::string_view digits;
      bool fraction = false;
      if (!number_text(digits, fraction) || fraction) return false;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
      return ec == std::errc{} && end == digits.data() + digits.size();
    }
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = n;
    return true;
  }
  // Any number a double holds as the parser would read it: whole numbers within 64 bits
  // converted, the rest rounded to the nearest double.
  bool number(double& out) {
    std::string_view digits;
    bool fraction = false;
    if (!number_text(digits, fraction)) return false;
    const char* last = digits.data() + digits.size();
    if (!fraction) {
      uint64_t n = 0;
      const auto [end, ec] = std::from_chars(digits.data(), last, n);
      if (ec != std::errc{} || end != last) return false;
      out = static_cast<double>(n);
      return true;
    }
    const auto [end, ec] = std::from_chars(digits.data(), last, out);
    return ec == std::errc{} && end == last && std::isfinite(out);
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<Row> parse_row_line_events(std::string_view line) {
  // nlohmann takes a NUL byte for the end of the text; JSON never holds a raw one.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  RowReader reader;
  try {
    if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader,
                                   nlohmann::json::input_format_t::json, true))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return reader.take();
}

std::optional<Row> parse_plain_row_line(std::string_view line) {
  Row row;
  if (!PlainLine(line).read(row)) return std::nullopt;
  return row;
}

bool read_row_line(std::string_view line, Row& into) {
  if (PlainLine(line).read(into)) return true;
  auto row = parse_row_line_events(line);
  if (!row) return false;
  into = std::move(*row);
  return true;
}

std::optional<Row> parse_row_line(std::string_view line) {
  Row row;
  if (!read_row_line(line, row)) return std::nullopt;
  return row;
}

}  // namespace receipt
