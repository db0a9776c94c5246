#pragma once
// The model clean-up of a dictated transcript: the instructions, the request body with its
// answer schema, the time the first attempt may take, the call itself, the reading of the answer
// and the structure check a Light clean-up must pass. When the clean-up runs, and what happens to
// its answer, is the caller's business.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "dictation/apps/category.hpp"
#include "dictation/pipeline/finish.hpp"
#include "dictation/pipeline/pipeline.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "provider/openai.hpp"

namespace dictation::cleanup {

// The kind of app the dictation goes into; only email changes the clean-up's style.
using Category = apps::Category;

// What the caller hands to `body`; every text is borrowed from the caller.
struct Input {
  std::optional<std::string_view> before_cursor;  // the field's text before the insertion point
  std::string_view transcript;                    // with its [[n]] markers
  std::span<const std::string> spellings;         // preferred spellings, in the caller's order
  std::string_view language = "auto";             // "auto" or a two-letter code
  Category category = Category::other;
  pipeline::WritingMode mode = pipeline::WritingMode::polished;
  pipeline::CleanupLevel level = pipeline::CleanupLevel::none;
};

// The answer object the model is asked for.
struct Cleaned {
  std::string text;
};

inline constexpr std::string_view kTooSlow =
    "Cleanup took too long, so your original words were used.";
inline constexpr std::string_view kUnavailable =
    "Text cleanup was unavailable. Your original transcript is ready to use.";
inline constexpr std::string_view kInvalidResult = "Text cleanup returned an invalid result.";

// Most characters of the text before the cursor and most spellings that are sent.
inline constexpr size_t kMaxBeforeCursorChars = 400;
inline constexpr size_t kMaxSpellings = 200;
inline constexpr uint32_t kMaxOutputTokens = 4096;
// Deepest nesting an answer object may have.
inline constexpr size_t kMaxAnswerDepth = 128;

std::string instructions(pipeline::CleanupLevel level, pipeline::WritingMode mode,
                         Category category, bool before_cursor);

// 4 seconds, plus 40 ms for every word beyond the 40th, at most 6 seconds.
std::chrono::milliseconds first_attempt(std::string_view transcript);

// The complete Responses request body (keys in ascending order).
models::json::Sorted body(std::string_view model, const Input& input);

// A Responses body asking for a strict JSON answer {"text": string} under the schema `name`, with
// the input JSON text as the one user message. Shared with voice edit.
models::json::Sorted responses_body(std::string_view model, std::string instructions,
                                    const models::json::Sorted& input, uint32_t max_output_tokens,
                                    std::string_view schema_name);

// Posts the body to "/responses" and waits at most `timeout` on the monotonic clock: the answer
// or the call's own error, or none when the deadline passed or `stop` was requested first. The
// call is then stopped, and has left its ledger row (an estimate, unless its answer was already
// in), when this returns. Voice edit races its call the same way.
std::optional<models::Result<models::json::Value>> post_within(std::chrono::milliseconds timeout,
                                                               const provider::OpenAi& client,
                                                               models::json::Sorted body,
                                                               std::stop_token stop = {});

// The cleaned text, or one of the two warnings (kTooSlow, kUnavailable) as a 503 error.
using Reply = models::Result<std::string>;

// The clean-up call through `post_within`: too slow gives kTooSlow; any failure of the call or of
// its answer, and a stop request, give kUnavailable.
Reply request(std::chrono::milliseconds timeout, const provider::OpenAi& client,
              models::json::Sorted body, std::stop_token stop = {});

// The cleaned text of a Responses answer: a completed answer whose output holds only message and
// reasoning items, with exactly one content part, an output_text whose text reads as `Cleaned`.
// The text comes back trimmed and must pass `dictation::validate_text` (whose error is returned
// as it is); any other fault is 503 kInvalidResult.
models::Result<std::string> parse(const models::json::Value& answer);

// Reads the whole text as `Cleaned`: an object with one `text` string (other keys are ignored; a
// missing or repeated `text` is refused) or an array of one string; only white space may follow.
models::json::Read<Cleaned> read_cleaned(std::string_view text);

// 255 when the two texts have as many lines and as many list-item lines, else 6.
uint8_t check_light_structure(std::string_view sent, std::string_view cleaned);

// The failure kind of `check_light_structure`.
inline constexpr uint8_t kStructureChanged = 6;
inline constexpr uint8_t kPassed = 255;

}  // namespace dictation::cleanup
