#pragma once
// The first-run introduction: four questions, one at a time, then one to three starter helpers.
// The profile lives in the task history and changes only by compare-and-write on its revision, so
// of two changes made from one revision only the first is stored, and no lock is held across a
// model call. The model calls draw on the helpers service's three setup permits.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "helpers/helpers.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "onboarding/records/onboarding_profile.hpp"

namespace onboarding {

inline constexpr std::string_view kIntroductionChanged =
    "Your introduction changed or ended. Refresh before continuing.";
inline constexpr std::string_view kCheckInQuestion =
    "Last one: when you hand off a job, would you rather I check in along the way, or just come "
    "back with the finished result?";

class Onboarding {
 public:
  // The connected apps' summary for planning, when there is a connected-apps service and it
  // gives one; the planning copes with none.
  using ConnectedApps = std::function<std::optional<models::json::Value>()>;

  // The helper-setup parts (client, model, history, the shared permits) come with the service.
  explicit Onboarding(helpers::Helpers setup, ConnectedApps connected_apps = {});

  const helpers::Helpers& setup() const { return setup_; }

  // Ends a waiting interview early.
  models::Result<OnboardingProfile> skip(uint64_t revision) const;
  // The answer to the waiting question and the next line: the model's after the first, second
  // and fourth answers, the fixed check-in question after the third.
  models::Result<OnboardingProfile> answer(uint64_t revision, std::string_view answer) const;
  // The starter helpers of an interview that has ended, stored with the ready profile; a ready
  // profile comes back unchanged.
  models::Result<OnboardingProfile> plan(uint64_t revision) const;

 private:
  helpers::Helpers setup_;
  ConnectedApps connected_apps_;
};

}  // namespace onboarding
