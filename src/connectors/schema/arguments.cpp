/*
 * Decides whether arguments fit a JSON schema and whether a tool's name may be used at all.
 * Validation first measures both texts, then walks schema and value together: the general keywords
 * are tested at each node, then those that belong to the value's kind, which lead back to the
 * general step for elements and members. One step budget is shared by the whole walk, and whoever
 * starts a walk must look at what is left of it afterwards. The name check stands apart and needs
 * only the two strings.
 */
#include "connectors/schema/arguments.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "models/text.hpp"

namespace connectors {

namespace {

using models::json::Value;

// Depth starts at 0, so 25 nested nodes are allowed and the next one fails.
constexpr size_t kMaxDepth = 24;
constexpr uint32_t kBudget = 10'000;
constexpr size_t kMaxBranches = 32;
constexpr size_t kMaxElements = 1'000;
constexpr size_t kMaxMembers = 256;

// Matched anywhere in a slug. The entries are upper case because allowed_tool has by then refused
// lower-case letters.
constexpr std::array<std::string_view, 14> kBanned = {
    "COMPOSIO_",     "EXECUTE_CODE", "EXECUTE_PYTHON", "EXECUTE_SHELL", "RUN_COMMAND",
    "RUN_SHELL",     "BASH",         "WORKBENCH",      "PROXY",         "UPLOAD_FILE",
    "DOWNLOAD_FILE", "LOCAL_FILE",   "FILE_UPLOAD",    "FILE_DOWNLOAD"};

// The compact text's length, or none when the value cannot be written (text that is not UTF-8).
std::optional<size_t> text_length(const Value& value) {
  try {
    return value.dump().size();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A number written with a fraction still counts when the fraction is zero: 3.0 is whole, 3.5 is
// not.
bool whole_number(const Value& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return true;
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && std::floor(d) == d;
}

// A limit such as -1, 2.5 or "3" gives none, and the callers then treat the keyword as absent.
std::optional<uint64_t> non_negative_integer(const Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

// Structural equality in which numbers are equal only in the same representation: an integer
// never equals a number written with a fraction or an exponent.
bool same(const Value& a, const Value& b) {
  const bool a_float = a.is_number_float();
  const bool b_float = b.is_number_float();
  if (a.is_number() && b.is_number()) {
    if (a_float != b_float) return false;
    if (a_float) return a.get<double>() == b.get<double>();
    return a == b;
  }
  // Numbers are settled above because the library keeps signed and unsigned integers as separate
  // types, which this test would call different.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each member of one in the other is enough, so the order of members
    // does not matter.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const Value* other = models::json::member(b, it.key());
      if (!other || !same(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// 3.0 is both a "number" and an "integer". An unknown type name matches nothing, so it refuses the
// value.
bool type_matches(std::string_view name, const Value& value) {
  if (name == "null") return value.is_null();
  if (name == "boolean") return value.is_boolean();
  if (name == "object") return value.is_object();
  if (name == "array") return value.is_array();
  if (name == "string") return value.is_string();
  if (name == "number") return value.is_number();
  if (name == "integer") return value.is_number() && whole_number(value);
  return false;
}

// One validation's state: `root` is where references start from and must outlive the walk, and
// `budget` falls with each node visited, in whichever branch.
struct Walk {
  const Value& root;
  uint32_t budget = kBudget;

  // The node that a "#..." reference names, or none.
  const Value* resolve(std::string_view ref) const {
    // "#" names the root and "#/$defs/item" a node below it. A reference to another document gives
    // none, and so does "#item", since a pointer without a leading slash makes the library throw.
    if (ref.empty() || ref.front() != '#') return nullptr;
    const std::string pointer(ref.substr(1));
    if (pointer.empty()) return &root;
    try {
      const auto json_pointer = Value::json_pointer(pointer);
      if (!root.contains(json_pointer)) return nullptr;
      return &root.at(json_pointer);
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  bool node(const Value& schema, const Value& value, size_t depth) {
    // The two limits end a schema that refers to itself: {"$ref": "#"} goes from depth 0 to 24 and
    // fails at 25.
    if (depth > kMaxDepth || budget == 0) return false;
    --budget;
    if (schema.is_boolean()) return schema.get<bool>();
    if (!schema.is_object()) return false;

    // A reference that holds does not end the test; the keywords beside it must hold as well.
    if (const Value* ref = models::json::member(schema, "$ref"); ref && ref->is_string()) {
      const Value* target = resolve(ref->get_ref<const std::string&>());
      if (!target || !node(*target, value, depth + 1)) return false;
    }
    for (std::string_view combiner : {"allOf", "anyOf", "oneOf"}) {
      const Value* branches = models::json::member(schema, combiner);
      if (!branches) continue;
      if (!branches->is_array() || branches->empty() || branches->size() > kMaxBranches)
        return false;
      // Each branch is walked even when the answer is already known, and each spends budget. The
      // value 5 against the branches "minimum 0" and "maximum 10" counts 2, which satisfies allOf
      // and anyOf but not oneOf.
      size_t passed = 0;
      for (const Value& branch : *branches) passed += node(branch, value, depth + 1) ? 1 : 0;
      if (combiner == "allOf" && passed != branches->size()) return false;
      if (combiner == "anyOf" && passed == 0) return false;
      if (combiner == "oneOf" && passed != 1) return false;
    }
    if (const Value* negated = models::json::member(schema, "not")) {
      if (node(*negated, value, depth + 1)) return false;
    }
    if (const Value* constant = models::json::member(schema, "const")) {
      if (!same(*constant, value)) return false;
    }
    // Uses the strict equality above, so 1 is not found in a list holding 1.0. An empty list
    // admits nothing.
    if (const Value* choices = models::json::member(schema, "enum");
        choices && choices->is_array()) {
      bool found = false;
      for (const Value& choice : *choices) found = found || same(choice, value);
      if (!found) return false;
    }
    if (const Value* type = models::json::member(schema, "type")) {
      if (type->is_string()) {
        if (!type_matches(type->get_ref<const std::string&>(), value)) return false;
      } else if (type->is_array()) {
        // One fitting name is enough: ["string", "null"] admits both a text and null.
        bool any = false;
        for (const Value& name : *type) {
          if (name.is_string() && type_matches(name.get_ref<const std::string&>(), value))
            any = true;
        }
        if (!any) return false;
      } else {
        return false;
      }
    }
    return by_kind(schema, value, depth);
  }

  // The value's kind picks the keywords, not the schema's: without a "type", {"minLength": 3}
  // accepts the number 7. Booleans and null have no keywords of their own and pass.
  bool by_kind(const Value& schema, const Value& value, size_t depth) {
    if (value.is_number()) {
      const double x = value.get<double>();
      auto bound = [&](std::string_view key) -> std::optional<double> {
        const Value* b = models::json::member(schema, key);
        if (!b || !b->is_number()) return std::nullopt;
        return b->get<double>();
      };
      if (auto b = bound("minimum"); b && x < *b) return false;
      if (auto b = bound("maximum"); b && x > *b) return false;
      // The exclusive bounds refuse the bound itself: with 0 as bound, the value 0 passes
      // "minimum" and fails "exclusiveMinimum".
      if (auto b = bound("exclusiveMinimum"); b && x <= *b) return false;
      if (auto b = bound("exclusiveMaximum"); b && x >= *b) return false;
      return true;
    }
    if (value.is_string()) {
      const size_t length = models::text::char_count(value.get_ref<const std::string&>());
      if (auto min = non_negative_integer(models::json::member(schema, "minLength"));
          min && length < *min)
        return false;
      if (auto max = non_negative_integer(models::json::member(schema, "maxLength"));
          max && length > *max)
        return false;
      return true;
    }
    if (value.is_array()) {
      // Applies even when the schema sets no maxItems; the cap on members below works the same
      // way.
      if (value.size() > kMaxElements) return false;
      if (auto min = non_negative_integer(models::json::member(schema, "minItems"));
          min && value.size() < *min)
        return false;
      if (auto max = non_negative_integer(models::json::member(schema, "maxItems"));
          max && value.size() > *max)
        return false;
      if (const Value* items = models::json::member(schema, "items")) {
        for (const Value& element : value) {
          if (!node(*items, element, depth + 1)) return false;
        }
      }
      return true;
    }
    if (value.is_object()) {
      if (value.size() > kMaxMembers) return false;
      if (const Value* required = models::json::member(schema, "required");
          required && required->is_array()) {
        // A name listed here must be present, though its value may be null; whether null fits is
        // left to the property's own schema.
        for (const Value& name : *required) {
          if (!name.is_string() || !value.contains(name.get_ref<const std::string&>()))
            return false;
        }
      }
      const Value* properties = models::json::member(schema, "properties");
      const Value* additional = models::json::member(schema, "additionalProperties");
      // Members in the order of their names, whatever order the model wrote them in.
      std::vector<std::pair<std::string_view, const Value*>> members;
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &*it);
      // The views and pointers lead into `value`, which the walk never changes. The order decides
      // which member spends the shared budget first.
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [name, member] : members) {
        if (properties && properties->is_object()) {
          // A member with its own entry is judged by that alone; `continue` keeps
          // additionalProperties away from it. For the others, false refuses, an object is used as
          // their schema, and a missing keyword or true lets them pass.
          if (const Value* entry = models::json::member(*properties, name)) {
            if (!node(*entry, *member, depth + 1)) return false;
            continue;
          }
        }
        if (additional && additional->is_boolean() && !additional->get<bool>()) return false;
        if (additional && additional->is_object() && !node(*additional, *member, depth + 1))
          return false;
      }
      return true;
    }
    return true;
  }
};

}  // namespace

models::Status validate_arguments(const Value& schema, const Value& arguments) {
  // Both texts are measured before anything else, as a value that cannot be written gets a
  // different error from one that is too large. A text of exactly the limit is still accepted.
  const auto arguments_length = text_length(arguments);
  const auto schema_length = text_length(schema);
  if (!arguments_length || !schema_length)
    return std::unexpected(models::AppError::unavailable(kUnreadable));
  if (!arguments.is_object() || *arguments_length > kArgumentTextBytes || !schema.is_object() ||
      *schema_length > kSchemaTextBytes)
    return std::unexpected(models::AppError::bad_request(kOverLimits));
  Walk walk{schema};
  // Running out of steps makes node() false, which "not" would turn into a pass, so a spent budget
  // refuses whatever the walk returned. A walk may thus use at most 9999 steps.
  if (!walk.node(schema, arguments, 0) || walk.budget == 0)
    return std::unexpected(models::AppError::bad_request(kNoMatch));
  return models::ok();
}

// The slug must begin with the toolkit's name in upper case and an underscore: for "mail",
// MAIL_SEND passes, while MAILER_SEND fails on the underscore and MAIL_RUN_SHELL on the banned
// list. An empty slug fails too, since the prefix is never empty.
bool allowed_tool(std::string_view slug, std::string_view toolkit) {
  if (slug.size() > 160) return false;
  for (char c : slug) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  std::string prefix;
  // Lower-case ASCII letters lie 32 above their capitals; other characters stay as they are.
  for (char c : toolkit) prefix.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  prefix.push_back('_');
  if (!slug.starts_with(prefix)) return false;
  for (std::string_view banned : kBanned) {
    if (slug.find(banned) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace connectors
