/*
 * Pulls answer text out of a model reply, with different strictness for different callers, and
 * narrows a JSON integer to 32 bits. The text functions treat missing or wrongly typed members as
 * no text, while as_i32 reports failure through its result.
 */
#include "records/json_readers.hpp"

#include <limits>
#include <utility>

namespace models {

const std::string* first_output_text(const json::Value& output) {
  const auto parts = output_text_items(output);
  if (parts.empty()) return nullptr;
  const json::Value* text = json::member(*parts.front(), "text");
  if (!text || !text->is_string()) return nullptr;
  return &text->get_ref<const std::string&>();
}

std::vector<std::string> output_texts(const json::Value& output) {
  std::vector<std::string> texts;
  for (const json::Value* part : output_text_items(output))
    if (const json::Value* text = json::member(*part, "text"); text && text->is_string())
      texts.push_back(text->get<std::string>());
  return texts;
}

std::string joined_output_texts(const json::Value& output) {
  std::string joined;
  bool first = true;
  for (const std::string& text : output_texts(output)) {
    // The flag, not a test for an empty string, decides on the line feed, so an empty first text
    // keeps its place: "" and "a" give a line feed and then "a".
    if (!first) joined += '\n';
    joined += text;
    first = false;
  }
  return joined;
}

const std::string* sole_output_text(const json::Value& reply) {
  const json::Value* status = json::member(reply, "status");
  if (!status || !status->is_string() || status->get_ref<const std::string&>() != "completed")
    return nullptr;
  const json::Value* output = json::member(reply, "output");
  if (!output) return nullptr;
  // Counts parts of every type, unlike output_text_items, so an answer next to a part of another
  // type gives null.
  const auto parts = output_message_contents(*output);
  if (parts.size() != 1) return nullptr;
  const json::Value* type = json::member(*parts[0], "type");
  const json::Value* text = json::member(*parts[0], "text");
  if (!type || !type->is_string() || type->get_ref<const std::string&>() != "output_text" ||
      !text || !text->is_string())
    return nullptr;
  return &text->get_ref<const std::string&>();
}

}  // namespace models

namespace models::json {

Read<int32_t> as_i32(const Value& v, const std::string& path) {
  auto n = as_i64(v, path);
  if (!n) return std::unexpected(std::move(n).error());
  // Must come before the cast: 2147483648 fails here, where the cast would wrap it to a negative
  // number.
  if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
    return std::unexpected(
        shape_error(path, "invalid value: integer `" + std::to_string(*n) + "`, expected i32"));
  return static_cast<int32_t>(*n);
}

}  // namespace models::json
