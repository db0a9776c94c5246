#pragma once
// Voice edit: the user says a change and the selected text (or nothing, at the cursor) is
// rewritten by a model. Here are the text-side pieces: the check that the spoken instruction
// really asks for a change, the request body, the check of the rewrite, the cancellation error,
// and the route's request record. The answer is read like the clean-up's.

#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::edit {

inline constexpr std::string_view kSayWhatToChange = "Say what to change about the selected text.";
inline constexpr std::string_view kNotAChange =
    "That did not sound like a change to make, so nothing was changed. Hold the Voice edit keys "
    "and say what to do, for example \"make it shorter\".";
inline constexpr std::string_view kNoUsableText =
    "Voice edit returned no usable text. Nothing was changed.";
inline constexpr std::string_view kCancelled = "Voice edit was cancelled. Nothing was changed.";

inline constexpr size_t kMaxInstructionChars = 2000;
inline constexpr uint32_t kMaxOutputTokens = 8192;

// The body of the voice-edit route.
struct EditRequest {
  std::string target_id;  // "targetId": the ticket of a captured target
  std::string instruction;
  bool operator==(const EditRequest&) const = default;
  static models::json::Read<EditRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

// Exactly the two members (or the array [targetId, instruction]); missing, repeated and unknown
// members are refused.
constexpr auto fields(models::json::Of<EditRequest>) {
  namespace json = models::json;
  using R = EditRequest;
  std::tuple members{
      json::required("targetId", &R::target_id),
      json::required("instruction", &R::instruction),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array();
}

models::json::Read<EditRequest> read_edit_request(const models::json::Value& v,
                                                  const std::string& path);

// The instruction trimmed, or 400: kSayWhatToChange for an empty, too long or control-character
// instruction, kNotAChange for one that holds no change (no letters, only filler words, or one
// word that names no change).
models::Result<std::string> validate_instruction(std::string_view instruction);

// The complete Responses request body (keys in ascending order).
models::json::Sorted body(std::string_view model, std::string_view instruction,
                          std::string_view selection);

// Usable when something besides white space and ASCII punctuation is left; otherwise 503.
models::Status usable_rewrite(std::string_view rewrite);

models::AppError cancelled();

}  // namespace dictation::edit
