#include "receipt/row.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "models/text.hpp"

namespace receipt {

namespace {

using models::json::Value;

using models::json::EnumTable;

// Each table lists its values in declaration order, so that a spelling is found by index.
constexpr EnumTable<Trigger, 8> kTriggers{{
    {Trigger::app, "app"},
    {Trigger::voice, "voice"},
    {Trigger::job, "job"},
    {Trigger::routine, "routine"},
    {Trigger::dictation, "dictation"},
    {Trigger::helper, "helper"},
    {Trigger::memory, "memory"},
    {Trigger::connector, "connector"},
}};
constexpr EnumTable<CallKind, 6> kKinds{{
    {CallKind::responses, "responses"},
    {CallKind::transcription, "transcription"},
    {CallKind::voice_session, "voice-session"},
    {CallKind::voice_turn, "voice-turn"},
    {CallKind::connector, "connector"},
    {CallKind::web_read, "web-read"},
}};
constexpr EnumTable<TokenBasis, 3> kTokenBases{{
    {TokenBasis::usage, "usage"},
    {TokenBasis::size, "size"},
    {TokenBasis::none, "none"},
}};
constexpr EnumTable<PriceBasis, 3> kPriceBases{{
    {PriceBasis::checked, "checked"},
    {PriceBasis::assumed, "assumed"},
    {PriceBasis::fallback, "fallback"},
}};
constexpr EnumTable<outbound::PartKind, 7> kPartKindNames{{
    {outbound::PartKind::instructions, "instructions"},
    {outbound::PartKind::text, "text"},
    {outbound::PartKind::image, "image"},
    {outbound::PartKind::audio, "audio"},
    {outbound::PartKind::file, "file"},
    {outbound::PartKind::reasoning, "reasoning"},
    {outbound::PartKind::data, "data"},
}};
static_assert(models::json::indexed_by_value(kTriggers) && models::json::indexed_by_value(kKinds) &&
              models::json::indexed_by_value(kTokenBases) &&
              models::json::indexed_by_value(kPriceBases) &&
              models::json::indexed_by_value(kPartKindNames));

template <class E, size_t N>
std::string_view spelling_in(const EnumTable<E, N>& table, E value) {
  return table[static_cast<size_t>(value)].second;
}

// The token counts in declared order, with their JSON keys, so that writing, reading and adding
// never list the eleven fields by hand more than once.
struct TokenField {
  std::string_view key;
  uint64_t Tokens::*member;
};
constexpr std::array<TokenField, 11> kTokenFields{{
    {"input", &Tokens::input},
    {"cachedInput", &Tokens::cached_input},
    {"output", &Tokens::output},
    {"reasoning", &Tokens::reasoning},
    {"textInput", &Tokens::text_input},
    {"audioInput", &Tokens::audio_input},
    {"imageInput", &Tokens::image_input},
    {"cachedText", &Tokens::cached_text},
    {"cachedAudio", &Tokens::cached_audio},
    {"textOutput", &Tokens::text_output},
    {"audioOutput", &Tokens::audio_output},
}};

template <class J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end()) return nullptr;
  return &*it;
}

// A usage count: only a JSON number written as a non-negative integer counts, capped at 2^32 - 1.
template <class J>
uint64_t usage_count(const J* v) {
  if (v == nullptr || !v->is_number_unsigned()) return 0;
  const uint64_t n = v->template get<uint64_t>();
  return std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max());
}

template <class J>
uint64_t usage_at(const J& u, std::initializer_list<std::string_view> path) {
  const J* v = &u;
  for (std::string_view key : path) {
    v = member(*v, key);
    if (v == nullptr) return 0;
  }
  return usage_count(v);
}

template <class J>
Tokens tokens_from_usage(const J& u) {
  Tokens t;
  if (!u.is_object()) return t;
  t.input = usage_at(u, {"input_tokens"});
  t.output = usage_at(u, {"output_tokens"});
  t.cached_input = std::max(usage_at(u, {"input_tokens_details", "cached_tokens"}),
                            usage_at(u, {"input_token_details", "cached_tokens"}));
  t.reasoning = usage_at(u, {"output_tokens_details", "reasoning_tokens"});
  t.text_input = usage_at(u, {"input_token_details", "text_tokens"});
  t.audio_input = usage_at(u, {"input_token_details", "audio_tokens"});
  t.image_input = usage_at(u, {"input_token_details", "image_tokens"});
  t.cached_text = usage_at(u, {"input_token_details", "cached_tokens_details", "text_tokens"});
  t.cached_audio = usage_at(u, {"input_token_details", "cached_tokens_details", "audio_tokens"});
  t.text_output = usage_at(u, {"output_token_details", "text_tokens"});
  t.audio_output = usage_at(u, {"output_token_details", "audio_tokens"});
  return t;
}

}  // namespace

std::string_view spelling(Trigger t) {
  return spelling_in(kTriggers, t);
}
std::string_view spelling(CallKind k) {
  return spelling_in(kKinds, k);
}
std::string_view spelling(TokenBasis b) {
  return spelling_in(kTokenBases, b);
}
std::string_view spelling(PriceBasis b) {
  return spelling_in(kPriceBases, b);
}
std::optional<Trigger> trigger_named(std::string_view s) {
  return models::json::enum_value(kTriggers, s);
}
std::optional<CallKind> call_kind_named(std::string_view s) {
  return models::json::enum_value(kKinds, s);
}
std::optional<TokenBasis> token_basis_named(std::string_view s) {
  return models::json::enum_value(kTokenBases, s);
}
std::optional<PriceBasis> price_basis_named(std::string_view s) {
  return models::json::enum_value(kPriceBases, s);
}

namespace outbound {
std::string_view spelling(PartKind k) {
  return spelling_in(kPartKindNames, k);
}
std::optional<PartKind> part_kind_named(std::string_view s) {
  return models::json::enum_value(kPartKindNames, s);
}
}  // namespace outbound

uint64_t saturating_add(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

bool is_model_id(std::string_view s) {
  return models::text::is_ascii_identifier(s, "-.:_", 1, 64);
}

double round4(double x) {
  if (!std::isfinite(x) || x <= 0) return 0;
  const double r = std::round(x * 10'000.0) / 10'000.0;
  return std::isfinite(r) && r > 0 ? r : 0;
}

Tokens Tokens::from_usage(const models::json::Value& usage) {
  return tokens_from_usage(usage);
}
Tokens Tokens::from_usage(const models::json::Sorted& usage) {
  return tokens_from_usage(usage);
}

void Tokens::add(const Tokens& other) {
  for (const auto& f : kTokenFields)
    this->*f.member = saturating_add(this->*f.member, other.*f.member);
}

void Totals::add(const Row& row) {
  calls = saturating_add(calls, 1);
  if (!row.ok) failed = saturating_add(failed, 1);
  cents = round4(cents + row.cents);
  for (const auto& part : row.content) bytes = saturating_add(bytes, part.bytes);
  tokens.add(row.tokens);
}

Value to_json(const Tokens& tokens) {
  Value o = Value::object();
  for (const auto& f : kTokenFields) {
    if (tokens.*f.member != 0) o[std::string(f.key)] = tokens.*f.member;
  }
  return o;
}

Value to_json(const outbound::Part& part) {
  Value o = Value::object();
  o["type"] = outbound::spelling(part.type);
  o["count"] = part.count;
  if (part.bytes != 0) o["bytes"] = part.bytes;
  if (part.tokens != 0) o["tokens"] = part.tokens;
  return o;
}

Value to_json(const Row& row) {
  Value o = Value::object();
  o["at"] = row.at;
  o["trigger"] = spelling(row.trigger);
  if (row.via) o["via"] = *row.via;
  o["host"] = row.host;
  o["kind"] = spelling(row.kind);
  if (row.model) o["model"] = *row.model;
  Value content = Value::array();
  for (const auto& part : row.content) content.push_back(to_json(part));
  o["content"] = std::move(content);
  if (row.veils) o["veils"] = *row.veils;
  o["tokens"] = to_json(row.tokens);
  if (row.seconds) o["seconds"] = *row.seconds;
  o["cents"] = row.cents;
  o["basis"] = spelling(row.basis);
  if (row.price) o["price"] = spelling(*row.price);
  o["ok"] = row.ok;
  if (row.job) o["job"] = *row.job;
  return o;
}

Value to_json(const Totals& totals) {
  Value o = Value::object();
  o["calls"] = totals.calls;
  o["failed"] = totals.failed;
  o["cents"] = totals.cents;
  o["bytes"] = totals.bytes;
  o["tokens"] = to_json(totals.tokens);
  return o;
}

std::optional<std::string> row_line(const Row& row) {
  try {
    // The strict error handler refuses text that is not UTF-8 instead of writing a line that
    // the reader would have to skip.
    std::string line = to_json(row).dump(-1, ' ', false, Value::error_handler_t::strict);
    line += '\n';
    return line;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// Month-file lines are read straight from the parser's events into a row, without building a
// JSON value first: a busy month holds a hundred thousand lines and they are all read at start-up.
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
  template <class E, size_t N>
  static bool spelled(const Scalar& v, const EnumTable<E, N>& names, E* out) {
    if (v.kind != Scalar::text) return false;
    auto e = models::json::enum_value(names, *v.s);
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
        return spelled(v, kTriggers, &r.trigger);
      case kVia:
        return optional_text(v, &r.via);
      case kHost:
        return text(v, &r.host);
      case kKind:
        return spelled(v, kKinds, &r.kind);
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
        return spelled(v, kTokenBases, &r.basis);
      case kPrice: {
        if (v.kind == Scalar::null) return r.price.reset(), true;
        PriceBasis p{};
        if (!spelled(v, kPriceBases, &p)) return false;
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
        return spelled(v, kPartKindNames, &part_.type);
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
