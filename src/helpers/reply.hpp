#pragma once
// Reading the one JSON record that a helper-setup model call expects back. Models wrap their JSON
// in a Markdown fence or in prose now and then, so a reply is read in up to three tries: the whole
// trimmed text, the inside of its first fence, and its first balanced object. A reply that holds
// no record leaves one diagnostic line on standard error, which describes the text without
// quoting it: the text is the user's conversation and stays out of every output.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "models/codec.hpp"
#include "models/json.hpp"
#include "models/text.hpp"

namespace helpers {

// The longest reply text that is read at all; a longer one fails the call.
inline constexpr size_t kReplyTextLimit = 16000;

// The text of every "output_text" part of every "message" item of a Responses reply, in reply
// order, joined with line feeds; empty for a reply that has none.
std::string reply_text(const models::json::Value& reply);

// The inside of the text's first Markdown code fence (its tag line dropped when the tag is only
// ASCII letters and digits), trimmed; the text unchanged when it holds no fence.
std::string_view unfence(std::string_view text);

// The text's first balanced object, from an opening brace to its closing brace, braces inside
// strings not counted; none when the text ends first.
std::optional<std::string_view> first_object(std::string_view text);

// One JSON value and nothing else but JSON white space, read as R by R's own rules.
template <class R>
std::optional<R> read_strict(std::string_view candidate) {
  auto value = models::json::parse(candidate);
  if (!value) return std::nullopt;
  auto record = models::json::read<R>(*value);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The record of a reply text, or none; never says why.
template <class R>
std::optional<R> parse_reply(std::string_view text) {
  const std::string_view whole = models::text::trim(text);
  if (auto record = read_strict<R>(whole)) return record;
  const std::string_view fenced = unfence(whole);
  if (auto record = read_strict<R>(fenced)) return record;
  const std::optional<std::string_view> object = first_object(fenced);
  if (!object) return std::nullopt;
  return read_strict<R>(*object);
}

// The diagnostic line of an unreadable reply of the zero-based attempt, with its line feed: the
// attempt, the text's length in characters, whether it holds a fence and where its first brace
// is. Never the text itself.
std::string unreadable_line(size_t attempt, std::string_view text);

// Writes that line to standard error in one write, so lines of concurrent calls never mix.
void log_unreadable(size_t attempt, std::string_view text);

}  // namespace helpers
