#pragma once
// What the targets of request bodies and stored records check of every record they read: a
// refusal names a place that is there in the value read (the member, the element, or the object
// that misses a member), and a record that reads is written back to a value that reads as the
// same record again.
//
// A target that covers a family of records takes its input as the record's name on the first
// line and the JSON text after it, so that one corpus file shows which record it feeds.

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/codec.hpp"
#include "models/json.hpp"
#include "property.hpp"

namespace fuzz {

// The input split at its first line feed: the record's name and the text after it.
struct Named {
  std::string_view name;
  std::string_view text;
};

inline Named named(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t line = input.find('\n');
  if (line == std::string_view::npos) return {input, {}};
  return {input.substr(0, line), input.substr(line + 1)};
}

// Whether `path`, as the readers write paths ("a.b[2].c", "" for the value itself), leads to a
// value inside `v`. A key may itself hold "." or "[" (and a key at the top may begin with "["),
// so every reading of the path is tried.
inline bool names_place(const models::json::Value& v, std::string_view path, bool top = true) {
  if (path.empty()) return true;
  if (path.front() == '[' && v.is_array()) {
    size_t close = path.find(']');
    size_t index = 0;
    bool digits = close != std::string_view::npos && close > 1;
    for (size_t i = 1; digits && i < close; ++i) {
      digits = std::isdigit(static_cast<unsigned char>(path[i])) && index <= v.size();
      index = index * 10 + static_cast<size_t>(path[i] - '0');
    }
    if (digits && index < v.size() && names_place(v[index], path.substr(close + 1), false))
      return true;
  }
  if (!top) {
    if (path.front() != '.') return false;
    path.remove_prefix(1);
  }
  if (!v.is_object()) return false;
  for (const auto& [key, member] : v.items())
    if (path.starts_with(key) && names_place(member, path.substr(key.size()), false)) return true;
  return false;
}

// The text of a value as it is written, for comparing two writings of a record.
inline std::string written(const models::json::Value& v) {
  return models::json::dump(v);
}

// Reads `R` from the value with its own reader. A refusal must name a place in the value; a
// record that reads must write a value that reads as the same record (compared as written, so
// that records without a comparison are checked too).
template <class R>
std::optional<R> read_record(const models::json::Value& v) {
  auto record = models::json::read<R>(v);
  if (!record) {
    check(names_place(v, record.error().path), "a refusal names a place in what was read");
    return std::nullopt;
  }
  const models::json::Value out = models::json::write(*record);
  auto again = models::json::read<R>(out);
  check(again && written(models::json::write(*again)) == written(out),
        "what is accepted reads back the same when written");
  return std::move(*record);
}

// The same for a text: parsed with the shared reader first (a text that is no JSON reads as
// nothing).
template <class R>
std::optional<R> read_text(std::string_view text) {
  auto value = models::json::parse(text);
  if (!value) return std::nullopt;
  return read_record<R>(*value);
}

}  // namespace fuzz
