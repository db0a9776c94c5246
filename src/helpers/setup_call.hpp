#pragma once
// The helper-setup model call: one Responses request under one of the three setup permits, taken
// without waiting, in at most two attempts, read for one JSON record. The interview answers, the
// creation of a helper from a brief, helper routing and the onboarding calls all make it, with
// their own instructions, input and record; the permit, the request, the attempts and the error
// texts are the same for all of them.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/helpers.hpp"
#include "helpers/records/new_helper.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace helpers {

inline constexpr std::string_view kSetupBusy = "Helper setup is busy. Try again shortly.";
inline constexpr std::string_view kSetupUnfinished =
    "Helper setup did not finish. Your saved answers are unchanged.";
inline constexpr std::string_view kSetupTooLong = "Helper setup returned too much text.";
inline constexpr std::string_view kSetupInvalid =
    "Helper setup returned an invalid response. Your saved answers are unchanged; try again.";
inline constexpr std::string_view kNoValidQuestion =
    "Helper setup did not return a valid next question. Try again.";

// The fixed instructions of a helper made from a brief.
inline constexpr std::string_view kCreationInstructions =
    "Create a persistent named assistant from the provided brief. Preserve the exact supplied "
    "name, role and description. Do not do its work. Return only JSON: "
    "{\"question\":null,\"helper\":null,\"welcomeMessages\":[one short first-person "
    "introduction],\"starterPrompts\":[up to three concrete things the user can ask it]}. No "
    "promises of autonomous monitoring or unavailable integrations.";

// The model's reply to a setup call: the interview's next question, or the brief of the helper to
// found with its introduction. Members it does not name are ignored.
struct Decision {
  std::optional<std::string> question;
  std::optional<NewHelper> helper;
  std::vector<std::string> welcome_messages;
  std::vector<std::string> starter_prompts;

  static models::json::Read<Decision> from_json(const models::json::Value& v,
                                                const std::string& path = {});
};

constexpr auto fields(models::json::Of<Decision>) {
  namespace json = models::json;
  using R = Decision;
  std::tuple members{
      json::optional("question", &R::question),
      json::optional("helper", &R::helper),
      json::defaulted("welcomeMessages", &R::welcome_messages).alias("introMessages"),
      json::defaulted("starterPrompts", &R::starter_prompts).alias("suggestedAsks"),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The caller's instructions with the reply-language rule of the languages as they stand now
// after them (the rule for no preference without languages).
std::string with_language_rule(std::string_view instructions,
                               const voice::language::PreferredLanguages* languages = nullptr);

// The Responses request of a setup call: its members in byte order, the input as compact JSON
// text, low reasoning effort for the "gpt-6" models, and the response format when one is given.
models::json::Sorted setup_request(const std::string& model, std::string instructions,
                                   const models::json::Sorted& input,
                                   const std::optional<models::json::Sorted>& format = {});

// Gets each reply text; true when it held the caller's record (which it keeps).
using ReplyReader = std::function<bool(std::string_view text)>;

// The shared procedure: a permit without waiting (429 when none is free), then at most two
// attempts of the same request. The client's error, a reply that did not finish and a text over
// the limit end it at once; an unreadable text leaves its diagnostic line and tries again. True
// when a reply was read, false after two unreadable ones. The permit is given back on every way
// out, a stop request included.
models::Result<bool> ask_model(const Helpers& service, std::string_view instructions,
                               const models::json::Sorted& input,
                               const std::optional<models::json::Sorted>& format,
                               const ReplyReader& read, std::stop_token stop = {});

// One setup call read as a Decision; 503 after two unreadable replies.
models::Result<Decision> setup_decision(const Helpers& service, const models::json::Sorted& input,
                                        std::string_view instructions, std::stop_token stop = {});

// The Decision's question as the model wrote it, when it is not blank and at most 2,000 bytes.
models::Result<std::string> question(Decision decision);

}  // namespace helpers
