#include "provider/stream_decoder.hpp"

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

std::optional<uint8_t> part_index(const Value* v) {
  auto n = non_negative_integer(v);
  if (!n || *n > ResponsesStreamDecoder::kMaxIndex) return std::nullopt;
  return static_cast<uint8_t>(*n);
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

// The offset of the next carriage return or line feed at or after `from`, or npos.
size_t line_end(std::string_view chunk, size_t from) {
  for (size_t i = from; i < chunk.size(); ++i)
    if (chunk[i] == '\r' || chunk[i] == '\n') return i;
  return std::string_view::npos;
}

template <class Map>
std::string join_parts(const Map& parts) {
  std::string out;
  bool first = true;
  for (const auto& [key, part] : parts) {
    if (!first) out += '\n';
    out += part.text;
    first = false;
  }
  return out;
}

}  // namespace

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
  size_t i = 0;
  while (i < chunk.size()) {
    if (pending_carriage_return_ && chunk[i] == '\n') {
      // The line feed of a CR LF pair whose carriage return already ended the line.
      pending_carriage_return_ = false;
      ++i;
      continue;
    }
    const size_t end = line_end(chunk, i);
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
  const std::string data = std::move(event_data_);
  event_data_.clear();

  if (!models::text::is_valid_utf8(data)) return fail("OpenAI returned invalid stream text.");
  // The end marker, possibly wrapped in white space; only looked for when the text holds it.
  if (data.find("[DONE]") != std::string::npos && models::text::trim(data) == "[DONE]") return {};
  auto parsed = json::parse(data, json::Duplicates::keep_last);
  if (!parsed) return fail("OpenAI returned a malformed stream event.");
  Value& event = *parsed;
  if (!text_of(member(&event, "type"))) return fail("OpenAI returned an untyped stream event.");

  if (auto sequence = non_negative_integer(member(&event, "sequence_number"))) {
    if (last_sequence_number_ && *sequence <= *last_sequence_number_)
      return fail("OpenAI stream events arrived out of order.");
    last_sequence_number_ = *sequence;
  }
  if (final_response_) return fail("OpenAI sent output after the response completed.");
  return act(event, updates);
}

models::Status ResponsesStreamDecoder::act(Value& event,
                                           std::vector<ResponseStreamUpdate>& updates) {
  const std::string& type = event["type"].get_ref<const std::string&>();
  Value* response = nullptr;
  if (auto it = event.find("response"); it != event.end()) response = &*it;

  if (type == "response.created") {
    const std::string* id = identity(member(response, "id"));
    if (!id) return fail("OpenAI returned an invalid response identity.");
    if (response_id_) return fail("OpenAI started multiple responses in one stream.");
    response_id_ = *id;
    return {};
  }
  if (type == "response.output_text.delta") {
    TRY_STATUS(add_delta(event, "content_index", text_parts_, kMaxTextBytes));
    updates.push_back(snapshot());
    return {};
  }
  if (type == "response.reasoning_summary_text.delta") {
    TRY_STATUS(add_delta(event, "summary_index", summary_parts_, kMaxSummaryBytes));
    updates.push_back(snapshot());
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
  if (type == "response.incomplete") {
    auto outcome = incomplete_outcome(response, response_id_);
    if (!outcome) return fail("OpenAI stopped before completing the response. Try again.");
    final_response_ = std::move(*outcome);
    return {};
  }
  if (type == "error" || type == "response.failed" || type == "response.cancelled")
    return fail("OpenAI stopped before completing the response. Try again.");
  // Output item, argument and content-part events: all they carry comes again, complete, in the
  // completion event.
  return {};
}

models::Status ResponsesStreamDecoder::add_delta(const Value& event, std::string_view index_key,
                                                 PartMap& map, size_t limit) {
  const std::string* delta = text_of(member(&event, "delta"));
  if (!delta) return fail("OpenAI returned an invalid text delta.");
  auto output_index = part_index(member(&event, "output_index"));
  if (!output_index) return fail("OpenAI returned an invalid output index.");
  auto index = part_index(member(&event, index_key));
  if (!index) return fail("OpenAI returned an invalid content index.");
  const std::string* item_id = identity(member(&event, "item_id"));
  if (!item_id) return fail("OpenAI returned an invalid output identity.");

  const PartKey key{*output_index, *index};
  auto it = map.parts.find(key);
  if (it == map.parts.end() && map.parts.size() >= kMaxParts)
    return fail("OpenAI returned too many output parts.");
  // The held parts count their length plus one (the line feed that joins them); the part this
  // delta may create is not counted yet.
  if (map.weight + delta->size() > limit)
    return fail("OpenAI streamed text exceeded the local size limit.");
  if (it == map.parts.end()) {
    it = map.parts.emplace(key, Part{*item_id, {}}).first;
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
