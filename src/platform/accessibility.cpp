/*
 * Gives the accessibility values their comparison, typed readers and hash. The readers look into
 * the variant a value holds and answer none for another kind, so callers need no separate kind
 * check. Hashing visits the same variant, recurses through lists and leaves elements to their own
 * hash; whatever compares equal must also hash alike, so a change to equality has to be matched
 * there.
 */
#include "platform/accessibility.hpp"

#include <bit>
#include <functional>

#include "models/text.hpp"

namespace platform::ax {

std::string_view error_name(Error e) {
  switch (e) {
    case Error::failure:
      return "failure";
    case Error::illegal_argument:
      return "illegal-argument";
    case Error::invalid_element:
      return "invalid-element";
    case Error::cannot_complete:
      return "cannot-complete";
    case Error::attribute_unsupported:
      return "attribute-unsupported";
    case Error::action_unsupported:
      return "action-unsupported";
    case Error::notification_unsupported:
      return "notification-unsupported";
    case Error::notification_already_registered:
      return "notification-already-registered";
    case Error::notification_not_registered:
      return "notification-not-registered";
    case Error::not_implemented:
      return "not-implemented";
    case Error::api_disabled:
      return "api-disabled";
    case Error::no_value:
      return "no-value";
  }
  return "failure";
}

bool Element::operator==(const Element& other) const {
  // An empty handle equals only another empty one, and same_as is never reached through a null
  // pointer.
  if (!impl_ || !other.impl_) return impl_ == other.impl_;
  return impl_ == other.impl_ || impl_->same_as(*other.impl_);
}

std::optional<std::string> Value::text_through(size_t buffer) const {
  const std::string* t = text();
  // The extra byte is the terminating zero: "hello" needs a buffer of 6. The whole stored string
  // is measured, even when a zero character cuts the result short below.
  if (!t || t->size() + 1 > buffer) return std::nullopt;
  std::string out;
  // The loop has no increment of its own; next_char moves i past the character it decodes.
  for (size_t i = 0; i < t->size();) {
    const char32_t c = models::text::next_char(*t, i);
    if (c == 0) break;
    models::text::append_utf8(out, c);
  }
  return out;
}

std::optional<bool> Value::boolean() const {
  if (auto* b = std::get_if<bool>(&kind)) return *b;
  return std::nullopt;
}

std::optional<double> Value::number() const {
  // Integers beyond 2^53 in magnitude may be rounded here.
  if (auto* i = std::get_if<int64_t>(&kind)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&kind)) return *d;
  return std::nullopt;
}

std::optional<int64_t> Value::integer() const {
  if (auto* i = std::get_if<int64_t>(&kind)) return *i;
  return std::nullopt;
}

namespace {

size_t mix(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
size_t hash_double(double d) {
  // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0.0.
  return std::hash<uint64_t>{}(std::bit_cast<uint64_t>(d == 0.0 ? 0.0 : d));
}

}  // namespace

size_t hash_value(const Value& v) {
  return std::visit(
      [](const auto& x) -> size_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>)
          return std::hash<std::string>{}(x);
        else if constexpr (std::is_same_v<T, bool>)
          return x ? 1 : 2;
        else if constexpr (std::is_same_v<T, int64_t>)
          return hash_double(static_cast<double>(x));
        else if constexpr (std::is_same_v<T, double>)
          return hash_double(x);
        else if constexpr (std::is_same_v<T, Point>)
          return mix(hash_double(x.x), hash_double(x.y));
        else if constexpr (std::is_same_v<T, Size>)
          return mix(hash_double(x.width), hash_double(x.height));
        else if constexpr (std::is_same_v<T, Rect>)
          return mix(mix(hash_double(x.x), hash_double(x.y)),
                     mix(hash_double(x.width), hash_double(x.height)));
        else if constexpr (std::is_same_v<T, Range>)
          return mix(std::hash<int64_t>{}(x.location), std::hash<int64_t>{}(x.length));
        else if constexpr (std::is_same_v<T, Url>)
          return mix(7, std::hash<std::string>{}(x.text));
        else if constexpr (std::is_same_v<T, Element>)
          return x.hash();
        else {
          // Starting from the length and mixing in order makes the hash depend on both; an empty
          // list gives 0.
          size_t seed = x.size();
          for (const Value& item : x) seed = mix(seed, hash_value(item));
          return seed;
        }
      },
      v.kind);
}

}  // namespace platform::ax
