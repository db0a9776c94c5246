#pragma once
// Readers of JSON that several features share: the answer parts of a model reply, and a signed
// 32-bit number (the shared text helpers are in records/shared_readers.hpp).

#include <cstdint>
#include <string>
#include <vector>

#include "models/json.hpp"

namespace models {

// The content parts of the "message" items of a reply's `output` array, in order. The pointers
// point into `output` and live as long as it does. Works on either JSON value type.
template <class J>
std::vector<const J*> output_message_contents(const J& output) {
  std::vector<const J*> parts;
  if (!output.is_array()) return parts;
  for (const J& item : output) {
    if (!item.is_object()) continue;
    auto type = item.find("type");
    if (type == item.end() || !type->is_string() ||
        type->template get_ref<const std::string&>() != "message")
      continue;
    auto content = item.find("content");
    if (content == item.end() || !content->is_array()) continue;
    for (const J& part : *content) parts.push_back(&part);
  }
  return parts;
}

// Of those parts, the objects whose `type` is "output_text", in order.
template <class J>
std::vector<const J*> output_text_items(const J& output) {
  std::vector<const J*> texts;
  for (const J* part : output_message_contents(output)) {
    if (!part->is_object()) continue;
    auto type = part->find("type");
    if (type != part->end() && type->is_string() &&
        type->template get_ref<const std::string&>() == "output_text")
      texts.push_back(part);
  }
  return texts;
}

// The string `text` of the first of those "output_text" parts; null when there is none or its
// `text` is no string. Points into `output`.
const std::string* first_output_text(const json::Value& output);

// The string `text` of each of those "output_text" parts, in order; a part whose `text` is no
// string is passed over.
std::vector<std::string> output_texts(const json::Value& output);

// Those texts joined by line feeds; empty when there are none.
std::string joined_output_texts(const json::Value& output);

// The answer of a reply that holds exactly one: `status` is "completed" and the messages hold one
// content part in all, an "output_text" object with a string `text`, which this is. Null for any
// other reply. Points into `reply`.
const std::string* sole_output_text(const json::Value& reply);

}  // namespace models

namespace models::json {

// A whole number that fits in 32 bits with its sign; a larger one fails naming its value.
Read<int32_t> as_i32(const Value& v, const std::string& path);

}  // namespace models::json
