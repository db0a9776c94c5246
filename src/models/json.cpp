/*
 * Turns JSON text into an ordered value, writes values as compact text, and reads typed fields
 * with errors that name their path. `parse` first refuses NUL bytes, then lets the library's SAX
 * parser drive `Builder`, which keeps its own stack of open containers and stops at the first
 * error. The typed readers check the stored type before converting, so a string or a float is not
 * taken for an integer. `Object` borrows a value and records which keys were asked for, so
 * `finish` belongs after the last lookup.
 */
#include "models/json.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace models::json {

std::string Error::text() const {
  if (kind == Kind::syntax || path.empty()) return reason;
  return path + ": " + reason;
}

std::string member_path(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  std::string p(parent);
  p += '.';
  p += key;
  return p;
}

std::string element_path(std::string_view parent, size_t index) {
  std::string p(parent);
  p += '[';
  p += std::to_string(index);
  p += ']';
  return p;
}

Error shape_error(std::string path, std::string reason) {
  return Error{Error::Kind::shape, std::move(path), std::move(reason)};
}

namespace {

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + dump(v) + "`";
    case Value::value_t::string:
      return "a string";
    case Value::value_t::array:
      return "a sequence";
    case Value::value_t::object:
      return "a map";
    default:
      return "an unsupported value";
  }
}

// Builds an ordered value from SAX events without recursion, so deep nesting cannot exhaust the
// stack, and notices a repeated key in any object.
class Builder {
 public:
  explicit Builder(Duplicates duplicates) : duplicates_(duplicates) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(Value::number_integer_t n) { return put(Value(n)); }
  bool number_unsigned(Value::number_unsigned_t n) { return put(Value(n)); }
  bool number_float(Value::number_float_t n, const Value::string_t&) { return put(Value(n)); }
  bool string(Value::string_t& s) { return put(Value(std::move(s))); }
  bool binary(Value::binary_t&) { return fail_syntax("binary values are not JSON"); }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    Value* slot = place(Value::object());
    if (!slot) return false;
    frames_.push_back(Frame{slot, {}, {}, 0, true, false});
    return true;
  }
  bool key(Value::string_t& k) {
    Frame& f = frames_.back();
    // With `keep_last` repeats are not looked for; `place` simply overwrites. With `null_entry` a
    // repeat inside an entry is only marked and reading goes on, so that later entries are still
    // read; outside an entry it ends the parse.
    f.repeated = duplicates_ != Duplicates::keep_last && seen_before(f, k);
    if (f.repeated) {
      if (duplicates_ == Duplicates::refuse || !in_entry()) {
        error_ = shape_error(path(), "duplicate field `" + k + "`");
        return false;
      }
      spoiled_ = true;
    }
    f.key = std::move(k);
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return closed();
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    Value* slot = place(Value::array());
    if (!slot) return false;
    frames_.push_back(Frame{slot, {}, {}, 0, false, false});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return closed();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag: the text is for people.
    if (auto close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string::npos)
      what = what.substr(close + 2);
    // An error recorded earlier is kept, so the first cause is the one reported.
    if (!error_) error_ = Error{Error::Kind::syntax, {}, what};
    return false;
  }

  Value result() { return std::move(root_); }
  std::optional<Error> error() const { return error_; }

 private:
  struct Frame {
    // Points into the parent container, or at `root_`. It stays valid because a parent gets no new
    // member while a child is open: the child's frame is popped before the parent grows.
    Value* value;
    std::set<std::string, std::less<>> keys;
    std::string key;
    // Elements placed so far, so the open element of an array is `index - 1`.
    size_t index;
    bool object;
    bool repeated = false;  // the current key was given before in this object
  };
  // Up to 512 containers may be open at once; opening one more is a syntax error.
  static constexpr size_t kMaxDepth = 512;
  // Small objects are searched directly; larger ones keep a set so a wide object stays linear.
  static constexpr size_t kSmallObject = 16;

  static bool seen_before(Frame& f, const std::string& k) {
    const auto& members = f.value->get_ref<const Value::object_t&>();
    // With 15 members or fewer a scan is enough. From 16 on, `keys` is filled once from the
    // members and then takes in each further key, so every later key must pass through here; a
    // failed insert means a repeat.
    if (members.size() < kSmallObject) {
      for (const auto& member : members)
        if (member.first == k) return true;
      return false;
    }
    if (f.keys.empty())
      for (const auto& member : members) f.keys.insert(member.first);
    return !f.keys.insert(k).second;
  }

  // Whether the open object lies inside an entry of a top-level array.
  bool in_entry() const { return frames_.size() >= 2 && !frames_.front().object; }
  // After a container ends: an entry of the top-level array that held a repeated key is null.
  bool closed() {
    // One frame left means the whole entry has closed, however deep the repeat was. In
    // [{"a":{"b":1,"b":2}},3] the inner end leaves two frames and changes nothing; the outer end
    // leaves one and nulls the entry, giving [null,3].
    if (spoiled_ && frames_.size() == 1) {
      frames_.front().value->back() = nullptr;
      spoiled_ = false;
    }
    return true;
  }
  bool enter() {
    if (frames_.size() >= kMaxDepth) return fail_syntax("the JSON text is nested too deeply");
    return true;
  }
  bool fail_syntax(std::string why) {
    if (!error_) error_ = Error{Error::Kind::syntax, {}, std::move(why)};
    return false;
  }
  std::string path() const {
    std::string p;
    // The last frame is left out, since the path names the object holding the repeat and the
    // message names the key. In [{"a":1},{"a":1,"a":2}] the array's index is 2 while the second
    // object is open, so the path is "[1]".
    for (size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      p = f.object ? member_path(p, f.key) : element_path(p, f.index - 1);
    }
    return p;
  }
  Value* place(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = frames_.back();
    if (f.object) {
      auto& members = f.value->get_ref<Value::object_t&>();
      if (duplicates_ != Duplicates::keep_last && !f.repeated) {
        // The key is new (checked in `key`): append without searching again.
        members.emplace_back(f.key, std::move(v));  // the key stays for error paths
        return &members.back().second;
      }
      // Reached with `keep_last` or for a repeated key: the lookup finds the member or makes it,
      // so a repeat overwrites the value and keeps the member's first place in the order.
      Value& slot = (*f.value)[f.key];
      slot = std::move(v);
      return &slot;
    }
    f.value->push_back(std::move(v));
    ++f.index;
    return &f.value->back();
  }
  bool put(Value v) { return place(std::move(v)) != nullptr; }

  Duplicates duplicates_;
  bool spoiled_ = false;  // the open entry of the top-level array holds a repeated key
  Value root_;
  std::vector<Frame> frames_;
  std::optional<Error> error_;
};

// nlohmann's lexer reads a NUL byte as the end of the text and would silently drop whatever
// follows it. JSON text never holds a raw NUL (inside a string it is written \u0000), so one
// anywhere is a syntax error of its own, reported where it stands.
std::optional<Error> nul_byte(std::string_view text) {
  const size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, at);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t line_start = before.rfind('\n');
  const size_t column = line_start == std::string_view::npos ? at + 1 : at - line_start;
  return Error{Error::Kind::syntax,
               {},
               "parse error at line " + std::to_string(line) + ", column " +
                   std::to_string(column) +
                   ": a NUL byte is not JSON text; inside a string it is written \\u0000"};
}

}  // namespace

Read<Value> parse(std::string_view text, Duplicates duplicates) {
  if (auto refused = nul_byte(text)) return std::unexpected(std::move(*refused));
  Builder builder(duplicates);
  bool ok = false;
  try {
    // The final `true` is strict mode, which makes anything but white space after the value an
    // error.
    ok = Value::sax_parse(text.begin(), text.end(), &builder,
                          nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::unexpected(Error{Error::Kind::syntax, {}, "the JSON text could not be read"});
  }
  if (!ok) {
    if (auto e = builder.error()) return std::unexpected(*e);
    return std::unexpected(Error{Error::Kind::syntax, {}, "the JSON text could not be read"});
  }
  return builder.result();
}

std::string dump(const Value& value) {
  // Indent -1 writes no line breaks, and `false` leaves non-ASCII characters as UTF-8 instead of
  // escapes. The replace handler matters because the default one throws on invalid UTF-8.
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string dump(const Sorted& value) {
  return value.dump(-1, ' ', false, Sorted::error_handler_t::replace);
}

Error type_error(std::string path, const Value& found, std::string_view expected) {
  return shape_error(std::move(path),
                     "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Read<std::string> as_string(const Value& v, const std::string& path) {
  if (!v.is_string()) return std::unexpected(type_error(path, v, "a string"));
  return v.get<std::string>();
}

Read<bool> as_bool(const Value& v, const std::string& path) {
  if (!v.is_boolean()) return std::unexpected(type_error(path, v, "a boolean"));
  return v.get<bool>();
}

namespace {
template <class T>
Read<T> as_unsigned(const Value& v, const std::string& path, std::string_view name) {
  // The parser stores a non-negative integer as unsigned, so 300 read as u8 fails the range check
  // here. A parsed -1 is stored as signed and gets the same "invalid value" wording below; 1.0 is
  // a float and becomes a type error.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    return std::unexpected(shape_error(
        path, "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name)));
  }
  if (v.is_number_integer())
    return std::unexpected(
        shape_error(path, "invalid value: " + describe(v) + ", expected " + std::string(name)));
  return std::unexpected(type_error(path, v, name));
}
}  // namespace

Read<uint64_t> as_u64(const Value& v, const std::string& path) {
  return as_unsigned<uint64_t>(v, path, "u64");
}
Read<uint32_t> as_u32(const Value& v, const std::string& path) {
  return as_unsigned<uint32_t>(v, path, "u32");
}
Read<uint16_t> as_u16(const Value& v, const std::string& path) {
  return as_unsigned<uint16_t>(v, path, "u16");
}
Read<uint8_t> as_u8(const Value& v, const std::string& path) {
  return as_unsigned<uint8_t>(v, path, "u8");
}

Read<int64_t> as_i64(const Value& v, const std::string& path) {
  // The integer test is also true for unsigned values, so they are excluded here and go through
  // the range check below. Without that, 9223372036854775808 would come out negative.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(n);
    return std::unexpected(
        shape_error(path, "invalid value: integer `" + std::to_string(n) + "`, expected i64"));
  }
  return std::unexpected(type_error(path, v, "i64"));
}

Read<double> as_f64(const Value& v, const std::string& path) {
  if (!v.is_number()) return std::unexpected(type_error(path, v, "f64"));
  // Integers are accepted and converted; beyond 2^53 the result may be only the nearest double.
  return v.get<double>();
}

Read<Value> as_object(const Value& v, const std::string& path) {
  if (!v.is_object()) return std::unexpected(type_error(path, v, "a map"));
  return v;
}

Read<Object> Object::open(const Value& v, std::string path, Unknown unknown) {
  if (!v.is_object()) return std::unexpected(type_error(path, v, "a map"));
  // The reader keeps a pointer to `v`, not a copy, so `v` must outlive it.
  return Object(v, std::move(path), unknown);
}

const Value* Object::get(std::string_view key) {
  // The key is noted even when the member is absent, and only once however often it is asked for.
  if (std::find(seen_.begin(), seen_.end(), key) == seen_.end()) seen_.emplace_back(key);
  auto it = value_->find(key);
  if (it == value_->end()) return nullptr;
  return &*it;
}

const Value* Object::get_non_null(std::string_view key) {
  const Value* v = get(key);
  return (v && !v->is_null()) ? v : nullptr;
}

Error Object::missing(std::string_view key) const {
  return shape_error(path_, "missing field `" + std::string(key) + "`");
}

Read<void> Object::finish() const {
  if (unknown_ == Unknown::skip) return {};
  for (const auto& [k, v] : value_->items()) {
    // Compares with the keys asked for so far; a key looked up only after this call would be
    // refused as unknown.
    if (std::find(seen_.begin(), seen_.end(), k) == seen_.end())
      return std::unexpected(shape_error(path_of(k), "unknown field `" + k + "`"));
  }
  return {};
}

}  // namespace models::json
