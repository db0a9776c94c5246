#pragma once
// Records and enumerations declared once, then read and written from that one declaration.
//
// An enumeration declares its JSON spellings beside itself, in a function that argument-dependent
// lookup finds from the enumeration's own namespace:
//
//   enum class TaskMode { Auto, Agent, Chat, Deep };
//   constexpr json::EnumTable<TaskMode, 4> spellings(TaskMode) {
//     return {{{TaskMode::Auto, "auto"}, {TaskMode::Agent, "agent"}, ...}};
//   }
//
// A record declares its members in wire order the same way, one line per member:
//
//   constexpr auto fields(json::Of<QuestionOption>) {
//     using R = QuestionOption;
//     std::tuple members{
//         json::required("id", &R::id),
//         json::required("label", &R::label),
//     };
//     return json::record<R>(json::UnknownKeys::refuse, members);
//   }
//
// From there `json::read<T>(value, path)` reads and `json::write(x)` (declared order, a `Value`)
// or `json::write<json::Sorted>(x)` (byte order) writes any declared record or enumeration, the
// scalars, `json::Value` itself, lists of any of them and maps from texts to any of them (an
// object, its members in the map's key order), nested as deep as they go.
//
// The members of a record:
//   required(name, &R::m)   must be there; null is a type error like any other wrong type.
//                           On a std::optional member: must be there, null reads as none, and
//                           none is written as null.
//   optional(name, &R::m)   a std::optional: absent or null reads as none; written only when set.
//   defaulted(name, &R::m)  absent keeps the value of a default-constructed record (so the
//                           default lives in the struct); null is a type error; always written
//                           unless an omit-when says otherwise.
//   derived(name, f)        written from f(record) -> std::optional<T> when that has a value;
//                           reading accepts the key and ignores it, so what is written reads back.
// and what they may add:
//   .alias(other)           also read under `other` (never both: that is "duplicate field `name`");
//                           written under its first name.
//   .omit_when(pred)        left out on writing when pred(value) holds; .omit_empty() leaves out
//                           the empty value of the member's type (empty text or list, 0, false).
//   .or_null()              an optional member that is none is written as null, not left out.
//   .read_with(f)           f(value, path) -> Read<T> in place of the type's own reader.
//   .write_with(f)          f(value) -> Value in place of the type's own writer.
//
// What a record does with a key it does not declare is part of its declaration (`UnknownKeys`);
// so are the type a non-object is refused as (`.expects("struct X")`) and whether an array of its
// members in declared order is read as well (`.or_array("X")`, or `.or_array()` for an array
// form that names no struct when its length is wrong).
// Every failure names its path ("screenshot.focusImages[1].width: ..."), members are read in
// declared order, and the first failure wins.

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "models/json.hpp"

namespace models::json {

// ---- enumerations ---------------------------------------------------------------------------

// An enumeration with a `spellings(E)` table.
template <class E>
concept Spelled = std::is_enum_v<E> && requires {
  spellings(E{});
};

template <Spelled E>
inline constexpr auto kSpellings = spellings(E{});

// The JSON name of `value`.
template <Spelled E>
constexpr std::string_view spelling(E value) {
  return enum_name(kSpellings<E>, value);
}

// The value spelled `text`, or none for a text the table lacks.
template <Spelled E>
constexpr std::optional<E> from_spelling(std::string_view text) {
  return enum_value(kSpellings<E>, text);
}

// ---- record declarations --------------------------------------------------------------------

// The tag through which the codec finds `fields(Of<R>)` next to the record R.
template <class R>
struct Of {};

// What reading does with a key the record does not declare.
enum class UnknownKeys {
  skip,           // ignored
  refuse,         // once the declared members have read well, the first such key (in document
                  // order) is refused: "unknown field `x`"
  refuse_naming,  // before anything else is read, the first such key is refused, naming the
                  // accepted keys: "unknown field `x`, expected one of `a`, `b`, `c`"
};

enum class Presence { required, optional, defaulted };

namespace codec_detail {

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsList = false;
template <class T, class A>
inline constexpr bool kIsList<std::vector<T, A>> = true;

template <class T>
inline constexpr bool kIsNameMap = false;
template <class T, class C, class A>
inline constexpr bool kIsNameMap<std::map<std::string, T, C, A>> = true;

// Marks the parts of a member that the codec fills in itself.
struct ByType {};
struct Never {
  template <class T>
  constexpr bool operator()(const T&) const {
    return false;
  }
};
struct IsEmpty {
  template <class T>
  constexpr bool operator()(const T& value) const {
    return value == T{};
  }
};

inline constexpr size_t kMaxAliases = 3;

}  // namespace codec_detail

// One member of a record. Built with `required`, `optional` or `defaulted` below.
template <class R, class M, Presence P, class Reader = codec_detail::ByType,
          class Writer = codec_detail::ByType, class Omit = codec_detail::Never>
struct Field {
  using Record = R;
  using Member = M;
  // The type read and written: the member's, or for an optional member the type it holds.
  using Type = typename codec_detail::Unwrapped<M>::type;
  static constexpr Presence presence = P;

  std::string_view name;
  M R::*member;
  std::array<std::string_view, codec_detail::kMaxAliases> aliases{};
  size_t alias_count = 0;
  Reader reader{};
  Writer writer{};
  Omit omit{};
  bool none_as_null = false;

  constexpr Field alias(std::string_view other) const {
    Field f = *this;
    f.aliases[f.alias_count++] = other;  // more than kMaxAliases does not compile as a constant
    return f;
  }
  template <class Pred>
  constexpr Field<R, M, P, Reader, Writer, Pred> omit_when(Pred pred) const {
    static_assert(P != Presence::optional, "an optional member is left out when it is none");
    return {name, member, aliases, alias_count, reader, writer, pred, none_as_null};
  }
  constexpr auto omit_empty() const { return omit_when(codec_detail::IsEmpty{}); }
  constexpr Field or_null() const {
    static_assert(P == Presence::optional, "only an optional member can be none");
    Field f = *this;
    f.none_as_null = true;
    return f;
  }
  template <class F>
  constexpr Field<R, M, P, F, Writer, Omit> read_with(F f) const {
    return {name, member, aliases, alias_count, f, writer, omit, none_as_null};
  }
  template <class F>
  constexpr Field<R, M, P, Reader, F, Omit> write_with(F f) const {
    return {name, member, aliases, alias_count, reader, f, omit, none_as_null};
  }
};

template <class R, class M>
constexpr Field<R, M, Presence::required> required(std::string_view name, M R::*member) {
  return {name, member};
}
template <class R, class T>
constexpr Field<R, std::optional<T>, Presence::optional> optional(std::string_view name,
                                                                  std::optional<T> R::*member) {
  return {name, member};
}
template <class R, class M>
constexpr Field<R, M, Presence::defaulted> defaulted(std::string_view name, M R::*member) {
  return {name, member};
}

// A member that is only written, computed from the whole record.
template <class F>
struct Derived {
  std::string_view name;
  F compute;
};
template <class F>
constexpr Derived<F> derived(std::string_view name, F compute) {
  return {name, compute};
}

// A record's whole declaration: what it does with unknown keys and its members in wire order.
template <class R, class... Fs>
struct Record {
  UnknownKeys unknown;
  std::tuple<Fs...> fields;
  // The type named when the value is not an object at all ("invalid type: ..., expected a map").
  std::string_view expecting = "a map";
  // When set, an array is read too: its elements are the members in declared order, up to the
  // last required one at least, and those after it may be left off; a wrong length is "invalid
  // length 4, expected struct <name> with 3 elements", or without a name "invalid length 4,
  // expected 3 elements".
  bool array_form = false;
  std::string_view array_name = {};

  constexpr Record expects(std::string_view what) const {
    Record r = *this;
    r.expecting = what;
    return r;
  }
  constexpr Record or_array(std::string_view name = {}) const {
    Record r = *this;
    r.array_form = true;
    r.array_name = name;
    return r;
  }
};

template <class R, class... Fs>
constexpr Record<R, Fs...> record(UnknownKeys unknown, std::tuple<Fs...> members) {
  return {unknown, members};
}

// A record with a `fields(Of<R>)` declaration.
template <class R>
concept Declared = std::is_class_v<R> && requires {
  fields(Of<R>{});
};

template <Declared R>
inline constexpr auto kFields = fields(Of<R>{});

// ---- reading and writing any value ----------------------------------------------------------

template <class R>
concept HasFromJson = requires(const Value& v, const std::string& p) {
  { R::from_json(v, p) } -> std::convertible_to<Read<R>>;
};
template <class R>
concept HasToJson = requires(const R& r) {
  { r.to_json() } -> std::convertible_to<Value>;
};

// Reading and writing by the declaration itself. A record's own `from_json` and `to_json` call
// these (`read` and `write` would call them back).
template <Declared R>
Read<R> read_record(const Value& v, const std::string& path);
template <class J = Value, Declared R>
J write_record(const R& r);

// Reads a `T` from `v`; failures name `path`.
template <class T>
Read<T> read(const Value& v, const std::string& path = {}) {
  if constexpr (std::is_same_v<T, std::string>) {
    return as_string(v, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return as_bool(v, path);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return as_u64(v, path);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return as_u32(v, path);
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return as_u16(v, path);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return as_u8(v, path);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return as_i64(v, path);
  } else if constexpr (std::is_same_v<T, double>) {
    return as_f64(v, path);
  } else if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (Spelled<T>) {
    return read_enum(kSpellings<T>, v, path);
  } else if constexpr (codec_detail::kIsList<T>) {
    return as_list(v, path, [](const Value& e, const std::string& p) {
      return read<typename T::value_type>(e, p);
    });
  } else if constexpr (codec_detail::kIsNameMap<T>) {
    if (!v.is_object()) return std::unexpected(type_error(path, v, "a map"));
    T out;
    for (const auto& [key, value] : v.items())
      out[key] = JTRY(read<typename T::mapped_type>(value, member_path(path, key)));
    return out;
  } else if constexpr (HasFromJson<T>) {
    // A record's own reader, so that its reading is compiled once, in its own module.
    return T::from_json(v, path);
  } else if constexpr (Declared<T>) {
    return read_record<T>(v, path);
  } else {
    static_assert(Declared<T>, "no JSON reader for this type: declare its fields or spellings");
  }
}

// Writes `x` as a `Value` (members in declared order) or a `Sorted` (members in byte order).
template <class J = Value, class T>
J write(const T& x) {
  static_assert(AnyValue<J>);
  if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> || AnyValue<T>) {
    return J(x);
  } else if constexpr (Spelled<T>) {
    return J(std::string(spelling(x)));
  } else if constexpr (codec_detail::kIsList<T>) {
    J list = J::array();
    for (const auto& item : x) list.push_back(write<J>(item));
    return list;
  } else if constexpr (codec_detail::kIsNameMap<T>) {
    J object = J::object();
    for (const auto& [key, value] : x) object[key] = write<J>(value);
    return object;
  } else if constexpr (Declared<T> && !(HasToJson<T> && std::is_same_v<J, Value>)) {
    return write_record<J>(x);
  } else if constexpr (HasToJson<T>) {
    return J(x.to_json());
  } else {
    static_assert(Declared<T>, "no JSON writer for this type: declare its fields or spellings");
  }
}

// ---- records --------------------------------------------------------------------------------

namespace codec_detail {

template <class F>
inline constexpr bool kIsDerived = false;
template <class F>
inline constexpr bool kIsDerived<Derived<F>> = true;

// Whether `key` is a name or alias of a member.
template <class F>
constexpr bool reads_key(const F& f, std::string_view key) {
  if constexpr (kIsDerived<F>) {
    return f.name == key;
  } else {
    if (f.name == key) return true;
    for (size_t i = 0; i < f.alias_count; ++i)
      if (f.aliases[i] == key) return true;
    return false;
  }
}

template <class F>
void add_names(const F& f, std::vector<std::string_view>& names) {
  names.push_back(f.name);
  if constexpr (!kIsDerived<F>)
    for (size_t i = 0; i < f.alias_count; ++i) names.push_back(f.aliases[i]);
}

template <class Rec>
bool declares(const Rec& rec, std::string_view key) {
  return std::apply([&](const auto&... f) { return (reads_key(f, key) || ...); }, rec.fields);
}

template <class Rec>
Read<void> refuse_unknown(const Rec& rec, const Value& v, const std::string& path, bool naming) {
  for (const auto& [key, value] : v.items()) {
    if (declares(rec, key)) continue;
    std::string reason = "unknown field `" + key + "`";
    if (naming) {
      std::vector<std::string_view> names;
      std::apply([&](const auto&... f) { (add_names(f, names), ...); }, rec.fields);
      reason += ", " + expected_names(names);
    }
    return std::unexpected(shape_error(member_path(path, key), std::move(reason)));
  }
  return {};
}

template <class F>
Read<typename F::Type> read_value(const F& f, const Value& v, const std::string& path) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.reader)>, ByType>) {
    return read<typename F::Type>(v, path);
  } else {
    return f.reader(v, path);
  }
}

template <class R, class F>
Read<void> read_member(const F& f, const Value& object, const std::string& path, R& out) {
  if constexpr (kIsDerived<F>) {
    return {};
  } else {
    std::string_view used = f.name;
    const Value* found = member(object, f.name);
    for (size_t i = 0; i < f.alias_count; ++i) {
      const Value* other = member(object, f.aliases[i]);
      if (!other) continue;
      if (found)
        return std::unexpected(shape_error(path, "duplicate field `" + std::string(f.name) + "`"));
      found = other;
      used = f.aliases[i];
    }
    if constexpr (F::presence == Presence::optional) {
      if (!found || found->is_null()) return {};
      out.*f.member = JTRY(read_value(f, *found, member_path(path, used)));
    } else {
      if (!found) {
        if constexpr (F::presence == Presence::required)
          return std::unexpected(shape_error(path, "missing field `" + std::string(f.name) + "`"));
        return {};
      }
      if constexpr (F::presence == Presence::required && kIsOptional<typename F::Member>)
        if (found->is_null()) {
          out.*f.member = std::nullopt;
          return {};
        }
      out.*f.member = JTRY(read_value(f, *found, member_path(path, used)));
    }
    return {};
  }
}

template <class R, class F>
Read<void> read_element(const F& f, const Value& list, size_t& index, const std::string& path,
                        R& out) {
  if constexpr (kIsDerived<F>) {
    return {};
  } else {
    const size_t i = index++;
    if (i >= list.size()) return {};
    const Value& element = list[i];
    if constexpr (F::presence == Presence::optional)
      if (element.is_null()) return {};
    out.*f.member = JTRY(read_value(f, element, element_path(path, i)));
    return {};
  }
}

template <class F>
constexpr size_t count_read(const F&, Presence wanted, bool any) {
  if constexpr (kIsDerived<F>) {
    return 0;
  } else {
    return any || F::presence == wanted ? 1 : 0;
  }
}

template <class R, class Rec>
Read<R> read_array(const Rec& rec, const Value& v, const std::string& path) {
  // The array must reach its last required member, even past optional ones before it.
  const auto [required, total] = std::apply(
      [](const auto&... f) {
        size_t read = 0;
        size_t needed = 0;
        ((read += count_read(f, Presence::required, true),
          needed = count_read(f, Presence::required, false) ? read : needed),
         ...);
        return std::pair<size_t, size_t>{needed, read};
      },
      rec.fields);
  if (v.size() < required || v.size() > total) {
    const std::string named =
        rec.array_name.empty() ? "" : "struct " + std::string(rec.array_name) + " with ";
    return std::unexpected(shape_error(path, "invalid length " + std::to_string(v.size()) +
                                                 ", expected " + named + std::to_string(total) +
                                                 " elements"));
  }
  R out{};
  Read<void> status;
  size_t index = 0;
  const bool read_all = std::apply(
      [&](const auto&... f) {
        return ((status = read_element(f, v, index, path, out), status.has_value()) && ...);
      },
      rec.fields);
  if (!read_all) return std::unexpected(std::move(status).error());
  return out;
}

template <class J, class F, class T>
J write_value(const F& f, const T& value) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.writer)>, ByType>) {
    return write<J>(value);
  } else {
    return J(f.writer(value));
  }
}

template <class J, class R, class F>
void write_member(const F& f, const R& r, J& out) {
  if constexpr (kIsDerived<F>) {
    if (auto value = f.compute(r)) out[std::string(f.name)] = write<J>(*value);
  } else if constexpr (F::presence == Presence::optional) {
    if (const auto& value = r.*f.member)
      out[std::string(f.name)] = write_value<J>(f, *value);
    else if (f.none_as_null)
      out[std::string(f.name)] = nullptr;
  } else if constexpr (F::presence == Presence::required && kIsOptional<typename F::Member>) {
    const auto& value = r.*f.member;
    if (f.omit(value)) return;
    if (value)
      out[std::string(f.name)] = write_value<J>(f, *value);
    else
      out[std::string(f.name)] = nullptr;
  } else {
    const auto& value = r.*f.member;
    if (!f.omit(value)) out[std::string(f.name)] = write_value<J>(f, value);
  }
}

}  // namespace codec_detail

template <Declared R>
Read<R> read_record(const Value& v, const std::string& path) {
  constexpr const auto& rec = kFields<R>;
  if (rec.array_form && v.is_array()) return codec_detail::read_array<R>(rec, v, path);
  if (!v.is_object()) return std::unexpected(type_error(path, v, rec.expecting));
  if (rec.unknown == UnknownKeys::refuse_naming)
    JTRY(codec_detail::refuse_unknown(rec, v, path, true));
  R out{};
  Read<void> status;
  // Stops at the first member that fails.
  const bool read_all = std::apply(
      [&](const auto&... f) {
        return ((status = codec_detail::read_member(f, v, path, out), status.has_value()) && ...);
      },
      rec.fields);
  if (!read_all) return std::unexpected(std::move(status).error());
  if (rec.unknown == UnknownKeys::refuse) JTRY(codec_detail::refuse_unknown(rec, v, path, false));
  return out;
}

template <class J, Declared R>
J write_record(const R& r) {
  constexpr const auto& rec = kFields<R>;
  J out = J::object();
  std::apply([&](const auto&... f) { (codec_detail::write_member(f, r, out), ...); }, rec.fields);
  return out;
}

}  // namespace models::json
