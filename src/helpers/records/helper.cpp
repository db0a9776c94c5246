#include "helpers/records/helper.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "helpers/records/new_helper.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace helpers {

namespace mj = models::json;

namespace {

// Accepted names in table order, each alias next to the main name of its field.
constexpr std::array<std::string_view, 16> kFields = {"id",
                                                      "slug",
                                                      "name",
                                                      "role",
                                                      "description",
                                                      "instructions",
                                                      "memoryNotes",
                                                      "archived",
                                                      "hue",
                                                      "createdAt",
                                                      "updatedAt",
                                                      "revision",
                                                      "welcomeMessages",
                                                      "introMessages",
                                                      "starterPrompts",
                                                      "suggestedAsks"};

std::string expected_fields() {
  std::string out = "expected one of ";
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += kFields[i];
    out += '`';
  }
  return out;
}

mj::Read<void> refuse_unknown(const mj::Value& v, const std::string& path) {
  for (const auto& [key, value] : v.items()) {
    if (std::find(kFields.begin(), kFields.end(), key) == kFields.end())
      return std::unexpected(mj::shape_error(mj::member_path(path, key),
                                             "unknown field `" + key + "`, " + expected_fields()));
  }
  return {};
}

// A list of texts stored under its main name or its alias, never both.
mj::Read<std::vector<std::string>> text_list(mj::Object& o, std::string_view main,
                                             std::string_view alias) {
  const mj::Value* first = o.get(main);
  const mj::Value* second = o.get(alias);
  if (first && second)
    return std::unexpected(
        mj::shape_error(o.path(), "duplicate field `" + std::string(main) + "`"));
  if (first) return mj::as_list(*first, o.path_of(main), mj::as_string);
  if (second) return mj::as_list(*second, o.path_of(alias), mj::as_string);
  return std::unexpected(o.missing(main));
}

mj::Value text_array(const std::vector<std::string>& texts) {
  mj::Value out = mj::Value::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

bool slug_ok(std::string_view slug) {
  return models::text::is_ascii_identifier(slug, "-", 1, 80);
}

bool entries_ok(const std::vector<std::string>& texts, size_t byte_limit) {
  return std::all_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return !models::text::is_blank(t) && t.size() <= byte_limit;
  });
}

models::AppError notes_error(size_t limit) {
  return models::AppError::bad_request(
      "Helper instructions or notes contain unsupported characters or exceed their " +
      std::to_string(limit) + "-byte limit.");
}

}  // namespace

bool has_unsupported_character(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (models::text::is_control_except_tab_and_line_breaks(models::text::next_char(text, i)))
      return true;
  }
  return false;
}

mj::Read<Helper> Helper::from_json(const mj::Value& v, const std::string& path) {
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  JTRY(refuse_unknown(v, path));
  Helper h;
  h.id = JTRY(o.str("id"));
  h.slug = JTRY(o.str("slug"));
  h.name = JTRY(o.str("name"));
  h.role = JTRY(o.str("role"));
  h.description = JTRY(o.str("description"));
  h.instructions = JTRY(o.str_or("instructions", ""));
  h.memory_notes = JTRY(o.str_or("memoryNotes", ""));
  h.archived = JTRY(o.bool_or("archived", false));
  h.hue = JTRY(o.req("hue", mj::as_u16));
  h.created_at = JTRY(o.u64("createdAt"));
  h.updated_at = JTRY(o.u64("updatedAt"));
  h.revision = JTRY(o.u64("revision"));
  h.welcome_messages = JTRY(text_list(o, "welcomeMessages", "introMessages"));
  h.starter_prompts = JTRY(text_list(o, "starterPrompts", "suggestedAsks"));
  return h;
}

mj::Value Helper::to_json() const {
  mj::Value out = mj::Value::object();
  out["id"] = id;
  out["slug"] = slug;
  out["name"] = name;
  out["role"] = role;
  out["description"] = description;
  out["instructions"] = instructions;
  out["memoryNotes"] = memory_notes;
  out["archived"] = archived;
  out["hue"] = hue;
  out["createdAt"] = created_at;
  out["updatedAt"] = updated_at;
  out["revision"] = revision;
  out["welcomeMessages"] = text_array(welcome_messages);
  out["starterPrompts"] = text_array(starter_prompts);
  return out;
}

models::Status Helper::validate() const {
  TRY_STATUS((NewHelper{name, role, description}.validate()));
  if (instructions.size() > kInstructionsLimit || has_unsupported_character(instructions))
    return std::unexpected(notes_error(kInstructionsLimit));
  if (memory_notes.size() > kMemoryNotesLimit || has_unsupported_character(memory_notes))
    return std::unexpected(notes_error(kMemoryNotesLimit));
  bool identity_ok = models::parses_as_uuid(id) && slug_ok(slug) && hue <= 359 && revision >= 1 &&
                     !welcome_messages.empty() && welcome_messages.size() <= 3 &&
                     starter_prompts.size() <= 4 && entries_ok(welcome_messages, 2000) &&
                     entries_ok(starter_prompts, 500);
  if (!identity_ok)
    return std::unexpected(
        models::AppError::bad_request("The helper identity exceeds its limits."));
  return {};
}

}  // namespace helpers
