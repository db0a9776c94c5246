#pragma once
// Small pure helpers shared by several features: the control-character cleaner, the two readers of
// a model reply's answer parts, and the status the screen reading reports for text recognition.

#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"

namespace models {

// The same number of characters, with every control character (U+0000 to U+001F and U+007F to
// U+009F) replaced by one space.
std::string blank_controls(std::string_view text);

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

}  // namespace models

namespace look {

// The outcome of text recognition in the screen reading's answers; only ever written.
enum class OcrStatus { Ok, Unavailable, Failed, Skipped };

constexpr models::json::EnumTable<OcrStatus, 4> spellings(OcrStatus) {
  return {{{OcrStatus::Ok, "ok"},
           {OcrStatus::Unavailable, "unavailable"},
           {OcrStatus::Failed, "failed"},
           {OcrStatus::Skipped, "skipped"}}};
}

}  // namespace look
