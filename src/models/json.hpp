#pragma once
// The shared JSON reader and writers.
//
// Reading happens in two steps. `parse` turns text into a value, refusing a key given twice in
// any object (nlohmann's own parser would silently keep the last one) and reporting the path of
// the offender. Record readers then walk the value with `Object`, which knows which keys were
// asked for, so a record can refuse or skip the keys it does not know, and every failure carries
// the path of the offending field ("screenshot.focusImages[1].width"). Records that declare their
// members once for `models/codec.hpp` get the same reading without walking an `Object` by hand.
//
// Writing: `nlohmann::json` keeps object members in ascending byte order (the assembled objects
// of the wire format); `Value` (ordered_json) keeps insertion order (records with a declared field
// order). `dump` writes either compactly.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/app_error.hpp"

namespace models::json {

using Value = nlohmann::ordered_json;
using Sorted = nlohmann::json;

struct Error {
  enum class Kind { syntax, shape };
  Kind kind = Kind::shape;
  std::string path;    // empty for the top level
  std::string reason;  // "missing field `prompt`", "unknown field `x`", parser text, ...

  // "path: reason", or the reason alone at the top level.
  std::string text() const;
};

// The outcome of a read: the value, or the diagnosis of the first thing that was wrong with it.
// A result that is dropped unread is a compile warning, because a dropped read is a dropped
// refusal.
template <class T>
class [[nodiscard]] Read : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  constexpr Read() = default;
  constexpr Read(Base base) : Base(std::move(base)) {}
};

// What a key given twice in one object does: it refuses the text (`refuse`); the last one is kept
// (`keep_last`); or, for a list whose entries are read one by one, the entry of the top-level
// array that holds it, at any depth, reads as null while the other entries read as usual
// (`null_entry`; a key given twice anywhere else still refuses the text).
enum class Duplicates { refuse, keep_last, null_entry };

// Parses one JSON text; white space may surround it, nothing else may follow it.
Read<Value> parse(std::string_view text, Duplicates duplicates = Duplicates::refuse);

// Compact output; invalid UTF-8 in a string (never produced by our own readers) becomes U+FFFD.
std::string dump(const Value& value);
std::string dump(const Sorted& value);

// Path helpers: member and element paths below a parent path.
std::string member_path(std::string_view parent, std::string_view key);
std::string element_path(std::string_view parent, size_t index);

// The member `key` of `v`, or nullptr when `v` is no object (or is nullptr) or lacks the key.
// `non_null_member` also gives nullptr for a member that is null.
template <class J>
concept AnyValue = std::same_as<J, Value> || std::same_as<J, Sorted>;

template <AnyValue J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}
template <AnyValue J>
const J* member(const J* v, std::string_view key) {
  return v ? member(*v, key) : nullptr;
}
template <AnyValue J>
const J* non_null_member(const J* v, std::string_view key) {
  const J* m = member(v, key);
  return m && !m->is_null() ? m : nullptr;
}

Error shape_error(std::string path, std::string reason);
Error type_error(std::string path, const Value& found, std::string_view expected);

// Typed reads of a single value.
Read<std::string> as_string(const Value& v, const std::string& path);
Read<bool> as_bool(const Value& v, const std::string& path);
Read<uint64_t> as_u64(const Value& v, const std::string& path);
Read<uint32_t> as_u32(const Value& v, const std::string& path);
Read<uint16_t> as_u16(const Value& v, const std::string& path);
Read<uint8_t> as_u8(const Value& v, const std::string& path);
Read<int64_t> as_i64(const Value& v, const std::string& path);
Read<double> as_f64(const Value& v, const std::string& path);    // any JSON number
Read<Value> as_object(const Value& v, const std::string& path);  // any object, kept as it is

template <class F>
auto as_list(const Value& v, const std::string& path, F&& read_element) -> Read<
    std::vector<typename std::invoke_result_t<F, const Value&, const std::string&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Value&, const std::string&>::value_type;
  if (!v.is_array()) return std::unexpected(type_error(path, v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    auto item = read_element(v[i], element_path(path, i));
    if (!item) return std::unexpected(std::move(item).error());
    out.push_back(std::move(*item));
  }
  return out;
}

// The names a refusal offers in its message: "expected `a`", "expected `a` or `b`", or
// "expected one of `a`, `b`, `c`".
inline std::string expected_names(std::span<const std::string_view> names) {
  if (names.size() == 1) return "expected `" + std::string(names[0]) + "`";
  if (names.size() == 2)
    return "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "expected one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// A closed set of values, each stored under one fixed JSON name. One table serves writing,
// reading and the refusal of an unknown name.
template <class E, size_t N>
using EnumTable = std::array<std::pair<E, std::string_view>, N>;

// The name of `value`; the first entry's name for a value the table lacks.
template <class E, size_t N>
constexpr std::string_view enum_name(const EnumTable<E, N>& table, E value) {
  for (const auto& [v, name] : table)
    if (v == value) return name;
  return table[0].second;
}

// The value stored under `name`, or none for a name the table lacks.
template <class E, size_t N>
constexpr std::optional<E> enum_value(const EnumTable<E, N>& table, std::string_view name) {
  for (const auto& [v, known] : table)
    if (known == name) return v;
  return std::nullopt;
}

// True when entry i holds the value i, so that the name of a value can be looked up by index.
template <class E, size_t N>
constexpr bool indexed_by_value(const EnumTable<E, N>& table) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<size_t>(table[i].first) != i) return false;
  return true;
}

// Reads a JSON string that must be one of the table's names; any other text is refused with
// "unknown variant `x`, expected ...".
template <class E, size_t N>
Read<E> read_enum(const EnumTable<E, N>& table, const Value& v, const std::string& path) {
  auto text = as_string(v, path);
  if (!text) return std::unexpected(std::move(text).error());
  if (auto value = enum_value(table, *text)) return *value;
  std::array<std::string_view, N> names;
  for (size_t i = 0; i < N; ++i) names[i] = table[i].second;
  return std::unexpected(
      shape_error(path, "unknown variant `" + *text + "`, " + expected_names(names)));
}

// A list of records, each written by its own `to_json`.
template <class T>
Value list_to_json(const std::vector<T>& items) {
  Value list = Value::array();
  for (const auto& item : items) list.push_back(item.to_json());
  return list;
}

enum class Unknown { refuse, skip };

// A reader over one JSON object. Every lookup marks its key as known; `finish` then refuses the
// first key that no lookup asked for when the record refuses unknown keys.
class Object {
 public:
  static Read<Object> open(const Value& v, std::string path, Unknown unknown);

  const std::string& path() const { return path_; }
  std::string path_of(std::string_view key) const { return member_path(path_, key); }

  // The member, or nullptr when absent. Marks the key as known.
  const Value* get(std::string_view key);
  // The member, or nullptr when absent or null.
  const Value* get_non_null(std::string_view key);

  Error missing(std::string_view key) const;

  // Required member read with `read(value, path)`.
  template <class F>
  auto req(std::string_view key, F&& read)
      -> std::invoke_result_t<F, const Value&, const std::string&> {
    const Value* v = get(key);
    if (!v) return std::unexpected(missing(key));
    return read(*v, path_of(key));
  }
  // Optional member: absent or null reads as none.
  template <class F>
  auto opt(std::string_view key, F&& read) -> Read<std::optional<
      typename std::invoke_result_t<F, const Value&, const std::string&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Value&, const std::string&>::value_type;
    const Value* v = get_non_null(key);
    if (!v) return std::optional<T>{};
    auto r = read(*v, path_of(key));
    if (!r) return std::unexpected(std::move(r).error());
    return std::optional<T>(std::move(*r));
  }
  // Member with a default: absent reads as the default; null is a type error like any other.
  template <class F, class D>
  auto or_default(std::string_view key, D&& fallback, F&& read)
      -> std::invoke_result_t<F, const Value&, const std::string&> {
    const Value* v = get(key);
    if (!v) return fallback;
    return read(*v, path_of(key));
  }
  // List member read element by element; absent reads as empty when `required` is false.
  template <class F>
  auto list(std::string_view key, bool required, F&& read_element)
      -> decltype(as_list(std::declval<const Value&>(), std::string{}, read_element)) {
    const Value* v = get(key);
    if (!v) {
      if (required) return std::unexpected(missing(key));
      return {};
    }
    return as_list(*v, path_of(key), read_element);
  }

  Read<std::string> str(std::string_view key) { return req(key, as_string); }
  Read<std::optional<std::string>> opt_str(std::string_view key) { return opt(key, as_string); }
  Read<std::string> str_or(std::string_view key, std::string fallback) {
    return or_default(key, std::move(fallback), as_string);
  }
  Read<bool> boolean(std::string_view key) { return req(key, as_bool); }
  Read<bool> bool_or(std::string_view key, bool fallback) {
    return or_default(key, fallback, as_bool);
  }
  Read<uint64_t> u64(std::string_view key) { return req(key, as_u64); }
  Read<uint64_t> u64_or(std::string_view key, uint64_t fallback) {
    return or_default(key, fallback, as_u64);
  }
  Read<uint32_t> u32(std::string_view key) { return req(key, as_u32); }
  Read<uint32_t> u32_or(std::string_view key, uint32_t fallback) {
    return or_default(key, fallback, as_u32);
  }

  // Refuses the first unknown key (in document order) when the record refuses unknown keys.
  Read<void> finish() const;

 private:
  Object(const Value& v, std::string path, Unknown unknown)
      : value_(&v), path_(std::move(path)), unknown_(unknown) {}
  const Value* value_;
  std::string path_;
  Unknown unknown_;
  std::vector<std::string> seen_;
};

}  // namespace models::json

// JTRY(expr): like TRY, for functions returning models::json::Read<T>.
#define JTRY(...) TRY(__VA_ARGS__)
