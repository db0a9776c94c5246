/*
 * Declares the shapes that model replies are read into. Each struct is paired with a constexpr
 * fields() table that maps JSON names to members, and from_json reads by that table. A plan nests
 * its helpers, so one read of StarterPlan covers the StarterHelper records too.
 */
#pragma once
// The two model replies of the first-run introduction, read and never stored: the next line of
// the interview, and the plan of starter helpers. Every member is required and no other member
// is accepted.

#include <string>
#include <vector>

#include "models/codec.hpp"

namespace onboarding {

struct NextLine {
  std::string text;

  static models::json::Read<NextLine> from_json(const models::json::Value& v,
                                                const std::string& path = {});
};

constexpr auto fields(models::json::Of<NextLine>) {
  namespace json = models::json;
  std::tuple members{json::required("text", &NextLine::text)};
  return json::record<NextLine>(json::UnknownKeys::refuse, members);
}

// Carries no id, unlike the stored WhyLine, which ties its text to a helper id.
struct StarterHelper {
  std::string name;
  std::string role;
  std::string description;
  std::vector<std::string> welcome_messages;
  std::vector<std::string> starter_prompts;
  std::string why_line;

  static models::json::Read<StarterHelper> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

// Three members may also arrive under an alias. Lengths and list sizes are not limited by this
// table, so code using a reply has to check them itself.
constexpr auto fields(models::json::Of<StarterHelper>) {
  namespace json = models::json;
  using R = StarterHelper;
  std::tuple members{
      json::required("name", &R::name),
      json::required("role", &R::role),
      json::required("description", &R::description),
      json::required("welcomeMessages", &R::welcome_messages).alias("introMessages"),
      json::required("starterPrompts", &R::starter_prompts).alias("suggestedAsks"),
      json::required("whyLine", &R::why_line).alias("revealLine"),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The table sets no bound on the number of helpers, whereas a ready OnboardingProfile holds one to
// three.
struct StarterPlan {
  std::vector<StarterHelper> helpers;
  std::string aim_line;

  static models::json::Read<StarterPlan> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};

constexpr auto fields(models::json::Of<StarterPlan>) {
  namespace json = models::json;
  using R = StarterPlan;
  std::tuple members{
      json::required("helpers", &R::helpers),
      json::required("aimLine", &R::aim_line).alias("goalLine"),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace onboarding
