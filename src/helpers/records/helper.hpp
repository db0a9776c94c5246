#pragma once
// A stored helper: a named assistant of the user with its own instructions, memory notes and
// introduction. The task history keeps the list of helpers in `tasks.json` in this JSON form.

#include <cstdint>
#include <string>
#include <vector>

#include "helpers/records/new_helper.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace helpers {

// Byte limits of the two free-text fields the user and the helper write over time.
inline constexpr size_t kInstructionsLimit = 8000;
inline constexpr size_t kMemoryNotesLimit = 16000;

struct Helper {
  std::string id;    // a UUID; new helpers get 36 lower-case hyphenated characters
  std::string slug;  // "helper-" + the first 8 characters of the id
  std::string name;
  std::string role;
  std::string description;
  std::string instructions;  // empty when missing on read
  std::string memory_notes;  // JSON `memoryNotes`; empty when missing on read
  bool archived = false;     // false when missing on read
  uint16_t hue = 0;
  uint64_t created_at = 0;
  uint64_t updated_at = 0;
  uint64_t revision = 1;
  std::vector<std::string> welcome_messages;
  std::vector<std::string> starter_prompts;

  static models::json::Read<Helper> from_json(const models::json::Value& v,
                                              const std::string& path = {});
  models::json::Value to_json() const;

  // The limits every stored copy obeys; 400 with the first failing check's message.
  models::Status validate() const;

  // A new helper made from the brief: a fresh random id, its slug and hue, the brief's texts
  // trimmed, revision 1, created now, and the introduction as given (not trimmed, dropped or
  // cut). The brief is checked as sent, the helper as made; the first refusal is the error.
  static models::Result<Helper> from_brief(const NewHelper& brief,
                                           std::vector<std::string> welcome_messages,
                                           std::vector<std::string> starter_prompts);

  bool operator==(const Helper&) const = default;
};

// Unknown keys and both names of one field are refused, naming the field ("helpers[2].hue: ...").
// Every field is written, aliases under their first names.
constexpr auto fields(models::json::Of<Helper>) {
  namespace json = models::json;
  using R = Helper;
  std::tuple members{
      json::required("id", &R::id),
      json::required("slug", &R::slug),
      json::required("name", &R::name),
      json::required("role", &R::role),
      json::required("description", &R::description),
      json::defaulted("instructions", &R::instructions),
      json::defaulted("memoryNotes", &R::memory_notes),
      json::defaulted("archived", &R::archived),
      json::required("hue", &R::hue),
      json::required("createdAt", &R::created_at),
      json::required("updatedAt", &R::updated_at),
      json::required("revision", &R::revision),
      json::required("welcomeMessages", &R::welcome_messages).alias("introMessages"),
      json::required("starterPrompts", &R::starter_prompts).alias("suggestedAsks"),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

// True when the text holds a control character other than tab, line feed and carriage return
// (U+0000 to U+001F, U+007F to U+009F).
bool has_unsupported_character(std::string_view text);

}  // namespace helpers
