#include "receipt/estimates.hpp"

#include <variant>
#include <vector>

#include "receipt/prices.hpp"

namespace receipt::api {

namespace {

// What a typical request of each sort carries.
Tokens typical_step() {
  Tokens t;
  t.input = 8'000;
  t.cached_input = 4'000;
  t.output = 700;
  return t;
}

Tokens typical_deep_question() {
  Tokens t;
  t.input = 12'000;
  t.output = 3'000;
  return t;
}

Tokens typical_voice_minute() {
  Tokens t;
  t.input = 2'300;
  t.cached_input = 2'000;
  t.output = 660;
  t.audio_input = 2'300;
  t.cached_audio = 2'000;
  t.text_output = 60;
  t.audio_output = 600;
  return t;
}

// Only answered model requests whose counts the reply reported say what a request costs.
bool is_sample(const Row& row) {
  return row.kind == CallKind::responses && row.basis == TokenBasis::usage && row.ok;
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// The model's own row when it is a text price, else the fallback text price.
double text_request_cents(std::string_view model, const Tokens& tokens) {
  const prices::Price* row = prices::find(model);
  const prices::Price& price =
      row != nullptr && std::holds_alternative<prices::TextRates>(row->rates)
          ? *row
          : prices::fallback(CallKind::responses);
  return prices::cents(price, tokens, std::nullopt);
}

double voice_minute_cents(std::string_view model) {
  const prices::Price* row = prices::find(model);
  const prices::Price& price =
      row != nullptr && std::holds_alternative<prices::RealtimeRates>(row->rates)
          ? *row
          : prices::fallback(CallKind::voice_turn);
  return prices::cents(price, typical_voice_minute(), std::nullopt);
}

}  // namespace

Estimates estimates(const Month& month, std::string_view agent_model, std::string_view deep_model,
                    std::string_view realtime_model, uint32_t steps_per_part) {
  std::vector<double> step_samples;
  std::vector<double> deep_samples;
  for (const Row& row : month.recent) {
    if (!is_sample(row)) continue;
    if (row.trigger == Trigger::job || row.trigger == Trigger::routine)
      step_samples.push_back(row.cents);
    // Exactly the deep model: a dated name may be priced differently.
    if (row.model && *row.model == deep_model) deep_samples.push_back(row.cents);
  }

  Estimates e;
  double step = 0;
  if (step_samples.size() >= kJobSamples) {
    step = mean(step_samples);
    e.job_basis = kFromHistory;
  } else {
    step = text_request_cents(agent_model, typical_step());
    e.job_basis = kFromTable;
  }
  double deep = 0;
  if (deep_samples.size() >= kDeepSamples) {
    // A deep question is priced at twice a typical answered request of the deep model.
    deep = 2 * mean(deep_samples);
    e.deep_basis = kFromHistory;
  } else {
    deep = text_request_cents(deep_model, typical_deep_question());
    e.deep_basis = kFromTable;
  }
  e.voice_per_minute_cents = voice_minute_cents(realtime_model);
  e.deep_question_cents = round4(deep);
  e.job_step_cents = round4(step);
  e.job_part_cents = round4(step * static_cast<double>(steps_per_part == 0 ? 1 : steps_per_part));
  return e;
}

models::json::Sorted to_json(const Estimates& e) {
  models::json::Sorted o = models::json::Sorted::object();
  o["voicePerMinuteCents"] = e.voice_per_minute_cents;
  o["deepQuestionCents"] = e.deep_question_cents;
  o["jobStepCents"] = e.job_step_cents;
  o["jobPartCents"] = e.job_part_cents;
  o["jobBasis"] = e.job_basis;
  o["deepBasis"] = e.deep_basis;
  return o;
}

}  // namespace receipt::api
