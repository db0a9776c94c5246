/*
 * Sizes up a request body by walking its JSON and adding what it meets to an Accumulator under a
 * PartKind. The walkers are templates, so the paired overloads for Value and Sorted run the same
 * code. measure_responses takes instructions and tools first, then goes down from input items to
 * content items, while measure_voice_session looks only at the session's instructions and tools. A
 * member that is missing or of the wrong type raises no error: it ends as zero bytes, a fallback
 * size or no part at all. Base64 sizes are worked out from text length, without decoding.
 */
#include "receipt/measure.hpp"

#include <limits>
#include <string>

namespace receipt::outbound {

namespace {

// The pointer refers into v, so it holds only while v lives unchanged. A value that is not an
// object gives null, which lets callers look up members without testing the type first.
template <class J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end()) return nullptr;
  return &*it;
}

// A member that is present but not a string, JSON null included, reads as absent. The result
// points into the value, so a large Base64 text is not copied.
template <class J>
const std::string* string_member(const J& v, std::string_view key) {
  const J* m = member(v, key);
  if (m == nullptr || !m->is_string()) return nullptr;
  return &m->template get_ref<const std::string&>();
}

template <class J>
bool type_is(const J& item, std::initializer_list<std::string_view> names) {
  const std::string* type = string_member(item, "type");
  if (type == nullptr) return false;
  for (std::string_view n : names)
    if (*type == n) return true;
  return false;
}

template <class J>
uint64_t size_of(const J& value) {
  try {
    // The strict handler throws on invalid UTF-8. The catch turns that into 0, so one bad string
    // costs this value's size and not the whole measurement.
    return value.dump(-1, ' ', false, J::error_handler_t::strict).size();
  } catch (const std::exception&) {
    return 0;
  }
}

template <class J>
void measure_content_item(const J& item, Accumulator& acc) {
  if (type_is(item, {"text", "refusal", "input_text", "output_text", "summary_text"})) {
    const std::string* text = string_member(item, "text");
    acc.add(PartKind::text, text ? text->size() : 0);
  } else if (type_is(item, {"input_file"})) {
    const std::string* data = string_member(item, "file_data");
    // Without inline data the item itself is measured as JSON, so a file given by reference still
    // has a size.
    acc.add(PartKind::file, data ? data_url_length(*data) : size_of(item));
  } else if (type_is(item, {"input_image"})) {
    uint64_t bytes = 0;
    if (const std::string* url = string_member(item, "image_url")) {
      bytes = data_url_length(*url);
    } else if (const J* obj = member(item, "image_url")) {
      if (const std::string* url = string_member(*obj, "url")) bytes = data_url_length(*url);
    }
    // Added even at 0 bytes, because the number of images matters by itself: estimated_input
    // charges per image and ignores the bytes.
    acc.add(PartKind::image, bytes);
  } else if (type_is(item, {"input_audio"})) {
    uint64_t bytes = 0;
    if (const J* audio = member(item, "input_audio")) {
      // Four Base64 characters carry three bytes, so 4,000 characters count as 3,000. Padding is
      // not taken off, which can make the result up to two bytes high.
      if (const std::string* data = string_member(*audio, "data")) bytes = data->size() / 4 * 3;
    }
    acc.add(PartKind::audio, bytes);
  } else {
    acc.add(PartKind::data, size_of(item));
  }
}

template <class J>
void measure_content(const J& value, Accumulator& acc) {
  if (value.is_null()) return;
  if (value.is_string()) {
    acc.add(PartKind::text, value.template get_ref<const std::string&>().size());
  } else if (value.is_array()) {
    for (const auto& item : value) measure_content_item(item, acc);
  } else {
    acc.add(PartKind::data, size_of(value));
  }
}

template <class J>
void measure_input_item(const J& item, Accumulator& acc) {
  const bool has_string_type = string_member(item, "type") != nullptr;
  const J* content = member(item, "content");
  // An object with content but no string type is taken as a message too. An item with another type
  // goes to the branches below even if it has content.
  if (type_is(item, {"message"}) || (item.is_object() && !has_string_type && content != nullptr)) {
    if (content == nullptr) {
      acc.add(PartKind::data, size_of(item));
      return;
    }
    const std::string* role = string_member(item, "role");
    if (role != nullptr && (*role == "system" || *role == "developer")) {
      // The content goes in as one instructions part however many items it lists. A list is
      // measured as JSON, so its keys and punctuation count as well.
      acc.add(PartKind::instructions, content->is_string()
                                          ? content->template get_ref<const std::string&>().size()
                                          : size_of(*content));
    } else {
      measure_content(*content, acc);
    }
  } else if (type_is(item, {"reasoning"})) {
    uint64_t bytes = 0;
    if (const std::string* enc = string_member(item, "encrypted_content")) bytes = enc->size();
    if (const J* summary = member(item, "summary"); summary != nullptr && summary->is_array()) {
      for (const auto& entry : *summary) {
        if (const std::string* text = string_member(entry, "text"))
          bytes = saturating_add(bytes, text->size());
      }
    }
    // One part per reasoning item: 800 encrypted bytes with summary texts of 50 and 30 give a
    // single part of 880.
    acc.add(PartKind::reasoning, bytes);
  } else if (type_is(item, {"function_call"})) {
    const std::string* args = string_member(item, "arguments");
    acc.add(PartKind::text, args ? args->size() : 0);
  } else if (type_is(item, {"function_call_output"})) {
    if (const J* output = member(item, "output")) measure_content(*output, acc);
  } else {
    acc.add(PartKind::data, size_of(item));
  }
}

template <class J>
void add_instructions_and_tools(const J& holder, Accumulator& acc) {
  if (const std::string* instructions = string_member(holder, "instructions"))
    acc.add(PartKind::instructions, instructions->size());
  // The list counts as one part whatever its length. An empty one is skipped, since its text "[]"
  // would add a part of 2 bytes.
  if (const J* tools = member(holder, "tools");
      tools != nullptr && tools->is_array() && !tools->empty())
    acc.add(PartKind::instructions, size_of(*tools));
}

template <class J>
std::vector<Part> measure_responses(const J& body) {
  Accumulator acc;
  if (!body.is_object()) return acc.parts();
  add_instructions_and_tools(body, acc);
  if (const J* input = member(body, "input")) {
    if (input->is_array()) {
      for (const auto& item : *input) measure_input_item(item, acc);
    } else {
      measure_content(*input, acc);
    }
  }
  return acc.parts();
}

template <class J>
std::vector<Part> measure_voice_session(const J& body) {
  Accumulator acc;
  if (const J* session = member(body, "session")) add_instructions_and_tools(*session, acc);
  return acc.parts();
}

}  // namespace

// kind serves as the array index, so its value must be below kPartKinds. The count rises even for
// 0 bytes, and parts() relies on that: a count of 0 means nothing was added.
void Accumulator::add(PartKind kind, uint64_t bytes) {
  Part& p = parts_[static_cast<size_t>(kind)];
  p.type = kind;
  if (p.count < std::numeric_limits<uint32_t>::max()) ++p.count;
  p.bytes = saturating_add(p.bytes, bytes);
}

std::vector<Part> Accumulator::parts() const {
  std::vector<Part> out;
  for (const Part& p : parts_)
    if (p.count > 0) out.push_back(p);
  return out;
}

std::vector<Part> responses(const models::json::Value& body) {
  return measure_responses(body);
}
std::vector<Part> responses(const models::json::Sorted& body) {
  return measure_responses(body);
}
std::vector<Part> voice_session(const models::json::Value& body) {
  return measure_voice_session(body);
}
std::vector<Part> voice_session(const models::json::Sorted& body) {
  return measure_voice_session(body);
}

std::vector<Part> data(uint64_t bytes) {
  if (bytes == 0) return {};
  return {Part{PartKind::data, 1, bytes, 0}};
}

void content(const models::json::Value& value, Accumulator& into) {
  measure_content(value, into);
}
void content(const models::json::Sorted& value, Accumulator& into) {
  measure_content(value, into);
}

uint64_t json_size(const models::json::Value& value) {
  return size_of(value);
}
uint64_t json_size(const models::json::Sorted& value) {
  return size_of(value);
}

// For "data:image/png;base64,AAAA" the marker is at 14, the payload starts at 22 and its 4
// characters give 3 bytes. An ordinary web address has no marker, so its own length is returned.
uint64_t data_url_length(std::string_view s) {
  constexpr std::string_view kMarker = ";base64,";
  const size_t at = s.find(kMarker);
  if (at == std::string_view::npos || at < 5 || !s.starts_with("data:")) return s.size();
  const size_t payload = s.size() - (at + kMarker.size());
  return payload / 4 * 3;
}

}  // namespace receipt::outbound
