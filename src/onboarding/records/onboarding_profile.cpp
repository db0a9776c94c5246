#include "onboarding/records/onboarding_profile.hpp"

#include <algorithm>
#include <array>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace onboarding {

namespace mj = models::json;

namespace {

constexpr std::string_view kGreeting =
    "Hello, I'm Tarvik. I'd like to set you up with a few helpers that suit the way you work, so "
    "I'll ask four things first.";
constexpr std::string_view kFirstQuestion = "What's taking up most of your time right now?";

constexpr std::array<std::string_view, 11> kProfileFields = {
    "revision", "status",      "answeredCount", "messages", "question",  "helperIds",
    "whyLines", "revealLines", "aimLine",       "goalLine", "planStatus"};
constexpr std::array<std::string_view, 2> kWhyLineFields = {"helperId", "text"};

// A member stored under its main name or its alias, never both.
const mj::Value* aliased(mj::Object& o, std::string_view main, std::string_view alias,
                         std::string& used, std::optional<mj::Error>& error) {
  const mj::Value* first = o.get(main);
  const mj::Value* second = o.get(alias);
  if (first && second) {
    error = mj::shape_error(o.path(), "duplicate field `" + std::string(main) + "`");
    return nullptr;
  }
  if (!first && !second) {
    error = o.missing(main);
    return nullptr;
  }
  used = first ? main : alias;
  return first ? first : second;
}

constexpr mj::EnumTable<OnboardingStatus, 3> kStatusWords{{
    {OnboardingStatus::waiting, "waiting"},
    {OnboardingStatus::completed, "completed"},
    {OnboardingStatus::skipped, "skipped"},
}};
constexpr mj::EnumTable<PlanStatus, 2> kPlanWords{{
    {PlanStatus::not_started, "not-started"},
    {PlanStatus::ready, "ready"},
}};

mj::Read<OnboardingStatus> read_status(const mj::Value& v, const std::string& path) {
  return mj::read_enum(kStatusWords, v, path);
}
mj::Read<PlanStatus> read_plan_status(const mj::Value& v, const std::string& path) {
  return mj::read_enum(kPlanWords, v, path);
}

bool non_blank(std::string_view s) {
  return !models::text::is_blank(s);
}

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

bool consistent(const OnboardingProfile& p) {
  const size_t n = p.answered_count;
  if (p.revision < 1 || n > 4) return false;
  if (p.messages.size() != 2 * n + 1 || !messages_ok(p.messages)) return false;

  bool waiting = p.status == OnboardingStatus::waiting;
  if (p.question.has_value() != waiting) return false;
  if (waiting && (n >= 4 || *p.question != p.messages.back().text ||
                  p.plan_status != PlanStatus::not_started || !nothing_planned(p)))
    return false;
  if (p.status == OnboardingStatus::completed && n != 4) return false;
  if (p.status == OnboardingStatus::skipped && n >= 4) return false;
  if (!waiting && p.plan_status == PlanStatus::not_started && !nothing_planned(p)) return false;

  if (p.plan_status == PlanStatus::ready) {
    if (p.helper_ids.empty() || p.helper_ids.size() > 3) return false;
    if (!short_text(p.aim_line, 500, 25)) return false;
  }

  size_t why_words = 0;
  for (const auto& w : p.why_lines) why_words += word_count(w.text);
  if (why_words > 110) return false;

  if (p.why_lines.size() != p.helper_ids.size()) return false;
  for (size_t i = 0; i < p.helper_ids.size(); ++i) {
    const std::string& id = p.helper_ids[i];
    if (std::find(p.helper_ids.begin(), p.helper_ids.begin() + i, id) != p.helper_ids.begin() + i)
      return false;
    if (!models::parses_as_uuid(id)) return false;
    if (p.why_lines[i].helper_id != id) return false;
    if (!short_text(p.why_lines[i].text, 500, 25)) return false;
  }
  return true;
}

}  // namespace

std::string_view onboarding_status_name(OnboardingStatus status) {
  return mj::enum_name(kStatusWords, status);
}

std::string_view plan_status_name(PlanStatus status) {
  return mj::enum_name(kPlanWords, status);
}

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
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  JTRY(mj::refuse_unknown_keys(v, path, kWhyLineFields));
  WhyLine w;
  w.helper_id = JTRY(o.str("helperId"));
  w.text = JTRY(o.str("text"));
  return w;
}

mj::Value WhyLine::to_json() const {
  mj::Value out = mj::Value::object();
  out["helperId"] = helper_id;
  out["text"] = text;
  return out;
}

OnboardingProfile OnboardingProfile::default_profile() {
  std::string opening = std::string(kGreeting) + "\n\n" + std::string(kFirstQuestion);
  OnboardingProfile p;
  p.messages.push_back(helpers::InterviewMessage{"assistant", opening});
  p.question = opening;
  return p;
}

mj::Read<OnboardingProfile> OnboardingProfile::from_json(const mj::Value& v,
                                                         const std::string& path) {
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  JTRY(mj::refuse_unknown_keys(v, path, kProfileFields));
  OnboardingProfile p;
  p.revision = JTRY(o.u64("revision"));
  p.status = JTRY(o.req("status", read_status));
  p.answered_count = JTRY(o.req("answeredCount", mj::as_u8));
  p.messages = JTRY(o.list("messages", true, helpers::InterviewMessage::from_json));
  p.question = JTRY(o.opt_str("question"));
  p.helper_ids = JTRY(o.list("helperIds", true, mj::as_string));

  std::string used;
  std::optional<mj::Error> error;
  const mj::Value* why = aliased(o, "whyLines", "revealLines", used, error);
  if (!why) return std::unexpected(*error);
  p.why_lines = JTRY(mj::as_list(*why, o.path_of(used), WhyLine::from_json));
  const mj::Value* aim = aliased(o, "aimLine", "goalLine", used, error);
  if (!aim) return std::unexpected(*error);
  p.aim_line = JTRY(mj::as_string(*aim, o.path_of(used)));

  p.plan_status = JTRY(o.req("planStatus", read_plan_status));
  return p;
}

mj::Value OnboardingProfile::to_json() const {
  mj::Value out = mj::Value::object();
  out["revision"] = revision;
  out["status"] = std::string(onboarding_status_name(status));
  out["answeredCount"] = answered_count;
  out["messages"] = mj::list_to_json(messages);
  if (question) out["question"] = *question;
  mj::Value ids = mj::Value::array();
  for (const auto& id : helper_ids) ids.push_back(id);
  out["helperIds"] = std::move(ids);
  out["whyLines"] = mj::list_to_json(why_lines);
  out["aimLine"] = aim_line;
  out["planStatus"] = std::string(plan_status_name(plan_status));
  return out;
}

models::Status OnboardingProfile::validate() const {
  if (consistent(*this)) return {};
  return std::unexpected(models::AppError::bad_request("The saved onboarding profile is invalid."));
}

}  // namespace onboarding
