#pragma once
// The tidying of a postcard's lines by the chat model: one short, plain line per recorded step, in
// the same order, with nothing added, dropped, merged or reordered. An answer that does not fit
// exactly fails the request, and the desktop app keeps the user's own lines.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/route.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace postcard::phrase {

inline constexpr std::chrono::seconds kPhraseLimit{40};
inline constexpr size_t kMaxSteps = 40;
inline constexpr size_t kMaxTitleChars = 80;
inline constexpr size_t kMaxSayChars = 200;
inline constexpr size_t kMaxAppChars = 80;
inline constexpr size_t kMaxControlChars = 160;

inline constexpr std::string_view kStepCount = "A postcard has 1 to 40 steps.";
inline constexpr std::string_view kBadLine = "A postcard line is too long or has line breaks.";
inline constexpr std::string_view kTooSlow =
    "Tidying the wording took too long. Your lines are unchanged.";
inline constexpr std::string_view kUnusable =
    "The wording came back unusable. Your lines are unchanged.";

struct PhraseStep {
  std::string say;
  std::string app;
  std::string control;
  static models::json::Read<PhraseStep> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

constexpr auto fields(models::json::Of<PhraseStep>) {
  namespace json = models::json;
  using R = PhraseStep;
  std::tuple members{json::required("say", &R::say), json::defaulted("app", &R::app),
                     json::defaulted("control", &R::control)};
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

struct PhraseRequest {
  std::string title;
  std::vector<PhraseStep> steps;

  models::Status validate() const;
  static models::json::Read<PhraseRequest> from_json(const models::json::Value& v,
                                                     const std::string& path);
};

constexpr auto fields(models::json::Of<PhraseRequest>) {
  namespace json = models::json;
  using R = PhraseRequest;
  std::tuple members{json::defaulted("title", &R::title), json::required("steps", &R::steps)};
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("PhraseRequest");
}

struct Answer {
  std::vector<std::string> lines;
};

constexpr auto fields(models::json::Of<Answer>) {
  namespace json = models::json;
  std::tuple members{json::required("lines", &Answer::lines)};
  return json::record<Answer>(json::UnknownKeys::refuse, members);
}

models::json::Sorted phrase_body(std::string_view model, const PhraseRequest& request);

// The tidied lines, one per step; 503 when the reply does not fit exactly.
models::Result<std::vector<std::string>> phrase_result(const PhraseRequest& request,
                                                       const models::json::Value& reply);

// One request over the state's model client (metered under "app"), within `limit`.
models::Result<http::Response> tidy(app::AppState& state, const PhraseRequest& request,
                                    std::chrono::steady_clock::duration limit = kPhraseLimit);

}  // namespace postcard::phrase
