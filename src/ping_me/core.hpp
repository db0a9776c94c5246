#pragma once
// The decisions of one running watch: whether a new sample meets the condition locally, whether
// the model's last verdict still holds, recording a model check, and the fall-back to a kind that
// needs no model. Pure: the watch thread that owns it does the screen and model work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ping_me/condition.hpp"
#include "ping_me/sample.hpp"

namespace ping_me {

inline constexpr std::string_view kChecksOff =
    "AI checks are off, so Tarvik pings you when this changes.";
inline constexpr std::string_view kNoModelAccess =
    "AI checks need your OpenAI key or a Tarvik sign-in, so Tarvik pings you when this changes.";
inline constexpr std::string_view kBudgetSpent =
    "This watch used its 20 AI checks, so Tarvik now pings you on the next change.";
inline constexpr std::string_view kChecksFailing =
    "AI checks aren't working right now, so Tarvik pings you when this changes.";

enum class Local { met, not_yet, ask };
enum class Verdict { met, not_met, undecided };

// What a model check answered.
struct Answer {
  bool met = false;
  std::string seen;
};

// Sameness of two samples: `unchanged` (hash distance at most 5, thumb difference below 8) and
// the stricter `still` (2 and 3); samples without both prints compare numbers and texts.
bool unchanged(const Sample& a, const Sample& b);
bool still(const Sample& a, const Sample& b);

struct Core {
  Sample baseline;
  std::optional<Sample> previous;
  std::optional<Sample> last_check;
  uint64_t last_check_at = 0;
  bool verdict = false;
  std::optional<std::string> seen;
  condition::Condition condition;
  condition::Condition working;
  std::optional<std::string> note;
  uint32_t streak = 0;
  uint32_t checks = 0;
  uint32_t failures = 0;
  bool moved = false;

  Core(condition::Condition parsed, Sample first);

  bool already() const;
  Local local(const Sample& sample);
  Verdict remembered(const Sample& sample) const;
  Verdict record(const Sample& sample, const std::optional<Answer>& answer, uint64_t now);
  bool already_by_model(const Sample& sample) const;
  void fall_back(std::string_view why);
  bool matches(const Sample& sample) const;
};

// The finish test of a `done` condition on one sample.
bool finished(const Sample& sample);

}  // namespace ping_me
