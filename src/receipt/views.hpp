#pragma once
// What each /receipt route does with the ledger, as plain functions over a ledger and the current
// time, so the route table only reads requests and writes answers. Every view is an assembled
// JSON object (keys in byte order).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "receipt/estimates.hpp"
#include "receipt/ledger.hpp"
#include "receipt/requests.hpp"
#include "records/task.hpp"

namespace receipt::api {

inline constexpr size_t kDayRows = 1'000;
inline constexpr size_t kExportRows = 40'000;
inline constexpr size_t kVoiceUsageBytes = 4'096;
inline constexpr double kVoiceSecondsLimit = 3'600;
inline constexpr size_t kMaxJobIdBytes = 100;
// The model a transcription reported by the desktop app is recorded under.
inline constexpr std::string_view kTranscriptionModel = "gpt-transcribe";

inline constexpr std::string_view kChooseMonth = "Choose a month as YYYY-MM.";
inline constexpr std::string_view kChooseDay = "Choose a day as YYYY-MM-DD.";
inline constexpr std::string_view kBadVoiceUsage = "Voice usage must be a small object of counts.";
inline constexpr std::string_view kBadVoiceMode = "Unknown voice input mode.";
inline constexpr std::string_view kBadAllowance = "The allowance percentage must be 0 to 100.";
inline constexpr std::string_view kBadJobId = "Invalid job id.";

// 1 to 100 bytes, each an ASCII letter, digit, "_" or "-".
bool is_job_id(std::string_view id);

// The ledger's settings with the bounds the desktop app's controls show.
models::json::Sorted settings_value(const Settings& settings);

// The status with the estimates and where the month's limit comes from ("tarvik", "budget",
// "none").
models::json::Sorted status_view(const Status& status, const Estimates& estimates);

models::Result<models::json::Sorted> month_view(Ledger& ledger, const MonthQuery& query);
models::Result<models::json::Sorted> day_view(Ledger& ledger, const DayQuery& query);
models::json::Sorted export_document(Ledger& ledger, uint64_t now);

// Records the reported usage unless it carries nothing to price; the answer says which.
models::Result<models::json::Sorted> record_voice(Ledger& ledger, const VoiceUsage& report,
                                                  std::string_view realtime_model);

models::Result<models::json::Sorted> report_allowance(Ledger& ledger, const Allowance& report,
                                                      uint64_t now);

// The job's spend, cap and next-part estimate; `task` is the registry's copy of the task, if it
// holds one. The id must already have passed `is_job_id`.
models::json::Sorted job_view(Ledger& ledger, std::string_view id,
                              const std::optional<models::AgentTask>& task,
                              const Estimates& estimates, uint64_t now);

models::Result<models::json::Sorted> set_job_cap(Ledger& ledger, std::string_view id,
                                                 const JobCap& cap);

// Every row of the price table, in table order, with the price note.
models::json::Sorted prices_view();

}  // namespace receipt::api
