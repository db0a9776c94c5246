#pragma once
// The helper interview: a short conversation that ends in a new helper. It opens on a fixed
// question; each answer goes to the helper-setup call, which asks one more question or founds
// the helper, and the founded helper is stored with the finished interview in one write. Nothing
// is stored until a whole step has succeeded, so a refused answer can be sent again.

#include <string_view>

#include "helpers/helpers.hpp"
#include "helpers/records/interview.hpp"
#include "helpers/records/requests.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace helpers {

inline constexpr std::string_view kOpeningQuestion =
    "What would you like this new helper to do? If you're not sure, we can brainstorm together.";
inline constexpr std::string_view kBadAnswer = "Provide an answer between 1 and 12,000 bytes.";

// The instructions given to the setup call with every answer.
extern const std::string_view kInterviewInstructions;

// Every stored interview, newest update first.
models::json::Value list_interviews(const Helpers& service);
// A new interview waiting on the opening question, stored.
models::Result<HelperInterview> start_interview(const Helpers& service);
// The answer added, the model's next question or the founded helper, stored at the next revision.
models::Result<HelperInterview> answer_interview(const Helpers& service, std::string_view id,
                                                 const InterviewAnswer& answer);

}  // namespace helpers
