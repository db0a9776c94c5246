/*
 * Builds the JSON answers about spending from a ledger, and passes voice usage, allowance reports
 * and job caps into it. Answers with a fixed shape are filled in as plain structs and written
 * through the `fields` table declared beside each one; answers whose members vary are put together
 * directly as Sorted objects. The functions that write to the ledger check their input first, so a
 * request refused here changes nothing. The day view and the export read rows through one helper,
 * which can fall back on the current month's recent rows.
 */
#include "receipt/views.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "models/codec.hpp"
#include "models/text.hpp"
#include "receipt/dates.hpp"
#include "receipt/prices.hpp"
#include "receipt/summaries.hpp"

namespace receipt::api {

namespace {

using models::json::Sorted;

namespace json = models::json;

constexpr std::array<std::string_view, 3> kVoiceModes{"hold", "button", "hands-free"};

// The answers below are fixed-shape records written in byte order; rows, totals and the status
// are records of their own, carried as the assembled objects they write.

struct Limits {
  uint32_t min_budget_cents = kMinBudgetCents;
  uint32_t max_budget_cents = kMaxBudgetCents;
  uint32_t min_cap_cents = kMinCapCents;
  uint32_t max_cap_cents = kMaxCapCents;
  uint32_t max_top_up_cents = kMaxTopUpCents;
};

constexpr auto fields(json::Of<Limits>) {
  using R = Limits;
  std::tuple members{
      json::required("maxBudgetCents", &R::max_budget_cents),
      json::required("maxCapCents", &R::max_cap_cents),
      json::required("maxTopUpCents", &R::max_top_up_cents),
      json::required("minBudgetCents", &R::min_budget_cents),
      json::required("minCapCents", &R::min_cap_cents),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct SettingsView {
  Limits limits;
  Sorted settings;
};

constexpr auto fields(json::Of<SettingsView>) {
  using R = SettingsView;
  std::tuple members{
      json::required("limits", &R::limits),
      json::required("settings", &R::settings),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct DayView {
  std::string day;
  Sorted rows;
  Sorted totals;
  bool truncated = false;
};

constexpr auto fields(json::Of<DayView>) {
  using R = DayView;
  std::tuple members{
      json::required("day", &R::day),
      json::required("rows", &R::rows),
      json::required("totals", &R::totals),
      json::required("truncated", &R::truncated),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct ExportMonth {
  std::string month;
  Sorted rows;
};

constexpr auto fields(json::Of<ExportMonth>) {
  using R = ExportMonth;
  std::tuple members{
      json::required("month", &R::month),
      json::required("rows", &R::rows),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The initializers that export_document leaves alone are constants of the format; it sets only the
// time, the months and the truncated flag.
struct ExportDocument {
  std::string app = "Tarvik";
  uint64_t exported_at = 0;
  std::string kind = "receipt";
  std::vector<ExportMonth> months;
  std::string note{kPriceNote};
  bool truncated = false;
  int version = 1;
};

constexpr auto fields(json::Of<ExportDocument>) {
  using R = ExportDocument;
  std::tuple members{
      json::required("app", &R::app),         json::required("exportedAt", &R::exported_at),
      json::required("kind", &R::kind),       json::required("months", &R::months),
      json::required("note", &R::note),       json::required("truncated", &R::truncated),
      json::required("version", &R::version),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct JobView {
  std::optional<uint32_t> cap_cents;
  bool deep = false;
  std::optional<uint32_t> default_cap_cents;
  std::string id;
  std::string level;
  double next_part_cents = 0;
  double part_cents = 0;
  double spent_cents = 0;
  uint32_t steps = 0;
  Sorted tokens;
};

constexpr auto fields(json::Of<JobView>) {
  using R = JobView;
  std::tuple members{
      json::optional("capCents", &R::cap_cents).or_null(),
      json::required("deep", &R::deep),
      json::optional("defaultCapCents", &R::default_cap_cents).or_null(),
      json::required("id", &R::id),
      json::required("level", &R::level),
      json::required("nextPartCents", &R::next_part_cents),
      json::required("partCents", &R::part_cents),
      json::required("spentCents", &R::spent_cents),
      json::required("steps", &R::steps),
      json::required("tokens", &R::tokens),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct JobCapView {
  std::optional<uint32_t> cap_cents;
  std::string id;
};

constexpr auto fields(json::Of<JobCapView>) {
  using R = JobCapView;
  std::tuple members{
      json::optional("capCents", &R::cap_cents).or_null(),
      json::required("id", &R::id),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

Sorted row_list(const std::vector<Row>& rows) {
  // Starting from an array keeps an empty list as [] in the answer; a default-made value would be
  // null.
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
  // `current` belongs to the caller and is filled at most once, so an export over many empty
  // months asks the ledger for its current month a single time. `rows` is empty from here on, so
  // returning it means the month has nothing to show.
  if (!current) current = ledger.current_month();
  if (current->month != month) return rows;
  return {current->recent.begin(), current->recent.end()};
}

// Seconds of a reported usage: a number from 0 to an hour, else none.
std::optional<double> reported_seconds(const models::json::Value& usage) {
  auto it = usage.find("seconds");
  if (it == usage.end() || !it->is_number()) return std::nullopt;
  const double s = it->get<double>();
  // A value out of range is dropped, not clamped: 3600 is kept, while 3600.5 and -1 give none.
  if (!std::isfinite(s) || s < 0 || s > kVoiceSecondsLimit) return std::nullopt;
  return s + 0.0;  // minus zero is zero
}

// The job view's level: the status's own thresholds, applied to the percent as shown.
std::string_view shown_level(const Status& s) {
  // The pause wins over the percent, and a status without a percent is normal. The tests run from
  // the top down, so 90 gives tight, 89.9 and 70 give lean, and 69.9 gives normal.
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
  // `kind` tells the reader which rate members follow: only realtime prices carry `audio` and
  // `imageInput`, and only transcription prices carry `perMinute`.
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
    // Whatever is left is taken to be a transcription rate; std::get throws
    // std::bad_variant_access should the variant gain another type without its own branch above.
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
  return json::write<Sorted>(SettingsView{Limits{}, assembled(to_json(settings))});
}

Sorted status_view(const Status& status, const Estimates& estimates) {
  Sorted o = assembled(to_json(status));
  o["estimates"] = to_json(estimates);
  // Hosted is tested first, so a hosted status that also has a budget still answers "tarvik".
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
  // Naming the current month is the same as naming none: both use the Month the ledger already
  // keeps and skip the format check.
  if (!query.month || *query.month == current.month) return summary(current, months, true);
  if (!valid_month(*query.month))
    return std::unexpected(models::AppError::bad_request(kChooseMonth));
  // A past month is rebuilt by applying its rows one after another to an empty Month, so a valid
  // month without rows gives an empty summary, not an error.
  Month past = Month::empty(*query.month);
  for (const Row& row : ledger.rows(*query.month)) past.apply(row);
  return summary(past, months, false);
}

models::Result<Sorted> day_view(Ledger& ledger, const DayQuery& query) {
  // The substr below takes YYYY-MM out of YYYY-MM-DD, so the form has to be checked before it.
  if (!valid_day(query.day)) return std::unexpected(models::AppError::bad_request(kChooseDay));
  std::optional<Month> current;
  std::vector<Row> kept;
  for (Row& row : shown_rows(ledger, query.day.substr(0, 7), current))
    if (day_of(row.at) == query.day) kept.push_back(std::move(row));

  // Totals come before the cut, and so does the reversal, which makes the rows that stay the last
  // ones. With 1,200 rows the totals count all 1,200, and the answer lists row 1,200 down to row
  // 201.
  Totals totals;
  for (const Row& row : kept) totals.add(row);
  std::reverse(kept.begin(), kept.end());
  const bool truncated = kept.size() > kDayRows;
  if (truncated) kept.resize(kDayRows);

  return json::write<Sorted>(
      DayView{query.day, row_list(kept), assembled(to_json(totals)), truncated});
}

Sorted export_document(Ledger& ledger, uint64_t now) {
  std::vector<std::string> months = ledger.months();
  std::reverse(months.begin(), months.end());  // oldest first
  std::optional<Month> current;
  // One allowance for the whole document, spent from the oldest month on; when it runs out, the
  // later rows are the ones left out.
  size_t allowance = kExportRows;
  ExportDocument out;
  out.exported_at = now;
  for (const std::string& month : months) {
    ExportMonth entry{month, Sorted::array()};
    // Once the allowance is spent the ledger is no longer read for rows, but each remaining month
    // still gets an entry with an empty list.
    if (allowance > 0) {
      const std::vector<Row> all = shown_rows(ledger, month, current);
      // Months of 30,000 and 15,000 rows give 30,000 and then 10,000, the first ones of the second
      // month.
      const size_t taken = std::min(all.size(), allowance);
      for (size_t i = 0; i < taken; ++i) entry.rows.push_back(assembled(to_json(all[i])));
      allowance -= taken;
    }
    out.months.push_back(std::move(entry));
  }
  out.truncated = allowance == 0;
  return json::write<Sorted>(out);
}

models::Result<Sorted> record_voice(Ledger& ledger, const VoiceUsage& report,
                                    std::string_view realtime_model) {
  // The limit applies to the usage written out again as text, in bytes, not to the request as it
  // arrived; exactly 4,096 bytes still pass.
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
  // Nothing to record is still a success. A report of 5,000 seconds and no tokens ends here,
  // because seconds above the limit were dropped.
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
  // Without a task there is no part start, so job_spend is asked with none, and the job counts as
  // not deep.
  const std::optional<uint64_t> part_start =
      task ? task->job.running_since : std::optional<uint64_t>{};
  const JobUsage usage = ledger.job_spend(id, part_start);
  const bool deep = task && task->mode == models::TaskMode::Deep;

  JobView out;
  out.id = std::string(id);
  out.spent_cents = usage.cents;
  out.part_cents = usage.window_cents;
  out.steps = usage.steps;
  out.tokens = assembled(to_json(usage.tokens));
  // The job's cap and the default from the settings are sent side by side and not merged here.
  out.cap_cents = ledger.job_cap(id);
  out.default_cap_cents = ledger.settings().job_cap_cents;
  // A deep task is priced as one deep question, any other job as one ordinary part.
  out.next_part_cents = deep ? estimates.deep_question_cents : estimates.job_part_cents;
  out.deep = deep;
  out.level = std::string(shown_level(ledger.status(now)));
  return json::write<Sorted>(out);
}

models::Result<Sorted> set_job_cap(Ledger& ledger, std::string_view id, const JobCap& cap) {
  if (!is_job_id(id)) return std::unexpected(models::AppError::bad_request(kBadJobId));
  if (auto saved = ledger.set_job_cap(id, cap.cents); !saved)
    return std::unexpected(std::move(saved).error());
  // Read back from the ledger, so the answer shows the cap it now holds and not merely the one
  // asked for.
  return json::write<Sorted>(JobCapView{ledger.job_cap(id), std::string(id)});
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
