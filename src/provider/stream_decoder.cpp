#include "provider/stream_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "models/text.hpp"

namespace provider {

namespace json = models::json;
using json::Value;

namespace {

constexpr size_t kMaxReasonChars = 64;

std::unexpected<models::AppError> fail(std::string_view message) {
  return std::unexpected(models::AppError::unavailable(message));
}

// The member of an object, or nullptr when `v` is absent, no object, or lacks it.
using json::member;

// A JSON integer that is not negative; numbers written with a fraction or exponent do not count.
std::optional<uint64_t> non_negative_integer(const Value* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  int64_t n = v->get<int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

std::optional<uint8_t> part_index(const StreamEventFields::Field& f) {
  if (!f.number || *f.number > ResponsesStreamDecoder::kMaxIndex) return std::nullopt;
  return static_cast<uint8_t>(*f.number);
}

const std::string* text_of(const Value* v) {
  if (!v || !v->is_string()) return nullptr;
  return &v->get_ref<const std::string&>();
}

// A response or item identity: a string of 1 to 200 bytes.
const std::string* identity(const Value* v) {
  const std::string* s = text_of(v);
  if (!s || s->empty() || s->size() > ResponsesStreamDecoder::kMaxIdBytes) return nullptr;
  return s;
}

std::optional<std::string_view> identity(const StreamEventFields::Field& f) {
  if (!f.text || f.text->empty() || f.text->size() > ResponsesStreamDecoder::kMaxIdBytes)
    return std::nullopt;
  return f.text;
}

bool is_text(const Value* v, std::string_view expected) {
  const std::string* s = text_of(v);
  return s && *s == expected;
}

bool is_reason(const std::string& s) {
  if (s.empty() || s.size() > kMaxReasonChars) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

// What an incomplete answer leaves the caller: its status, reason, id and usage, but never its
// output items, so an answer that stopped part-way yields no tool call.
std::optional<Value> incomplete_outcome(const Value* response,
                                        const std::optional<std::string>& held_id) {
  if (!response || !response->is_object() || !is_text(member(response, "status"), "incomplete"))
    return std::nullopt;
  const Value* id = member(response, "id");
  if (held_id && !is_text(id, *held_id)) return std::nullopt;

  Value reason = nullptr;
  const std::string* given = text_of(member(member(response, "incomplete_details"), "reason"));
  if (given && is_reason(*given)) reason = *given;

  // Members in ascending byte order, like every object this runtime assembles.
  Value out = Value::object();
  if (identity(id)) out["id"] = *id;
  out["incomplete_details"] = Value::object();
  out["incomplete_details"]["reason"] = std::move(reason);
  out["output"] = Value::array();
  out["status"] = "incomplete";
  if (const Value* usage = member(response, "usage"); usage && usage->is_object())
    out["usage"] = *usage;
  return out;
}

// The line ends of one chunk, found with memchr. The next line feed and the next carriage return
// are each remembered until the reading passes them, so a chunk is searched once for each of the
// two, however its lines end.
class LineEnds {
 public:
  explicit LineEnds(std::string_view chunk) : chunk_(chunk) {}

  // The offset of the next carriage return or line feed at or after `from`, or npos.
  size_t next(size_t from) {
    return std::min(find(from, '\n', line_feed_), find(from, '\r', carriage_return_));
  }

 private:
  size_t find(size_t from, char c, size_t& known) {
    if (known != kUnknown && (known == std::string_view::npos || known >= from)) return known;
    const void* at = std::memchr(chunk_.data() + from, c, chunk_.size() - from);
    known = at ? static_cast<size_t>(static_cast<const char*>(at) - chunk_.data())
               : std::string_view::npos;
    return known;
  }

  static constexpr size_t kUnknown = std::string_view::npos - 1;
  std::string_view chunk_;
  size_t line_feed_ = kUnknown;
  size_t carriage_return_ = kUnknown;
};

template <class Map>
std::string join_parts(const Map& parts) {
  size_t size = 0;
  for (const auto& [key, part] : parts) size += part.text.size() + 1;
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& [key, part] : parts) {
    if (!first) out += '\n';
    out += part.text;
    first = false;
  }
  return out;
}

// ---- The scanner of the hot events.

// The types that are acted on with their `response` member: these are always parsed.
bool needs_value(std::string_view type) {
  return type == "response.created" || type == "response.completed" ||
         type == "response.incomplete";
}

// ASCII bytes that a JSON string holds as they are: from the space on, but the quotation mark
// and the backslash. Control characters and bytes from 0x80 on take the slow way.
constexpr auto kPlainStringByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// Whether any of the eight bytes of `x` is not plain: a control character, a quotation mark, a
// backslash or a byte from 0x80 on. Exact for the word as a whole, which is all it is asked.
constexpr bool has_special_byte(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t below_space = (x - 0x20 * kOnes) & ~x & kHighs;
  return (below_space | zero_byte(x ^ ('"' * kOnes)) | zero_byte(x ^ ('\\' * kOnes)) |
          (x & kHighs)) != 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one object whose members are strings, integers from 0 up (as JSON writes them: no sign,
// fraction or exponent), true, false, null, [] or {}; anything else, or anything the JSON reader
// would refuse, makes it give up. Keys written with escapes give up too: the fixed keys never
// have them.
class HotEventScanner {
 public:
  HotEventScanner(std::string_view data, std::string& unescaped)
      : p_(data.data()), end_(data.data() + data.size()), unescaped_(unescaped) {
    // Unescaping never lengthens a text, so the texts' views stay valid while it appends.
    unescaped_.clear();
    unescaped_.reserve(data.size());
  }

  std::optional<StreamEventFields> scan() {
    // One object throughout, built in place and given back as it is.
    std::optional<StreamEventFields> out(std::in_place);
    if (!members(*out)) out.reset();
    return out;
  }

 private:
  bool members(StreamEventFields& fields) {
    space();
    if (!take('{')) return false;
    space();
    StreamEventFields::Field ignored;
    for (;;) {
      std::string_view key;
      bool escaped = false;
      if (!string(key, escaped) || escaped) return false;
      space();
      if (!take(':')) return false;
      space();
      StreamEventFields::Field* slot = slot_of(fields, key);
      StreamEventFields::Field& value = slot ? *slot : ignored;
      // A repeated key keeps its last value, as the JSON reader keeps it.
      value = {};
      if (!member_value(value)) return false;
      space();
      if (take('}')) break;
      if (!take(',')) return false;
      space();
    }
    space();
    return p_ == end_ && fields.type.text && !needs_value(*fields.type.text);
  }

  static StreamEventFields::Field* slot_of(StreamEventFields& f, std::string_view key) {
    if (key == "type") return &f.type;
    if (key == "sequence_number") return &f.sequence_number;
    if (key == "delta") return &f.delta;
    if (key == "output_index") return &f.output_index;
    if (key == "content_index") return &f.content_index;
    if (key == "summary_index") return &f.summary_index;
    if (key == "item_id") return &f.item_id;
    return nullptr;
  }

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  bool member_value(StreamEventFields::Field& value) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': {
        std::string_view text;
        bool escaped = false;
        if (!string(text, escaped)) return false;
        value.text = text;
        return true;
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      case '[':
        ++p_;
        space();
        return take(']');
      case '{':
        ++p_;
        space();
        return take('}');
      default:
        return integer(value);
    }
  }

  // Digits only. What may follow (a fraction, an exponent, another digit after a leading zero)
  // is left to the caller, for which it is no separator: the scan then gives up.
  bool integer(StreamEventFields::Field& value) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
      value.number = 0;
      return true;
    }
    uint64_t n = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      const uint64_t digit = static_cast<uint64_t>(*p_ - '0');
      // Beyond 64 bits the JSON reader makes the number a floating-point one.
      if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
      n = n * 10 + digit;
      ++p_;
    }
    value.number = n;
    return true;
  }

  // A string at its opening quotation mark. Plain runs are passed over and, for a string without
  // escapes, seen in place; escapes are written out into `unescaped_` with the runs around them.
  bool string(std::string_view& text, bool& escaped) {
    if (!take('"')) return false;
    const char* run = p_;
    size_t unescaped_at = 0;
    for (;;) {
      plain_run();
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (escaped) {
          unescaped_.append(run, p_);
          text = std::string_view(unescaped_).substr(unescaped_at);
        } else {
          text = std::string_view(run, p_);
        }
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        if (!utf8_character()) return false;
        continue;
      }
      if (c != '\\') return false;  // a control character
      if (!escaped) unescaped_at = unescaped_.size();
      escaped = true;
      unescaped_.append(run, p_);
      if (!escape()) return false;
      run = p_;
    }
  }

  // Passes over plain bytes, eight at a time while a whole word of them is plain.
  void plain_run() {
    uint64_t word = 0;
    while (end_ - p_ >= 8) {
      std::memcpy(&word, p_, 8);
      if (has_special_byte(word)) break;
      p_ += 8;
    }
    while (p_ != end_ && kPlainStringByte[static_cast<unsigned char>(*p_)]) ++p_;
  }

  // One UTF-8 character, checked as the stream text is checked before it is parsed.
  bool utf8_character() {
    const std::string_view rest(p_, static_cast<size_t>(end_ - p_));
    size_t i = 0;
    const char32_t c = models::text::next_char(rest, i);
    if (c == 0xFFFD && i != 3) return false;
    p_ += i;
    return true;
  }

  bool code_unit(uint32_t& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit(p_[k]);
      if (d < 0) return false;
      unit = unit * 16 + static_cast<uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  // An escape at its backslash: a surrogate pair must be whole, as the JSON reader demands.
  bool escape() {
    ++p_;
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        unescaped_ += c;
        return true;
      case 'b':
        unescaped_ += '\b';
        return true;
      case 'f':
        unescaped_ += '\f';
        return true;
      case 'n':
        unescaped_ += '\n';
        return true;
      case 'r':
        unescaped_ += '\r';
        return true;
      case 't':
        unescaped_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    uint32_t unit = 0;
    if (!code_unit(unit)) return false;
    char32_t scalar = unit;
    if (models::text::is_low_surrogate(unit)) return false;
    if (models::text::is_high_surrogate(unit)) {
      uint32_t low = 0;
      if (!take('\\') || !take('u') || !code_unit(low) || !models::text::is_low_surrogate(low))
        return false;
      scalar = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    models::text::append_utf8(unescaped_, scalar);
    return true;
  }

  const char* p_;
  const char* end_;
  std::string& unescaped_;
};

StreamEventFields::Field field_of(const Value& event, std::string_view key) {
  const Value* v = member(&event, key);
  StreamEventFields::Field f;
  if (const std::string* s = text_of(v)) f.text = *s;
  f.number = non_negative_integer(v);
  return f;
}

}  // namespace

std::optional<StreamEventFields> scan_hot_event(std::string_view data, std::string& unescaped) {
  return HotEventScanner(data, unescaped).scan();
}

StreamEventFields event_fields(const Value& event) {
  return {field_of(event, "type"),          field_of(event, "sequence_number"),
          field_of(event, "delta"),         field_of(event, "output_index"),
          field_of(event, "content_index"), field_of(event, "summary_index"),
          field_of(event, "item_id")};
}

models::Result<std::vector<ResponseStreamUpdate>> ResponsesStreamDecoder::push(
    std::string_view chunk) {
  // Counted before a byte is looked at, so a stream over the bound fails whatever it holds.
  if (chunk.size() > std::numeric_limits<uint64_t>::max() - bytes_received_)
    bytes_received_ = std::numeric_limits<uint64_t>::max();
  else
    bytes_received_ += chunk.size();
  if (bytes_received_ > kMaxStreamBytes)
    return fail("OpenAI response stream exceeded the local size limit.");

  std::vector<ResponseStreamUpdate> updates;
  LineEnds line_ends(chunk);
  size_t i = 0;
  while (i < chunk.size()) {
    if (pending_carriage_return_ && chunk[i] == '\n') {
      // The line feed of a CR LF pair whose carriage return already ended the line.
      pending_carriage_return_ = false;
      ++i;
      continue;
    }
    const size_t end = line_ends.next(i);
    const std::string_view piece =
        chunk.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (line_.size() + piece.size() > kMaxLineBytes)
      return fail("OpenAI stream event exceeded the local size limit.");
    if (end == std::string_view::npos) {
      // The line goes on in a later chunk.
      line_.append(piece);
      pending_carriage_return_ = false;
      break;
    }
    pending_carriage_return_ = chunk[end] == '\r';
    models::Status handled;
    if (line_.empty()) {
      // The whole line lies in this chunk: no copy into the line buffer.
      handled = end_line(piece, updates);
    } else {
      line_.append(piece);
      handled = end_line(line_, updates);
      line_.clear();
    }
    if (!handled) return std::unexpected(std::move(handled).error());
    i = end + 1;
  }
  return updates;
}

models::Status ResponsesStreamDecoder::end_line(std::string_view line,
                                                std::vector<ResponseStreamUpdate>& updates) {
  if (line.empty()) return dispatch(updates);
  std::string_view value;
  if (line == "data") {
    value = {};
  } else if (line.starts_with("data:")) {
    value = line.substr(5);
    if (value.starts_with(' ')) value.remove_prefix(1);
  } else {
    // Event names, ids, retry times and comments: the type is read from the JSON alone.
    return {};
  }
  if (event_data_.size() + value.size() >= kMaxEventBytes)
    return fail("OpenAI stream event exceeded the local size limit.");
  if (!event_data_.empty()) event_data_ += '\n';
  event_data_.append(value);
  return {};
}

models::Status ResponsesStreamDecoder::dispatch(std::vector<ResponseStreamUpdate>& updates) {
  if (event_data_.empty()) return {};
  // Decoded where it lies; the buffer keeps its capacity for the next event.
  models::Status status = decode(event_data_, updates);
  event_data_.clear();
  return status;
}

models::Status ResponsesStreamDecoder::decode(std::string_view data,
                                              std::vector<ResponseStreamUpdate>& updates) {
  if (auto fields = scan_hot_event(data, unescaped_)) return act(*fields, nullptr, updates);

  if (!models::text::is_valid_utf8(data)) return fail("OpenAI returned invalid stream text.");
  // The end marker, possibly wrapped in white space; only looked for when the text holds it.
  if (data.find("[DONE]") != std::string::npos && models::text::trim(data) == "[DONE]") return {};
  auto parsed = json::parse(data, json::Duplicates::keep_last);
  if (!parsed) return fail("OpenAI returned a malformed stream event.");
  Value& event = *parsed;
  const StreamEventFields fields = event_fields(event);
  if (!fields.type.text) return fail("OpenAI returned an untyped stream event.");
  return act(fields, &event, updates);
}

models::Status ResponsesStreamDecoder::act(const StreamEventFields& fields, Value* event,
                                           std::vector<ResponseStreamUpdate>& updates) {
  if (auto sequence = fields.sequence_number.number) {
    if (last_sequence_number_ && *sequence <= *last_sequence_number_)
      return fail("OpenAI stream events arrived out of order.");
    last_sequence_number_ = *sequence;
  }
  if (final_response_) return fail("OpenAI sent output after the response completed.");

  const std::string_view type = *fields.type.text;
  if (type == "response.output_text.delta") {
    TRY_STATUS(add_delta(fields, fields.content_index, text_parts_, kMaxTextBytes));
    updates.push_back(snapshot());
    return {};
  }
  if (type == "response.reasoning_summary_text.delta") {
    TRY_STATUS(add_delta(fields, fields.summary_index, summary_parts_, kMaxSummaryBytes));
    updates.push_back(snapshot());
    return {};
  }
  if (type == "error" || type == "response.failed" || type == "response.cancelled")
    return fail("OpenAI stopped before completing the response. Try again.");
  if (!needs_value(type)) {
    // Output item, argument and content-part events: all they carry comes again, complete, in
    // the completion event.
    return {};
  }

  // The scanner leaves these to the parsed value.
  Value* response = nullptr;
  if (auto it = event->find("response"); it != event->end()) response = &*it;
  if (type == "response.created") {
    const std::string* id = identity(member(response, "id"));
    if (!id) return fail("OpenAI returned an invalid response identity.");
    if (response_id_) return fail("OpenAI started multiple responses in one stream.");
    response_id_ = *id;
    return {};
  }
  if (type == "response.completed") {
    const bool expected = response && response->is_object() &&
                          is_text(member(response, "status"), "completed") &&
                          member(response, "output") && member(response, "output")->is_array() &&
                          (!response_id_ || is_text(member(response, "id"), *response_id_));
    if (!expected) return fail("OpenAI did not complete the expected response.");
    final_response_ = std::move(*response);
    return {};
  }
  auto outcome = incomplete_outcome(response, response_id_);
  if (!outcome) return fail("OpenAI stopped before completing the response. Try again.");
  final_response_ = std::move(*outcome);
  return {};
}

models::Status ResponsesStreamDecoder::add_delta(const StreamEventFields& fields,
                                                 const StreamEventFields::Field& index,
                                                 PartMap& map, size_t limit) {
  const std::optional<std::string_view>& delta = fields.delta.text;
  if (!delta) return fail("OpenAI returned an invalid text delta.");
  auto output_index = part_index(fields.output_index);
  if (!output_index) return fail("OpenAI returned an invalid output index.");
  auto part = part_index(index);
  if (!part) return fail("OpenAI returned an invalid content index.");
  auto item_id = identity(fields.item_id);
  if (!item_id) return fail("OpenAI returned an invalid output identity.");

  const PartKey key{*output_index, *part};
  auto it = map.parts.find(key);
  if (it == map.parts.end() && map.parts.size() >= kMaxParts)
    return fail("OpenAI returned too many output parts.");
  // The held parts count their length plus one (the line feed that joins them); the part this
  // delta may create is not counted yet.
  if (map.weight + delta->size() > limit)
    return fail("OpenAI streamed text exceeded the local size limit.");
  if (it == map.parts.end()) {
    it = map.parts.emplace(key, Part{std::string(*item_id), {}}).first;
    map.weight += 1;
  } else if (it->second.item_id != *item_id) {
    return fail("OpenAI changed an output identity during streaming.");
  }
  it->second.text += *delta;
  map.weight += delta->size();
  return {};
}

ResponseStreamUpdate ResponsesStreamDecoder::snapshot() const {
  return {join_parts(text_parts_.parts), join_parts(summary_parts_.parts)};
}

models::Result<Value> ResponsesStreamDecoder::finish() && {
  if (!final_response_)
    return fail("OpenAI response stream ended before completion. No pending tool calls were run.");
  return std::move(*final_response_);
}

}  // namespace provider
