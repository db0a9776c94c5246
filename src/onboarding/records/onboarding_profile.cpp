/*
 * Builds the profile a first run starts from, converts profiles to and from JSON, and decides
 * whether one is consistent. Reading follows the member tables in the header, while validate() is
 * a separate call that runs the cross-member rules in consistent() and turns a failure into a
 * single bad-request error. Those rules lean on word_count() and short_text(), which are exported
 * as well.
 */
#include "onboarding/records/onboarding_profile.hpp"

#include <algorithm>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace onboarding {

namespace mj = models::json;

namespace {

constexpr std::string_view kGreeting =
    "Hello, I'm Tarvik. I'd like to set you up with a few helpers that suit the way you work, so "
    "I'll ask four things first.";
constexpr std::string_view kFirstQuestion = "What's taking up most of your time right now?";

bool non_blank(std::string_view s) {
  return !models::text::is_blank(s);
}

// Roles alternate starting with the assistant at index 0, so odd indexes are the user's answers.
// The limits are bytes, not characters: 2000 for the assistant and 12000 for the user.
bool messages_ok(const std::vector<helpers::InterviewMessage>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    bool assistant = i % 2 == 0;
    if (m.role != (assistant ? "assistant" : "user")) return false;
    if (!non_blank(m.text)) return false;
    if (m.text.size() > (assistant ? 2000u : 12000u)) return false;
  }
  return true;
}

bool nothing_planned(const OnboardingProfile& p) {
  return p.helper_ids.empty() && p.why_lines.empty() && p.aim_line.empty();
}

// With n answers there are n user messages and n + 1 assistant messages, so two answers need
// exactly five messages. The size test comes early because it guarantees that messages.back()
// exists further down.
bool consistent(const OnboardingProfile& p) {
  const size_t n = p.answered_count;
  if (p.revision < 1 || n > 4) return false;
  if (p.messages.size() != 2 * n + 1 || !messages_ok(p.messages)) return false;

  bool waiting = p.status == OnboardingStatus::waiting;
  // Must precede the next test, which dereferences question whenever the profile is waiting.
  if (p.question.has_value() != waiting) return false;
  if (waiting && (n >= 4 || *p.question != p.messages.back().text ||
                  p.plan_status != PlanStatus::not_started || !nothing_planned(p)))
    return false;
  if (p.status == OnboardingStatus::completed && n != 4) return false;
  if (p.status == OnboardingStatus::skipped && n >= 4) return false;
  // A completed or skipped profile may exist before its plan does, but then no piece of a plan may
  // be filled in.
  if (!waiting && p.plan_status == PlanStatus::not_started && !nothing_planned(p)) return false;

  if (p.plan_status == PlanStatus::ready) {
    if (p.helper_ids.empty() || p.helper_ids.size() > 3) return false;
    if (!short_text(p.aim_line, 500, 25)) return false;
  }

  size_t why_words = 0;
  for (const auto& w : p.why_lines) why_words += word_count(w.text);
  if (why_words > 110) return false;

  // Why lines run parallel to helper ids: same count, same order, matching ids.
  if (p.why_lines.size() != p.helper_ids.size()) return false;
  for (size_t i = 0; i < p.helper_ids.size(); ++i) {
    const std::string& id = p.helper_ids[i];
    // Searches the ids before i and expects to reach the end of that range, so a repeated id is
    // refused at its second place.
    if (std::find(p.helper_ids.begin(), p.helper_ids.begin() + i, id) != p.helper_ids.begin() + i)
      return false;
    if (!models::parses_as_uuid(id)) return false;
    if (p.why_lines[i].helper_id != id) return false;
    if (!short_text(p.why_lines[i].text, 500, 25)) return false;
  }
  return true;
}

}  // namespace

// Counts each step from white space into a word, so " two  words " gives 2 and blank text gives 0.
size_t word_count(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  size_t i = 0;
  while (i < text.size()) {
    bool space = models::text::is_white_space(models::text::next_char(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool short_text(std::string_view text, size_t byte_limit, size_t word_limit) {
  return text.size() <= byte_limit && non_blank(text) && word_count(text) <= word_limit;
}

mj::Read<WhyLine> WhyLine::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<WhyLine>(v, path);
}

mj::Value WhyLine::to_json() const {
  return mj::write_record(*this);
}

OnboardingProfile OnboardingProfile::default_profile() {
  // One text serves as both the first message and the question, because validate() requires the
  // two to be equal while waiting.
  std::string opening = std::string(kGreeting) + "\n\n" + std::string(kFirstQuestion);
  OnboardingProfile p;
  p.messages.push_back(helpers::InterviewMessage{"assistant", opening});
  p.question = opening;
  return p;
}

mj::Read<OnboardingProfile> OnboardingProfile::from_json(const mj::Value& v,
                                                         const std::string& path) {
  return mj::read_record<OnboardingProfile>(v, path);
}

mj::Value OnboardingProfile::to_json() const {
  return mj::write_record(*this);
}

models::Status OnboardingProfile::validate() const {
  if (consistent(*this)) return {};
  return std::unexpected(models::AppError::bad_request("The saved onboarding profile is invalid."));
}

}  // namespace onboarding
