/*
 * Keeps the fix itself apart from the platform: the functions work on an abstract field, so any
 * class that implements the interface can be fixed. apply_in takes the candidate fields and an
 * optional pid, apply_to a single field, and both answer with an Outcome. The enums and Outcome
 * carry their own JSON tables next to them, so a new value must be added in both places.
 */
#pragma once
// One editable text field of another app, as the fixing logic sees it, and the fix itself: find
// the quote, replace it through the selection or the whole value, and read the field back.
// Ranges are UTF-16 code units, the unit of the accessibility text attributes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/codec.hpp"

namespace red_pen {

namespace json = models::json;

// The text lives in the other app, so const only says that this object keeps its state. Two reads
// in a row can differ.
class EditableField {
 public:
  virtual ~EditableField() = default;
  virtual std::optional<int32_t> pid() const = 0;
  virtual bool secure() const = 0;
  virtual std::optional<std::string> value() const = 0;
  virtual bool can_select() const = 0;
  virtual bool can_set_value() const = 0;
  virtual bool select(uint64_t location, uint64_t length) const = 0;
  virtual bool set_selected_text(std::string_view text) const = 0;
  virtual bool set_value(std::string_view text) const = 0;
  virtual std::optional<std::pair<uint64_t, uint64_t>> selection() const = 0;
  virtual void settle() const = 0;
};

enum class Method { selection, value };
constexpr json::EnumTable<Method, 2> spellings(Method) {
  return {{{Method::selection, "selection"}, {Method::value, "value"}}};
}

enum class Reason {
  accessibility,
  no_field,
  other_app,
  secure,
  not_found,
  ambiguous,
  refused,
  unverified,
  unsupported,
};
// The argument only selects the overload by type. The row count is part of the return type, so a
// new reason needs a row and a larger number.
constexpr json::EnumTable<Reason, 9> spellings(Reason) {
  return {{{Reason::accessibility, "accessibility"},
           {Reason::no_field, "no-field"},
           {Reason::other_app, "other-app"},
           {Reason::secure, "secure"},
           {Reason::not_found, "not-found"},
           {Reason::ambiguous, "ambiguous"},
           {Reason::refused, "refused"},
           {Reason::unverified, "unverified"},
           {Reason::unsupported, "unsupported"}}};
}

// Built through failed or done, an outcome holds either a reason or a method, not both; a default
// one holds neither.
struct Outcome {
  bool applied = false;
  std::optional<Method> method;
  std::optional<Reason> reason;

  static Outcome failed(Reason r) { return Outcome{false, std::nullopt, r}; }
  static Outcome done(Method m) { return Outcome{true, m, std::nullopt}; }
  bool operator==(const Outcome&) const = default;
};
constexpr auto fields(json::Of<Outcome>) {
  using R = Outcome;
  std::tuple members{json::required("applied", &R::applied), json::optional("method", &R::method),
                     json::optional("reason", &R::reason)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Equality covers start and length too, so a miss with a leftover start differs from a default
// Located.
struct Located {
  enum class Kind { found, not_found, ambiguous } kind = Kind::not_found;
  uint64_t start = 0;
  uint64_t length = 0;
  bool operator==(const Located&) const = default;
};

// A code point above U+FFFF takes two UTF-16 units, so an index into the folded list is no offset
// into the text. Each entry therefore carries its own range.
struct Folded {
  char32_t c;
  uint64_t start;  // UTF-16 range of the text it stands for
  uint64_t end;
};

std::vector<Folded> fold(std::string_view text);
Located locate(std::string_view text, std::string_view quote);
std::optional<std::string> replaced(std::string_view text, uint64_t start, uint64_t length,
                                    std::string_view replacement);
std::optional<std::string> wait_for_change(const EditableField& field, std::string_view before);
Outcome apply_to(const EditableField& field, std::string_view quote, std::string_view replacement);
// The pointers are borrowed: the caller must keep the fields alive until this returns.
Outcome apply_in(const std::vector<const EditableField*>& fields, std::optional<int32_t> pid,
                 std::string_view quote, std::string_view replacement);

}  // namespace red_pen
