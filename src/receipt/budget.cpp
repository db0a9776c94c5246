/*
 * Holds the spending limits of the ledger and decides from them whether cloud AI may go on. A
 * change is made on a copy of the settings and goes through `save_settings_locked`, which checks
 * it, writes it and only then puts it in force. Methods ending in `_locked` take no lock and count
 * on the caller holding `mu_`. `status_locked` weighs the month's spend against budget and top-up,
 * adds the last hosted report, and `gate` refuses calls on the budget part of that result.
 */
#include "receipt/budget.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "receipt/dates.hpp"
#include "receipt/ledger.hpp"
#include "store/file_store.hpp"
#include "store/stale_temporaries.hpp"

namespace receipt {

namespace {

using models::json::Value;

// Far above anything the settings can hold (200 short job ids and a few months of top-ups).
constexpr uint64_t kSettingsFileLimit = 1024 * 1024;

// These texts spell out the limits by hand, so a change to the range constants has to be made here
// as well.
constexpr std::string_view kBudgetRange = "Choose a monthly budget from $1 to $1,000.";
constexpr std::string_view kCapRange = "Choose a job cap from 5\u00a2 to $100.";
constexpr std::string_view kTopUpRange = "Choose a top-up from $1 to $200.";
constexpr std::string_view kTopUpNoBudget = "Set a monthly budget before adding a top-up.";
constexpr std::string_view kTopUpFull = "This month already has the largest top-up.";
constexpr std::string_view kSaveFailed = "Could not save Receipt settings.";

bool budget_in_range(uint32_t cents) {
  return cents >= kMinBudgetCents && cents <= kMaxBudgetCents;
}
bool cap_in_range(uint32_t cents) {
  return cents >= kMinCapCents && cents <= kMaxCapCents;
}

// The remainder is padded to two digits: 1205 cents gives "$12.05". The largest 32-bit amount
// needs 12 characters, well within the buffer.
std::string dollars(uint32_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "$%u.%02u", cents / 100, cents % 100);
  return buf;
}

// Added in 64 bits, where two 32-bit values cannot wrap, then held at the 32-bit maximum.
uint32_t saturating_add32(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

Value to_json(const Settings& settings) {
  return models::json::write(settings);
}

std::string settings_file_text(const Settings& settings) {
  // Invalid UTF-8 in a string is written as the replacement character; the default handler would
  // throw in the middle of a save.
  return to_json(settings).dump(2, ' ', false, Value::error_handler_t::replace);
}

// None stands both for text that is not JSON and for JSON that does not fit `Settings`. Ranges are
// left to `within_limits`.
std::optional<Settings> parse_settings(std::string_view text) {
  auto v = models::json::parse(text);
  if (!v) return std::nullopt;
  auto s = models::json::read<Settings>(*v);
  if (!s) return std::nullopt;
  return std::move(*s);
}

// An unset budget or cap passes. The caps of single jobs and the top-ups are not looked at here.
bool within_limits(const Settings& s) {
  if (s.monthly_budget_cents && !budget_in_range(*s.monthly_budget_cents)) return false;
  if (s.job_cap_cents && !cap_in_range(*s.job_cap_cents)) return false;
  return true;
}

Value to_json(const Hosted& hosted) {
  return models::json::write(hosted);
}

Value to_json(const Status& s) {
  return models::json::write(s);
}

void Ledger::load_settings_locked() {
  const auto path = *folder_ / kSettingsFile;
  // Copies left by saves that were cut short: the settings and the month summary are the only
  // files of this folder written through a temporary, and none of their saves is under way while
  // the ledger attaches (a summary is saved only once it is attached).
  store::remove_stale_temporaries(*folder_);
  settings_ = Settings{};
  settings_damaged_ = false;
  // Read through a link the user put there; a link that leads nowhere is a file that could not
  // be used, like one that loops, so that the save that replaces it keeps it aside.
  auto bytes = store::read_linked_bounded(path, kSettingsFileLimit);
  // Two layers: a failed read leaves `bytes` without a value and ends as damaged below, while a
  // successful read holding nothing means there is no file, and the defaults stand.
  if (bytes && !*bytes) return;  // no file yet
  std::optional<Settings> parsed;
  if (bytes) parsed = parse_settings(**bytes);
  if (parsed && within_limits(*parsed)) {
    settings_ = std::move(*parsed);
  } else {
    // The defaults set above stay in force. One value out of range is enough to set aside
    // everything the file held.
    settings_damaged_ = true;
  }
}

// The caller holds `mu_`. `settings_` changes only after the checks and the write, so a refused or
// failed save leaves the old settings in force. With no folder the change lives in memory alone.
models::Result<Settings> Ledger::save_settings_locked(Settings next) {
  if (next.monthly_budget_cents && !budget_in_range(*next.monthly_budget_cents))
    return std::unexpected(models::AppError::bad_request(kBudgetRange));
  if (next.job_cap_cents && !cap_in_range(*next.job_cap_cents))
    return std::unexpected(models::AppError::bad_request(kCapRange));
  if (folder_) {
    const auto path = *folder_ / kSettingsFile;
    // The file that could not be used at start-up is kept beside the new one, never overwritten.
    if (settings_damaged_) {
      // This has to come before the write, which would otherwise replace the damaged file.
      // Clearing the flag keeps later saves from moving the good file aside.
      store::move_aside(path);
      settings_damaged_ = false;
    }
    auto written = store::write_atomic(path, settings_file_text(next));
    // Once the new file has replaced the old one only the folder sync failed: the file holds
    // the new settings, so they are the ones in force.
    if (!written && !written.error().renamed)
      return std::unexpected(models::AppError::storage(kSaveFailed));
  }
  settings_ = std::move(next);
  return settings_;
}

Settings Ledger::settings() {
  std::lock_guard lock(mu_);
  return settings_;
}

models::Result<Settings> Ledger::update_settings(std::optional<uint32_t> monthly_budget_cents,
                                                 std::optional<uint32_t> job_cap_cents,
                                                 bool pause_at_budget) {
  std::lock_guard lock(mu_);
  // Starting from a copy carries the job caps and top-ups over unchanged.
  Settings next = settings_;
  next.monthly_budget_cents = monthly_budget_cents;
  next.job_cap_cents = job_cap_cents;
  next.pause_at_budget = pause_at_budget;
  return save_settings_locked(std::move(next));
}

models::Result<Settings> Ledger::set_job_cap(std::string_view job,
                                             std::optional<uint32_t> cap_cents) {
  if (cap_cents && !cap_in_range(*cap_cents))
    return std::unexpected(models::AppError::bad_request(kCapRange));
  std::lock_guard lock(mu_);
  Settings next = settings_;
  const std::string id(job);
  // Zero records "no cap for this job", which is not the same as having no entry: without one,
  // `job_cap` falls back to the general cap.
  next.job_caps[id] = cap_cents.value_or(0);
  // Over the limit the smallest other job id makes room: the cap the user just set always holds.
  while (next.job_caps.size() > kMaxJobCaps) {
    auto victim = next.job_caps.begin();
    // With a limit of at least one there are two or more entries here, so stepping past the job's
    // own entry still lands on another.
    if (victim->first == id) ++victim;
    next.job_caps.erase(victim);
  }
  return save_settings_locked(std::move(next));
}

models::Result<Settings> Ledger::top_up(uint32_t cents, uint64_t now) {
  if (cents < kMinTopUpCents || cents > kMaxTopUpCents)
    return std::unexpected(models::AppError::bad_request(kTopUpRange));
  std::lock_guard lock(mu_);
  if (!settings_.monthly_budget_cents)
    return std::unexpected(models::AppError::bad_request(kTopUpNoBudget));
  const std::string month = month_of(now);
  Settings next = settings_;
  auto existing = next.top_ups.find(month);
  // A top-up that would pass the limit is refused whole, not cut to fit: with a $200 limit, $150
  // already added and $60 more makes $210 and changes nothing.
  const uint32_t total =
      saturating_add32(existing == next.top_ups.end() ? 0 : existing->second, cents);
  if (total > kMaxTopUpCents) return std::unexpected(models::AppError::bad_request(kTopUpFull));
  next.top_ups[month] = total;
  // Drops the months before this one, which relies on month keys sorting in time order.
  next.top_ups.erase(next.top_ups.begin(), next.top_ups.lower_bound(month));
  return save_settings_locked(std::move(next));
}

// With a general cap of 500, a job without an entry gets 500, an entry of 1200 gives 1200, and an
// entry of 0 gives no cap at all.
std::optional<uint32_t> Ledger::job_cap(std::string_view job) {
  std::lock_guard lock(mu_);
  auto it = settings_.job_caps.find(std::string(job));
  if (it == settings_.job_caps.end()) return settings_.job_cap_cents;
  if (it->second == 0) return std::nullopt;
  return it->second;
}

// Looks only at the month held in memory; a job not found there gets an empty usage.
JobUsage Ledger::job_spend(std::string_view job, std::optional<uint64_t> since) {
  std::lock_guard lock(mu_);
  JobUsage usage;
  auto it = month_.jobs.find(std::string(job));
  if (it == month_.jobs.end()) return usage;
  const JobSpend& spend = it->second;
  usage.cents = spend.cents;
  usage.tokens = spend.tokens;
  usage.steps = spend.steps;
  if (!since) {
    usage.window_cents = spend.cents;
  } else {
    double sum = 0;
    // The start of the window is included: with 1.5 cents at time 100 and 2.25 at 200, `since` 200
    // gives 2.25.
    for (const auto& [at, cents] : spend.history)
      if (at >= *since) sum += cents;
    usage.window_cents = round4(sum);
  }
  return usage;
}

// Each report replaces the last one; `at` later decides whether it is still fresh.
void Ledger::report_hosted(uint8_t percent, bool paused, uint64_t at) {
  std::lock_guard lock(mu_);
  hosted_ = Hosted{at, std::min<uint8_t>(percent, 100), paused};
}

Status Ledger::status(uint64_t now) {
  std::lock_guard lock(mu_);
  return status_locked(now);
}

Status Ledger::status_locked(uint64_t now) const {
  Status s;
  s.month = month_of(now);
  s.resets_on = next_month(s.month);
  // The month in memory may not be the month of `now`. Its spend is then left out, so a new month
  // does not start with the old one's costs.
  if (month_.month == s.month) {
    s.spent_cents = month_.totals.cents;
    s.calls = month_.totals.calls;
  }
  if (auto it = settings_.top_ups.find(s.month); it != settings_.top_ups.end())
    s.top_up_cents = it->second;

  std::optional<double> budget_share;
  if (settings_.monthly_budget_cents) {
    s.budget_cents = settings_.monthly_budget_cents;
    s.allowance_cents = saturating_add32(*settings_.monthly_budget_cents, s.top_up_cents);
    // A budget of 2000 with a top-up of 500 and 1500 spent gives 60 percent. The floor of 1 keeps
    // the division from having a zero below.
    budget_share =
        s.spent_cents / static_cast<double>(std::max<uint32_t>(*s.allowance_cents, 1)) * 100.0;
  }
  std::optional<Hosted> fresh;
  // A report stamped later than `now` counts as age 0; the plain unsigned subtraction would wrap
  // to a huge age and drop it.
  if (hosted_ && (now > hosted_->at ? now - hosted_->at : 0) <= kHostedFreshMs) fresh = hosted_;

  std::optional<double> share;
  // The tighter limit counts: 60 percent of the budget and 85 percent hosted give 85.
  if (budget_share && fresh) {
    share = std::max(*budget_share, static_cast<double>(fresh->percent));
  } else if (budget_share) {
    share = budget_share;
  } else if (fresh) {
    share = static_cast<double>(fresh->percent);
  }

  // Uses the budget share alone, so a hosted report of 100 percent does not set it. `gate` relies
  // on that difference.
  s.budget_paused = budget_share && settings_.pause_at_budget && *budget_share >= 100.0;
  s.paused = s.budget_paused || (fresh && fresh->paused);
  // Only the shown figure is rounded; the levels below use the raw share. At 89.96 the status
  // shows 90.0 while the level is still lean.
  if (share) s.percent = std::round(std::clamp(*share, 0.0, 999.0) * 10.0) / 10.0;
  if (s.paused) {
    s.level = Level::paused;
  } else if (share && *share >= 90.0) {
    s.level = Level::tight;
  } else if (share && *share >= 70.0) {
    s.level = Level::lean;
  } else {
    s.level = Level::normal;
  }
  s.hosted = fresh;
  s.pause_at_budget = settings_.pause_at_budget;
  s.persistent = folder_.has_value();
  s.write_failed = write_failed_;
  return s;
}

// Transcription, connector calls and web reads pass without a look at the budget, unless voice
// triggered them. For the rest only a spent budget with pausing switched on refuses the call; a
// pause reported by the hosted side does not.
models::Status Ledger::gate(Trigger trigger, CallKind kind, uint64_t now) {
  const bool spares_budget =
      kind == CallKind::transcription || kind == CallKind::connector || kind == CallKind::web_read;
  if (spares_budget && trigger != Trigger::voice) return {};
  const Status s = status(now);
  if (!s.budget_paused) return {};
  // The budget is spent until the month turns: cloud AI is not to be had, not merely slowed.
  return std::unexpected(models::AppError(
      models::ErrorCode::unavailable,
      "Cloud AI is paused: this month's " + dollars(s.allowance_cents.value_or(0)) +
          " budget on this Mac is used up. It starts again on " + long_date(s.resets_on) +
          ". Dictation, ink and notes still work. To carry on now, add a one-time top-up "
          "in Settings \u203a Receipt.",
      402));
}

void Ledger::record_voice(const VoiceUsage& usage, std::string_view model) {
  std::string host;
  {
    // The lock covers only this copy and is released before the veil note is taken and the row
    // recorded.
    std::lock_guard lock(mu_);
    host = voice_host_;
  }
  const uint64_t now = models::now_ms();
  Row row;
  row.at = now;
  row.trigger = Trigger::voice;
  row.kind = usage.transcription ? CallKind::transcription : CallKind::voice_turn;
  row.host = std::move(host);
  row.via = usage.via;
  row.seconds = usage.seconds;
  row.tokens = usage.tokens;
  if (is_model_id(model)) row.model = std::string(model);
  row.ok = true;
  using outbound::Part;
  using outbound::PartKind;
  // One part for each kind of input that used tokens, so a turn without images lists no image
  // part.
  if (usage.tokens.text_input > 0)
    row.content.push_back(Part{PartKind::text, 1, 0, usage.tokens.text_input});
  if (usage.tokens.image_input > 0)
    row.content.push_back(Part{PartKind::image, 1, 0, usage.tokens.image_input});
  if (usage.tokens.audio_input > 0)
    row.content.push_back(Part{PartKind::audio, 1, 0, usage.tokens.audio_input});
  if (usage.tokens.image_input > 0) {
    // The note is asked for only when images were sent, and its count is used only while it is
    // recent. The age is held at 0 for a later stamp, as in `status_locked`.
    if (auto note = take_veil_note(); note && (now > note->at ? now - note->at : 0) <= kVeilNoteMs)
      row.veils = note->count;
  }
  // Pricing comes after tokens, seconds and model are filled in, and before the row is handed
  // over.
  row.apply_price(false);
  record(std::move(row));
}

}  // namespace receipt
