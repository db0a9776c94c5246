#pragma once
// Writing and reading declared records as compact JSON text directly, without a JSON tree in
// between, for the stores' hot paths: the task history and the settings files kept compact.
//
// The writer gives exactly the bytes that dumping the record's `Value` compactly and strictly
// gives (`to_json()` then `dump` refusing invalid UTF-8): the members in declared order under the
// same omission rules, texts escaped the same way. It reports false where that dump would throw
// (a text that is not UTF-8); what it appended is then meaningless.
//
// The reader accepts only that compact form and only when it can tell what the general reader
// would make of it; for anything else it reports false, and the caller reads the text the
// general way. It checks the form loosely (a member written in a form the writer never uses may
// read), so its caller must write the record again and compare the bytes before trusting it.

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/codec.hpp"

namespace store::compact {

namespace mj = models::json;

// ---- writing --------------------------------------------------------------------------------

// Appends `text` as a JSON string: the short escapes for backspace, tab, newline, form feed,
// carriage return, quotation mark and backslash, \u00XX (lower-case hex) for the other control
// characters, every other byte as it is. False when `text` is not well-formed UTF-8.
bool append_string(std::string& out, std::string_view text);

// Appends the compact, strict dump of any value.
bool append_value(std::string& out, const mj::Value& value);

template <class T>
bool append(std::string& out, const T& x);

namespace detail {

template <class T>
void append_unsigned(std::string& out, T n) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

inline void append_key(std::string& out, bool& first, std::string_view name) {
  if (!first) out += ',';
  first = false;
  // Declared names are plain ASCII without characters to escape.
  out += '"';
  out += name;
  out += "\":";
}

template <class F, class T>
bool append_member_value(std::string& out, const F& f, const T& value) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.writer)>, mj::codec_detail::ByType>)
    return append(out, value);
  else
    return append_value(out, mj::Value(f.writer(value)));
}

template <class R, class F>
bool append_member(std::string& out, bool& first, const F& f, const R& r) {
  namespace cd = mj::codec_detail;
  if constexpr (cd::kIsDerived<F>) {
    auto value = f.compute(r);
    if (!value) return true;
    append_key(out, first, f.name);
    return append(out, *value);
  } else if constexpr (F::presence == mj::Presence::optional) {
    const auto& value = r.*f.member;
    if (value) {
      append_key(out, first, f.name);
      return append_member_value(out, f, *value);
    }
    if (f.none_as_null) {
      append_key(out, first, f.name);
      out += "null";
    }
    return true;
  } else if constexpr (F::presence == mj::Presence::required &&
                       cd::kIsOptional<typename F::Member>) {
    const auto& value = r.*f.member;
    if (f.omit(value)) return true;
    append_key(out, first, f.name);
    if (!value) {
      out += "null";
      return true;
    }
    return append_member_value(out, f, *value);
  } else {
    const auto& value = r.*f.member;
    if (f.omit(value)) return true;
    append_key(out, first, f.name);
    return append_member_value(out, f, value);
  }
}

}  // namespace detail

template <class T>
bool append(std::string& out, const T& x) {
  namespace cd = mj::codec_detail;
  if constexpr (std::is_same_v<T, std::string>) {
    return append_string(out, x);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += x ? "true" : "false";
    return true;
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    detail::append_unsigned(out, static_cast<uint64_t>(x));
    return true;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    detail::append_unsigned(out, static_cast<int64_t>(x));
    return true;
  } else if constexpr (mj::AnyValue<T> || std::is_floating_point_v<T>) {
    // Numbers with a fraction are left to the library's own shortest round-trip form.
    return append_value(out, mj::Value(x));
  } else if constexpr (mj::Spelled<T>) {
    return append_string(out, mj::spelling(x));
  } else if constexpr (cd::kIsList<T>) {
    out += '[';
    bool first = true;
    for (const auto& item : x) {
      if (!first) out += ',';
      first = false;
      if (!append(out, item)) return false;
    }
    out += ']';
    return true;
  } else if constexpr (cd::kIsNameMap<T>) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : x) {
      if (!first) out += ',';
      first = false;
      if (!append_string(out, key)) return false;
      out += ':';
      if (!append(out, value)) return false;
    }
    out += '}';
    return true;
  } else if constexpr (mj::Declared<T>) {
    // Every record the history holds writes its `to_json` from its declaration.
    constexpr const auto& rec = mj::kFields<T>;
    out += '{';
    bool first = true;
    const bool ok = std::apply(
        [&](const auto&... f) { return (detail::append_member(out, first, f, x) && ...); },
        rec.fields);
    out += '}';
    return ok;
  } else {
    return append_value(out, mj::write(x));
  }
}

// Whether `append` writes `T` exactly as `json::write` and a compact dump would. `append` writes a
// declared record from its declaration, while `json::write` asks a record with a `to_json` of its
// own, which may give another shape; so no record anywhere inside may have one. A derived member
// is not looked into and counts as unknown.
template <class T>
constexpr bool writes_as_declared();

namespace detail {

template <class F>
constexpr bool member_as_declared() {
  namespace cd = mj::codec_detail;
  if constexpr (cd::kIsDerived<F>) {
    return false;
  } else if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(F::writer)>, cd::ByType>) {
    return true;  // its own writer gives a value, dumped as it is either way
  } else {
    return writes_as_declared<typename F::Member>();
  }
}

}  // namespace detail

template <class T>
constexpr bool writes_as_declared() {
  namespace cd = mj::codec_detail;
  if constexpr (mj::HasToJson<T>) {
    return false;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> ||
                       mj::AnyValue<T> || mj::Spelled<T>) {
    return true;
  } else if constexpr (cd::kIsOptional<T> || cd::kIsList<T>) {
    return writes_as_declared<typename T::value_type>();
  } else if constexpr (cd::kIsNameMap<T>) {
    return writes_as_declared<typename T::mapped_type>();
  } else if constexpr (mj::Declared<T>) {
    using Fields = std::remove_cvref_t<decltype(mj::kFields<T>.fields)>;
    return []<size_t... I>(std::index_sequence<I...>) {
      return (detail::member_as_declared<std::tuple_element_t<I, Fields>>() && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Fields>>{});
  } else {
    return true;  // `append` hands it to `json::write`
  }
}

// ---- reading --------------------------------------------------------------------------------

// A position in the text being read. Every read either consumes what it read or fails; after a
// failure the cursor is not used again.
struct Cursor {
  const char* at;
  const char* end;

  bool eat(char c) {
    if (at == end || *at != c) return false;
    ++at;
    return true;
  }
  bool eat(std::string_view text) {
    if (static_cast<size_t>(end - at) < text.size() || std::string_view(at, text.size()) != text)
      return false;
    at += text.size();
    return true;
  }
  bool peek(char c) const { return at != end && *at == c; }
};

// A JSON string in the writer's form (no escapes but the ones it writes); raw control
// characters are refused. The bytes are not checked for UTF-8: writing them again does that.
bool read_string(Cursor& in, std::string& out);
bool read_unsigned(Cursor& in, uint64_t& out);
// The extent of one JSON value of any kind, found without reading it (strings are skipped as
// the writer writes them); the general parser then reads that part alone.
bool skip_value(Cursor& in);

template <class T>
bool read(Cursor& in, T& out);

namespace detail {

// A declared record read and written as an object only (the conjunction stops before asking an
// undeclared type for its fields).
template <class T>
concept ObjectForm = mj::Declared<T> && !mj::kFields<T>.array_form;

// A value the compact reader does not read itself: its text goes through the general parser and
// the record's own reading.
template <class T, class ReadFn>
bool read_through_tree(Cursor& in, T& out, ReadFn&& read_tree) {
  const char* start = in.at;
  if (!skip_value(in)) return false;
  auto tree = mj::parse(std::string_view(start, static_cast<size_t>(in.at - start)));
  if (!tree) return false;
  auto value = read_tree(*tree);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

template <class F, class T>
bool read_member_value(Cursor& in, const F& f, T& out) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.reader)>, mj::codec_detail::ByType>)
    return read(in, out);
  else
    return read_through_tree(in, out, [&](const mj::Value& v) { return f.reader(v, {}); });
}

// Reads the member when the text names it next; a member that is not there keeps the default of
// a new record, which is what the general reader gives an absent member that may be absent.
template <class R, class F>
bool read_member(Cursor& in, bool& first, const F& f, R& r) {
  namespace cd = mj::codec_detail;
  auto absent = [] {
    if constexpr (cd::kIsDerived<F>)
      return true;
    else
      return F::presence != mj::Presence::required;
  };
  const char* before = in.at;
  if (!first && !in.eat(',')) return absent();
  if (!in.eat('"') || !in.eat(f.name) || !in.eat("\":")) {
    in.at = before;
    return absent();
  }
  first = false;
  if constexpr (cd::kIsDerived<F>) {
    // Written from the other members, ignored when read.
    return skip_value(in);
  } else if constexpr (cd::kIsOptional<typename F::Member> &&
                       F::presence != mj::Presence::defaulted) {
    // Null is none for a required member of that kind, and no value at all for an optional one.
    if (in.eat("null")) {
      if constexpr (F::presence == mj::Presence::required) (r.*f.member).reset();
      return true;
    }
    typename F::Type value{};
    if (!read_member_value(in, f, value)) return false;
    r.*f.member = std::move(value);
    return true;
  } else {
    return read_member_value(in, f, r.*f.member);
  }
}

}  // namespace detail

template <class T>
bool read(Cursor& in, T& out) {
  namespace cd = mj::codec_detail;
  if constexpr (std::is_same_v<T, std::string>) {
    return read_string(in, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (in.eat("true")) {
      out = true;
      return true;
    }
    out = false;
    return in.eat("false");
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    uint64_t n = 0;
    if (!read_unsigned(in, n) || n > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(n);
    return true;
  } else if constexpr (mj::Spelled<T>) {
    std::string text;
    if (!read_string(in, text)) return false;
    auto value = mj::from_spelling<T>(text);
    if (!value) return false;
    out = *value;
    return true;
  } else if constexpr (cd::kIsList<T>) {
    if (!in.eat('[')) return false;
    out.clear();
    if (in.eat(']')) return true;
    do {
      if (!read(in, out.emplace_back())) return false;
    } while (in.eat(','));
    return in.eat(']');
  } else if constexpr (detail::ObjectForm<T>) {
    constexpr const auto& rec = mj::kFields<T>;
    if (!in.eat('{')) return false;
    out = T{};
    bool first = true;
    const bool ok = std::apply(
        [&](const auto&... f) { return (detail::read_member(in, first, f, out) && ...); },
        rec.fields);
    return ok && in.eat('}');
  } else {
    return detail::read_through_tree(in, out,
                                     [](const mj::Value& v) { return mj::read<T>(v, {}); });
  }
}

// The record of a whole text in exactly the form `append` writes it; none for any other text,
// which the caller then reads the general way. Writing the record again must give the text back
// byte for byte, so that what is read is what the general reader reads. The record is read by
// its declaration, so a record whose own `from_json` does more than that is not read here.
template <class R>
std::optional<R> read_exact(std::string_view text) {
  Cursor in{text.data(), text.data() + text.size()};
  R out{};
  if (!read(in, out) || in.at != in.end) return std::nullopt;
  std::string again;
  again.reserve(text.size());
  if (!append(again, out) || again != text) return std::nullopt;
  return out;
}

}  // namespace store::compact
