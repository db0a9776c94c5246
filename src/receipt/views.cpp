#include "receipt/views.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "models/text.hpp"
#include "receipt/dates.hpp"
#include "receipt/prices.hpp"
#include "receipt/summaries.hpp"

namespace receipt::api {

namespace {

using models::json::Sorted;

constexpr std::array<std::string_view, 3> kVoiceModes{"hold", "button", "hands-free"};

Sorted optional_cents(const std::optional<uint32_t>& cents) {
  if (!cents) return Sorted(nullptr);
  return Sorted(*cents);
}

Sorted row_list(const std::vector<Row>& rows) {
  Sorted list = Sorted::array();
  for (const Row& row : rows) list.push_back(assembled(to_json(row)));
  return list;
}

// The rows the day view and the export show for a month: its file's rows, or, when the file gave
// none and the month is the ledger's current one, the current month's recent rows (so the last
// rows still show while the file is missing or unreadable).
std::vector<Row> shown_rows(Ledger& ledger, const std::string& month,
                            std::optional<Month>& current) {
  std::vector<Row> rows = ledger.rows(month);
  if (!rows.empty()) return rows;
  if (!current) current = ledger.current_month();
  if (current->month != month) return rows;
  return {current->recent.begin(), current->recent.end()};
}

// Seconds of a reported usage: a number from 0 to an hour, else none.
std::optional<double> reported_seconds(const models::json::Value& usage) {
  auto it = usage.find("seconds");
  if (it == usage.end() || !it->is_number()) return std::nullopt;
  const double s = it->get<double>();
  if (!std::isfinite(s) || s < 0 || s > kVoiceSecondsLimit) return std::nullopt;
  return s + 0.0;  // minus zero is zero
}

// The job view's level: the status's own thresholds, applied to the percent as shown.
std::string_view shown_level(const Status& s) {
  if (s.paused) return spelling(Level::paused);
  if (!s.percent) return spelling(Level::normal);
  if (*s.percent >= 90.0) return spelling(Level::tight);
  if (*s.percent >= 70.0) return spelling(Level::lean);
  return spelling(Level::normal);
}

Sorted text_rates(double input, double cached_input, double output) {
  Sorted o = Sorted::object();
  o["input"] = input;
  o["cachedInput"] = cached_input;
  o["output"] = output;
  return o;
}

Sorted price_view(const prices::Price& price) {
  Sorted o = Sorted::object();
  o["model"] = price.model;
  if (const auto* text = std::get_if<prices::TextRates>(&price.rates)) {
    o["kind"] = "text";
    o["text"] = text_rates(text->input, text->cached_input, text->output);
  } else if (const auto* rt = std::get_if<prices::RealtimeRates>(&price.rates)) {
    o["kind"] = "realtime";
    o["text"] = text_rates(rt->text_input, rt->cached_text, rt->text_output);
    o["audio"] = text_rates(rt->audio_input, rt->cached_audio, rt->audio_output);
    o["imageInput"] = rt->image_input;
  } else {
    o["kind"] = "transcription";
    o["perMinute"] = std::get<prices::TranscriptionRates>(price.rates).per_minute;
  }
  o["basis"] = spelling(price.basis);
  if (price.checked) o["checked"] = *price.checked;
  return o;
}

}  // namespace

bool is_job_id(std::string_view id) {
  return models::text::is_ascii_identifier(id, "_-", 1, kMaxJobIdBytes);
}

Sorted settings_value(const Settings& settings) {
  Sorted limits = Sorted::object();
  limits["minBudgetCents"] = kMinBudgetCents;
  limits["maxBudgetCents"] = kMaxBudgetCents;
  limits["minCapCents"] = kMinCapCents;
  limits["maxCapCents"] = kMaxCapCents;
  limits["maxTopUpCents"] = kMaxTopUpCents;
  Sorted o = Sorted::object();
  o["settings"] = assembled(to_json(settings));
  o["limits"] = std::move(limits);
  return o;
}

Sorted status_view(const Status& status, const Estimates& estimates) {
  Sorted o = assembled(to_json(status));
  o["estimates"] = to_json(estimates);
  if (status.hosted) {
    o["source"] = "tarvik";
  } else if (status.budget_cents) {
    o["source"] = "budget";
  } else {
    o["source"] = "none";
  }
  return o;
}

models::Result<Sorted> month_view(Ledger& ledger, const MonthQuery& query) {
  Month current = ledger.current_month();
  const std::vector<std::string> months = ledger.months();
  if (!query.month || *query.month == current.month) return summary(current, months, true);
  if (!valid_month(*query.month))
    return std::unexpected(models::AppError::bad_request(kChooseMonth));
  Month past = Month::empty(*query.month);
  for (const Row& row : ledger.rows(*query.month)) past.apply(row);
  return summary(past, months, false);
}

models::Result<Sorted> day_view(Ledger& ledger, const DayQuery& query) {
  if (!valid_day(query.day)) return std::unexpected(models::AppError::bad_request(kChooseDay));
  std::optional<Month> current;
  std::vector<Row> kept;
  for (Row& row : shown_rows(ledger, query.day.substr(0, 7), current))
    if (day_of(row.at) == query.day) kept.push_back(std::move(row));

  Totals totals;
  for (const Row& row : kept) totals.add(row);
  std::reverse(kept.begin(), kept.end());
  const bool truncated = kept.size() > kDayRows;
  if (truncated) kept.resize(kDayRows);

  Sorted o = Sorted::object();
  o["day"] = query.day;
  o["totals"] = assembled(to_json(totals));
  o["rows"] = row_list(kept);
  o["truncated"] = truncated;
  return o;
}

Sorted export_document(Ledger& ledger, uint64_t now) {
  std::vector<std::string> months = ledger.months();
  std::reverse(months.begin(), months.end());  // oldest first
  std::optional<Month> current;
  size_t allowance = kExportRows;
  Sorted list = Sorted::array();
  for (const std::string& month : months) {
    Sorted rows = Sorted::array();
    if (allowance > 0) {
      const std::vector<Row> all = shown_rows(ledger, month, current);
      const size_t taken = std::min(all.size(), allowance);
      for (size_t i = 0; i < taken; ++i) rows.push_back(assembled(to_json(all[i])));
      allowance -= taken;
    }
    Sorted entry = Sorted::object();
    entry["month"] = month;
    entry["rows"] = std::move(rows);
    list.push_back(std::move(entry));
  }
  Sorted o = Sorted::object();
  o["app"] = "Tarvik";
  o["kind"] = "receipt";
  o["version"] = 1;
  o["exportedAt"] = now;
  o["note"] = kPriceNote;
  o["months"] = std::move(list);
  o["truncated"] = allowance == 0;
  return o;
}

models::Result<Sorted> record_voice(Ledger& ledger, const VoiceUsage& report,
                                    std::string_view realtime_model) {
  const std::string text = models::json::dump(report.usage);
  if (!report.usage.is_object() || text.size() > kVoiceUsageBytes)
    return std::unexpected(models::AppError::bad_request(kBadVoiceUsage));
  if (report.via &&
      std::find(kVoiceModes.begin(), kVoiceModes.end(), *report.via) == kVoiceModes.end())
    return std::unexpected(models::AppError::bad_request(kBadVoiceMode));

  receipt::VoiceUsage usage;
  usage.seconds = reported_seconds(report.usage);
  usage.via = report.via;
  usage.tokens = Tokens::from_usage(report.usage);
  usage.transcription = report.transcription;

  Sorted o = Sorted::object();
  if (!usage.seconds && usage.tokens.input == 0 && usage.tokens.output == 0) {
    o["recorded"] = false;
    return o;
  }
  ledger.record_voice(usage, report.transcription ? kTranscriptionModel : realtime_model);
  o["recorded"] = true;
  return o;
}

models::Result<Sorted> report_allowance(Ledger& ledger, const Allowance& report, uint64_t now) {
  if (report.percent > 100) return std::unexpected(models::AppError::bad_request(kBadAllowance));
  ledger.report_hosted(report.percent, report.paused, now);
  return assembled(to_json(ledger.status(models::now_ms())));
}

Sorted job_view(Ledger& ledger, std::string_view id, const std::optional<models::AgentTask>& task,
                const Estimates& estimates, uint64_t now) {
  const std::optional<uint64_t> part_start =
      task ? task->job.running_since : std::optional<uint64_t>{};
  const JobUsage usage = ledger.job_spend(id, part_start);
  const bool deep = task && task->mode == models::TaskMode::Deep;

  Sorted o = Sorted::object();
  o["id"] = id;
  o["spentCents"] = usage.cents;
  o["partCents"] = usage.window_cents;
  o["steps"] = usage.steps;
  o["tokens"] = assembled(to_json(usage.tokens));
  o["capCents"] = optional_cents(ledger.job_cap(id));
  o["defaultCapCents"] = optional_cents(ledger.settings().job_cap_cents);
  o["nextPartCents"] = deep ? estimates.deep_question_cents : estimates.job_part_cents;
  o["deep"] = deep;
  o["level"] = shown_level(ledger.status(now));
  return o;
}

models::Result<Sorted> set_job_cap(Ledger& ledger, std::string_view id, const JobCap& cap) {
  if (!is_job_id(id)) return std::unexpected(models::AppError::bad_request(kBadJobId));
  if (auto saved = ledger.set_job_cap(id, cap.cents); !saved)
    return std::unexpected(std::move(saved).error());
  Sorted o = Sorted::object();
  o["id"] = id;
  o["capCents"] = optional_cents(ledger.job_cap(id));
  return o;
}

Sorted prices_view() {
  Sorted list = Sorted::array();
  for (const prices::Price& price : prices::TABLE) list.push_back(price_view(price));
  Sorted o = Sorted::object();
  o["prices"] = std::move(list);
  o["note"] = kPriceNote;
  return o;
}

}  // namespace receipt::api
