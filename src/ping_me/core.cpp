/*
 * Each new sample is compared with the baseline, the sample before it and the last one the model
 * judged. local() decides from those or returns ask; remembered() can then reuse the last verdict,
 * and record() stores a new one. Decisions follow `working`, which fall_back() can replace with a
 * kind that needs no model, while `condition` keeps what was parsed.
 */
#include "ping_me/core.hpp"

#include <cmath>

namespace ping_me {

namespace {

bool numbers_equal(const std::optional<Number>& a, const std::optional<Number>& b) {
  // Two missing numbers are equal; a missing one differs from any present one.
  if (!a || !b) return !a && !b;
  return std::fabs(a->value - b->value) < 1e-6;
}

bool same(const Sample& a, const Sample& b, int max_distance, double max_difference) {
  // Both measures must agree, and when both prints exist the numbers and texts play no part.
  if (a.print && b.print)
    return pixels::hash_distance(*a.print, *b.print) <= max_distance &&
           pixels::thumb_difference(*a.print, *b.print) < max_difference;
  return numbers_equal(a.number, b.number) && a.text == b.text;
}

// The caller must have checked `colors`, since an empty optional is dereferenced here otherwise.
float share(const Sample& s, condition::Color c) {
  return (*s.colors)[static_cast<size_t>(c)];
}

}  // namespace

bool unchanged(const Sample& a, const Sample& b) {
  return same(a, b, 5, 8);
}

bool still(const Sample& a, const Sample& b) {
  return same(a, b, 2, 3);
}

bool finished(const Sample& s) {
  if (s.number) {
    const Number& n = *s.number;
    // A range counts only when max exceeds min, which also avoids dividing by zero. From 0 to 1,
    // 0.99 gives 99 and is unfinished, 0.996 gives 99.6 and is finished.
    if (n.min && n.max && *n.max > *n.min) {
      if ((n.value - *n.min) / (*n.max - *n.min) * 100 >= 99.5) return true;
    } else if (n.max && n.value >= *n.max) {
      return true;
    }
  }
  return s.text && condition::says_done(*s.text);
}

// `condition` is declared before `working`, so it copies `parsed` before the move empties it.
Core::Core(condition::Condition parsed, Sample first)
    : baseline(std::move(first)), condition(parsed), working(std::move(parsed)) {}

bool Core::matches(const Sample& s) const {
  using condition::Kind;
  if (working.kind == Kind::reaches) {
    if (s.number) {
      double v = s.number->value;
      const auto& n = *s.number;
      // A percent target reads the number as a position in its range: 0.8 from 0 to 1 becomes 80.
      // The tiny addition absorbs rounding that could leave it just below the target.
      if (n.min && n.max && *n.max > *n.min && working.percent)
        v = (n.value - *n.min) / (*n.max - *n.min) * 100 + 1e-9;
      if (working.value <= v) return true;
    }
    if (s.text)
      for (const auto& [v, pct] : condition::numbers(*s.text))
        if (v >= working.value && (!working.percent || pct)) return true;
    return false;
  }
  if (working.kind == Kind::says) return s.text && condition::says(*s.text, working.text);
  return false;
}

bool Core::already() const {
  using condition::Kind;
  switch (working.kind) {
    case Kind::says:
    case Kind::reaches:
      return matches(baseline);
    case Kind::done:
      return finished(baseline);
    case Kind::color:
      // A colour filling 30% of the first sample counts as already there.
      return baseline.colors && share(baseline, working.color) >= 0.3f;
    default:
      return false;
  }
}

Local Core::local(const Sample& sample) {
  using condition::Kind;
  // Taken out before being overwritten, so the sample is compared with its predecessor and not
  // itself. Call this once per sample.
  std::optional<Sample> old = std::move(previous);
  previous = sample;
  if (!unchanged(sample, baseline))
    moved = true;
  else if (old && !unchanged(sample, *old))
    moved = true;
  switch (working.kind) {
    case Kind::changes:
      return unchanged(sample, baseline) ? Local::not_yet : Local::met;
    case Kind::settles:
      // Needs a movement seen at some point, then two nearly identical samples; a picture that was
      // still from the start does not qualify.
      return moved && old && still(sample, *old) ? Local::met : Local::not_yet;
    case Kind::color: {
      if (!sample.colors || !baseline.colors) return Local::not_yet;
      const float now = share(sample, working.color);
      const float then = share(baseline, working.color);
      // The colour must cover 6% and have grown by 6 points: from 0.10, 0.15 is too little and
      // 0.17 is enough.
      return now >= 0.06f && now - then >= 0.06f - 1e-6f ? Local::met : Local::not_yet;
    }
    case Kind::says:
    case Kind::reaches:
      return matches(sample) ? Local::met : Local::not_yet;
    case Kind::done:
      if (finished(sample)) return Local::met;
      // A readable number is awaited locally; only a picture without one goes to the model.
      return sample.print && !sample.number ? Local::ask : Local::not_yet;
    case Kind::asks:
      return Local::ask;
  }
  return Local::not_yet;
}

Verdict Core::remembered(const Sample& sample) const {
  if (!last_check) return Verdict::undecided;
  if (!still(sample, *last_check)) return Verdict::undecided;
  return verdict ? Verdict::met : Verdict::not_met;
}

Verdict Core::record(const Sample& sample, const std::optional<Answer>& answer, uint64_t now) {
  ++checks;
  if (!answer) {
    ++failures;
    // Two failures in a row give up on the model; an answer resets the count. A failed check
    // leaves the last verdict in place.
    if (failures >= 2) fall_back(kChecksFailing);
    return Verdict::undecided;
  }
  failures = 0;
  if (!answer->seen.empty()) seen = answer->seen;
  last_check = sample;
  last_check_at = now;
  verdict = answer->met;
  return answer->met ? Verdict::met : Verdict::not_met;
}

bool Core::already_by_model(const Sample& sample) const {
  // True when the first check said yes while the view still matched the baseline, so the condition
  // held from the start.
  return checks == 1 && last_check && verdict && still(sample, baseline);
}

void Core::fall_back(std::string_view why) {
  using condition::Kind;
  // Starts from `condition`, so repeated calls give the same result.
  condition::Condition next = condition;
  if (condition.kind == Kind::done || condition.kind == Kind::asks) {
    next = condition::Condition{};
    next.kind = condition.kind == Kind::done ? Kind::settles : Kind::changes;
  }
  working = next;
  note = std::string(why);
  streak = 0;
}

}  // namespace ping_me
