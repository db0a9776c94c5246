/*
 * Makes one model call for the setup steps and hands back what the reply held. ask_model takes a
 * permit, builds the request once and passes each finished reply text to the caller's reader,
 * whose answer decides whether a second attempt follows. setup_decision is such a caller, with a
 * reader that parses a Decision, and question then takes the interview's next question out of that
 * Decision.
 */
#include "helpers/setup_call.hpp"

#include <utility>

#include "helpers/reply.hpp"
#include "models/text.hpp"
#include "voice/preferred_languages.hpp"
#include "voice/reply_languages.hpp"

namespace helpers {

namespace {

using models::AppError;
using models::json::Sorted;

constexpr int kAttempts = 2;
constexpr uint32_t kMaxOutputTokens = 1800;
constexpr size_t kQuestionBytes = 2000;

// The leading space matters, because this is joined straight onto the language rule. Without the
// sentence the model could translate a key such as "helper", and the reply would no longer match
// the names that are read.
constexpr std::string_view kFixedValues =
    " Use that language only for text the user reads; JSON keys, IDs, modes and other fixed "
    "values stay exactly as specified.";

// A reply with no status, or with one that is not a string, counts as finished and is judged by
// its text alone.
bool unfinished(const models::json::Value& reply) {
  const auto* status = models::json::member(reply, "status");
  return status && status->is_string() &&
         (*status == "failed" || *status == "cancelled" || *status == "incomplete");
}

}  // namespace

models::json::Read<Decision> Decision::from_json(const models::json::Value& v,
                                                 const std::string& path) {
  return models::json::read_record<Decision>(v, path);
}

std::string with_language_rule(std::string_view instructions,
                               const voice::language::PreferredLanguages* languages) {
  const std::string rule =
      languages ? voice::language::typed_instruction(*languages) : voice::language::instruction({});
  return std::string(instructions) + rule + std::string(kFixedValues);
}

Sorted setup_request(const std::string& model, std::string instructions, const Sorted& input,
                     const std::optional<Sorted>& format) {
  Sorted body = Sorted::object();
  body["model"] = model;
  body["store"] = false;
  body["max_output_tokens"] = kMaxOutputTokens;
  body["input"] = Sorted::array({Sorted{{"role", "user"}, {"content", models::json::dump(input)}}});
  body["instructions"] = std::move(instructions);
  if (model.starts_with("gpt-6")) body["reasoning"] = Sorted{{"effort", "low"}};
  if (format) body["text"] = Sorted{{"format", *format}};
  return body;
}

models::Result<bool> ask_model(const Helpers& service, std::string_view instructions,
                               const Sorted& input, const std::optional<Sorted>& format,
                               const ReplyReader& read, std::stop_token stop) {
  // Held until this returns, whichever way it returns.
  std::optional<models::Permit> permit = service.permits()->try_acquire();
  if (!permit) return std::unexpected(AppError::busy(kSetupBusy));
  // Built before the loop, so both attempts carry the same instructions even if the preferred
  // languages change in between.
  const Sorted request = setup_request(
      service.model(), with_language_rule(instructions, service.reply_languages().get()), input,
      format);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    models::json::Value reply = TRY(service.client().post("/responses", request, stop));
    if (unfinished(reply)) return std::unexpected(AppError::unavailable(kSetupUnfinished));
    const std::string text = reply_text(reply);
    if (text.size() > kReplyTextLimit) return std::unexpected(AppError::unavailable(kSetupTooLong));
    if (read(text)) return true;
    log_unreadable(static_cast<size_t>(attempt), text);
  }
  return false;
}

models::Result<Decision> setup_decision(const Helpers& service, const Sorted& input,
                                        std::string_view instructions, std::stop_token stop) {
  // Filled by the reader through its reference. The reader returns true exactly when a value is
  // there, so the dereference below relies on the check of `read` before it.
  std::optional<Decision> decision;
  const bool read = TRY(ask_model(
      service, instructions, input, std::nullopt,
      [&](std::string_view text) { return (decision = parse_reply<Decision>(text)).has_value(); },
      stop));
  if (!read) return std::unexpected(AppError::unavailable(kSetupInvalid));
  return std::move(*decision);
}

// The limit counts bytes, not characters: 700 characters of three bytes each make 2,100 and are
// refused. A missing, blank or overlong question gives the same error; nothing is cut to fit.
models::Result<std::string> question(Decision decision) {
  if (decision.question && !models::text::is_blank(*decision.question) &&
      decision.question->size() <= kQuestionBytes)
    return std::move(*decision.question);
  return std::unexpected(AppError::unavailable(kNoValidQuestion));
}

}  // namespace helpers
