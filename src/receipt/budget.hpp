#pragma once
// The user's budget choices (monthly budget, default and per-job caps, one-time top-ups), the
// month's spending state computed from the ledger, and the records that cross into it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "models/codec.hpp"
#include "receipt/row.hpp"

namespace receipt {

inline constexpr uint32_t kMinBudgetCents = 100;
inline constexpr uint32_t kMaxBudgetCents = 100'000;
inline constexpr uint32_t kMinCapCents = 5;
inline constexpr uint32_t kMaxCapCents = 10'000;
inline constexpr uint32_t kMinTopUpCents = 100;
inline constexpr uint32_t kMaxTopUpCents = 20'000;
inline constexpr size_t kMaxJobCaps = 200;
// How long a report about the hosted allowance counts.
inline constexpr uint64_t kHostedFreshMs = 900'000;
// How long a veil note applies to the next image-bearing request.
inline constexpr uint64_t kVeilNoteMs = 120'000;

struct Settings {
  std::optional<uint32_t> monthly_budget_cents;
  bool pause_at_budget = false;
  std::optional<uint32_t> job_cap_cents;
  std::map<std::string, uint32_t> top_ups;   // month YYYY-MM -> cents
  std::map<std::string, uint32_t> job_caps;  // job id -> cents; 0 = this job has no cap

  bool operator==(const Settings&) const = default;
};

// The settings file: an object whose unknown keys are skipped, or the five values as an array
// (missing trailing values take their defaults). Absent optionals and empty maps are left out.
constexpr auto fields(models::json::Of<Settings>) {
  namespace json = models::json;
  using R = Settings;
  std::tuple members{
      json::optional("monthlyBudgetCents", &R::monthly_budget_cents),
      json::defaulted("pauseAtBudget", &R::pause_at_budget),
      json::optional("jobCapCents", &R::job_cap_cents),
      json::defaulted("topUps", &R::top_ups).omit_empty(),
      json::defaulted("jobCaps", &R::job_caps).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::skip, members).or_array();
}

// The last report about the hosted allowance.
struct Hosted {
  uint64_t at = 0;
  uint8_t percent = 0;
  bool paused = false;

  bool operator==(const Hosted&) const = default;
};

constexpr auto fields(models::json::Of<Hosted>) {
  namespace json = models::json;
  std::tuple members{
      json::required("percent", &Hosted::percent),
      json::required("paused", &Hosted::paused),
      json::required("at", &Hosted::at),
  };
  return json::record<Hosted>(json::UnknownKeys::skip, members);
}

enum class Level : uint8_t { normal, lean, tight, paused };

constexpr models::json::EnumTable<Level, 4> spellings(Level) {
  return {{{Level::normal, "normal"},
           {Level::lean, "lean"},
           {Level::tight, "tight"},
           {Level::paused, "paused"}}};
}

// The month's spending state at a given time.
struct Status {
  std::string month;
  std::string resets_on;
  double spent_cents = 0;
  uint64_t calls = 0;
  std::optional<uint32_t> budget_cents;
  uint32_t top_up_cents = 0;
  std::optional<uint32_t> allowance_cents;
  std::optional<double> percent;
  Level level = Level::normal;
  bool paused = false;
  bool budget_paused = false;
  bool pause_at_budget = false;
  std::optional<Hosted> hosted;
  bool persistent = false;
  bool write_failed = false;
};

// The status view, absent optionals left out.
constexpr auto fields(models::json::Of<Status>) {
  namespace json = models::json;
  using R = Status;
  std::tuple members{
      json::required("month", &R::month),
      json::required("resetsOn", &R::resets_on),
      json::required("spentCents", &R::spent_cents),
      json::required("calls", &R::calls),
      json::optional("budgetCents", &R::budget_cents),
      json::required("topUpCents", &R::top_up_cents),
      json::optional("allowanceCents", &R::allowance_cents),
      json::optional("percent", &R::percent),
      json::required("level", &R::level),
      json::required("paused", &R::paused),
      json::required("budgetPaused", &R::budget_paused),
      json::required("pauseAtBudget", &R::pause_at_budget),
      json::optional("hosted", &R::hosted),
      json::required("persistent", &R::persistent),
      json::required("writeFailed", &R::write_failed),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// One job's spend in the current month.
struct JobUsage {
  double cents = 0;
  double window_cents = 0;
  Tokens tokens;
  uint32_t steps = 0;
};

// A voice turn or voice transcription that ran in the desktop app.
struct VoiceUsage {
  std::optional<double> seconds;
  std::optional<std::string> via;
  Tokens tokens;
  bool transcription = false;
};

// The settings file form, in declared order.
models::json::Value to_json(const Settings& settings);
// Pretty-printed with a two-space indent, as "settings.json" holds it.
std::string settings_file_text(const Settings& settings);
// Reads the file form (an object, or the five values as an array); none when it is not one.
// Limits are not checked here.
std::optional<Settings> parse_settings(std::string_view text);
// The two limits a settings file must meet to be used.
bool within_limits(const Settings& settings);

models::json::Value to_json(const Hosted& hosted);
// The status view in declared order, absent optionals left out.
models::json::Value to_json(const Status& status);

}  // namespace receipt
