#include "receipt/row_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace receipt {

namespace {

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
  // Indexes into kRowKeys and kPartKeys.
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
  static constexpr std::array<std::string_view, 15> kRowKeys{
      "at",     "trigger", "via",   "host",  "kind",  "model", "content", "veils",
      "tokens", "seconds", "cents", "basis", "price", "ok",    "job"};
  static constexpr std::array<std::string_view, 11> kTokenKeys = [] {
    std::array<std::string_view, 11> keys{};
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = kTokenFields[i].key;
    return keys;
  }();
  static constexpr std::array<std::string_view, 4> kPartKeys{"type", "count", "bytes", "tokens"};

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

}  // namespace

std::optional<Row> parse_row_line(std::string_view line) {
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

}  // namespace receipt
