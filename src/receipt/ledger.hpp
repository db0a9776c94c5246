#pragma once
// The cost ledger: the current month's running totals, the month files on disk and the budget
// state, all behind one mutex that each operation holds for its whole run, file work included;
// only the month summary's file is written with the mutex released (see save_summary).
//
// A ledger starts in memory mode (rows kept in memory only) and becomes attached once it has its
// folder: then every row is appended as one line to "<folder>/YYYY-MM.jsonl". The runtime has one
// ledger, made by the start-up, which hands it to whatever meters or reads spending (the state,
// the model client); tests build their own `Ledger` on a folder of their own.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/app_error.hpp"
#include "receipt/budget.hpp"
#include "receipt/dates.hpp"
#include "receipt/row.hpp"

namespace receipt {

inline constexpr size_t kRecentRows = 300;
inline constexpr size_t kMaxJobs = 400;
inline constexpr size_t kJobHistory = 600;
inline constexpr size_t kMemoryRows = 5'000;
inline constexpr size_t kMonthFilesKept = 13;
inline constexpr uint64_t kMonthFileLimit = 64ull * 1024 * 1024;
inline constexpr std::string_view kSettingsFile = "settings.json";
// Where model calls go until one says otherwise: the provider's direct API.
inline constexpr std::string_view kDirectApiHost = "api.openai.com";

struct VeilNote {
  uint32_t count = 0;
  uint64_t at = 0;
};

// One job's spend in a month.
struct JobSpend {
  std::deque<std::pair<uint64_t, double>> history;  // (at, cents) of the newest rows, oldest first
  double cents = 0;
  Tokens tokens;
  uint32_t steps = 0;  // rows of kind "responses"

  bool operator==(const JobSpend&) const = default;
};

struct Month;

// Where the table entries that a month's last rows were tallied into are, for one caller that
// tallies many rows into one month: rows mostly repeat a trigger, a day, a host, a model or a job
// of a row shortly before, and an entry found here is not searched for in its table. The places
// point into the month's own tables, which tally only ever adds to (it drops a job only to add
// another, whose place it then keeps): they are good for that month for as long as nothing else
// changes its tables, and a caller that replaces or clears the month starts from new places.
class TallyPlaces {
 public:
  using Entry = std::pair<const std::string, Totals>;
  using JobEntry = std::pair<const std::string, JobSpend>;

  // A host or model entry with the length of its name, so that most names that differ are told
  // apart without reading either.
  struct Named {
    size_t size = 0;
    Entry* entry = nullptr;
  };
  // As many names of a table as a month mostly has; beyond that the oldest place is reused.
  static constexpr size_t kNames = 8;
  struct Names {
    std::array<Named, kNames> seen{};
    size_t next = 0;  // where the next name found is kept
  };

 private:
  friend struct Month;
  std::array<Totals*, kTriggerCount> triggers_{};
  Entry* day_ = nullptr;
  Names hosts_;
  Names models_;
  JobEntry* job_ = nullptr;
};

// One month's running state, built by applying rows in order.
struct Month {
  std::string month;
  std::deque<Row> recent;
  std::unordered_map<std::string, JobSpend> jobs;
  Totals totals;
  std::map<Trigger, Totals> by_trigger;
  std::map<std::string, Totals, std::less<>> by_day;
  std::map<std::string, Totals, std::less<>> by_host;
  std::map<std::string, Totals, std::less<>> by_model;

  static Month empty(std::string month);
  void apply(const Row& row);
  void apply(Row&& row);
  // The same, with the row's local day (day_of(row.at)) already known.
  void apply(Row&& row, std::string_view day);
  // All that apply does but keeping the row among the recent ones.
  void tally(const Row& row);
  void tally(const Row& row, std::string_view day);
  // The same, finding the entries of the rows tallied before through `places` (see TallyPlaces).
  void tally(const Row& row, std::string_view day, TallyPlaces& places);

  // Field for field; the jobs compare as a table, whatever order they are held in.
  bool operator==(const Month&) const = default;
};

// How much of a month file's end names it, with its size, in the month summary.
inline constexpr size_t kSummaryTail = 4096;

// A month file as it was read: its size and its last min(size, kSummaryTail) bytes.
struct MonthFileTail {
  uint64_t size = 0;
  std::string tail;

  bool operator==(const MonthFileTail&) const = default;
};

// All rows of a month file that read as rows, in file order (see the reading rules in ledger.cpp).
std::vector<Row> read_month_file(const std::filesystem::path& path);
// Applies those rows to `month` in file order, without holding the file or its rows. False when
// the file could not be read through (over the limit, not a regular file, a read error): `month`
// then holds part of it and is to be dropped, as a file that cannot be read has no rows.
// When the file was read through and `read` is given, it is set to the file as it was read.
bool apply_month_file(const std::filesystem::path& path, Month& month,
                      MonthFileTail* read = nullptr);

// How a rebuild shares out the reading of rows: `workers` threads parse blocks of whole lines of
// about `block` bytes while the calling thread reads the file and applies the rows in file order.
// A file of fewer than `from` bytes, or a plan of no workers, is read on the calling thread alone.
// Whatever the plan, the month and the tail come out the same.
struct ParsePlan {
  size_t workers = 0;
  size_t block = 0;
  uint64_t from = 0;
};
// The plan of apply_month_file: a few workers, for files of more than a few thousand rows.
ParsePlan default_parse_plan();
bool apply_month_file(const std::filesystem::path& path, Month& month, MonthFileTail* read,
                      const ParsePlan& plan);
// Splits month-file bytes into rows the same way.
std::vector<Row> parse_month_text(std::string_view text);
// Exactly "YYYY-MM.jsonl" with a month from 01 to 12.
bool is_month_file_name(std::string_view name);

// What attach reads of a receipt folder for a month: its summary or else the rebuild of its file.
struct MonthRead {
  std::string month;
  Month value;
  MonthFileTail file;  // the month file as the summary names it or as it was read
  bool whole = false;  // the summary loaded or the file read through
  bool from_summary = false;
};
// Reads only: creates, removes and writes nothing.
MonthRead read_month(const std::filesystem::path& folder, std::string month);

class Ledger {
 public:
  // Memory mode, an empty month of `now`, default settings.
  explicit Ledger(uint64_t now);
  static Ledger memory();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;
  ~Ledger();

  // Attaches to the receipt folder; failures only set write_failed and keep memory mode. The
  // month comes from the folder's month summary when that names the month file as it is, else it
  // is rebuilt from the file; a rebuild writes no summary (see save_summary).
  void attach(const std::filesystem::path& folder, uint64_t now);
  // The same, taking the month from `ahead`, read before, when it is of the month of `now` and
  // the month file is still of the size and last bytes it was read with; else read as above.
  void attach(const std::filesystem::path& folder, uint64_t now, std::optional<MonthRead> ahead);
  // Writes the folder's month summary of the current month, naming the month file by the size and
  // last bytes the ledger knows it to have, unless the summary there names it so already. Nothing
  // is written while the month held is not known to be the file's (a row that could not be
  // written, a file that was not as the ledger left it). A row appended after the summary was
  // made leaves it naming the file as it was then: stale, never wrong. True when the folder's
  // summary names the current month file afterwards.
  bool save_summary();
  // A row passed as an rvalue is moved from.
  void record(Row&& row);
  void record(const Row& row);
  std::vector<Row> rows(std::string_view month);
  std::vector<std::string> months();
  models::Status forget(uint64_t now);
  // A copy of the current month without its jobs.
  Month current_month();

  Settings settings();
  models::Result<Settings> update_settings(std::optional<uint32_t> monthly_budget_cents,
                                           std::optional<uint32_t> job_cap_cents,
                                           bool pause_at_budget);
  models::Result<Settings> set_job_cap(std::string_view job, std::optional<uint32_t> cap_cents);
  models::Result<Settings> top_up(uint32_t cents, uint64_t now);
  std::optional<uint32_t> job_cap(std::string_view job);
  JobUsage job_spend(std::string_view job, std::optional<uint64_t> since);
  void report_hosted(uint8_t percent, bool paused, uint64_t at);
  void record_voice(const VoiceUsage& usage, std::string_view model);
  Status status(uint64_t now);
  // Nothing, or the 402 error when the month's budget is used up and calls pause at the budget.
  models::Status gate(Trigger trigger, CallKind kind, uint64_t now);

  // The veil note: set when screenshots were veiled, used up by the next image-bearing row.
  void note_veils(uint64_t count, uint64_t now);
  std::optional<VeilNote> take_veil_note();

 private:
  // The month file rows are appended to, held open from one row to the next; it is opened again
  // for a row of another month and after a failed write.
  struct MonthFile {
    int fd = -1;
    std::string month;
    bool line_ended = true;  // the file is empty or ends with a line feed
  };

  // The size of the current month's file as the rows of `month_` made it: known while every row
  // of the month went to the file whole and the file was of that size whenever it was opened.
  struct Written {
    std::string month;
    bool known = false;
    uint64_t size = 0;
  };

  // The newest rows of the current month, up to kRecentRows of them, held in slots that are
  // reused in turn: a row recorded takes the place of the oldest, where a queue would allocate a
  // node for it and free the oldest one's.
  class RecentRows {
   public:
    void push(Row&& row);
    void clear();
    // The rows, oldest first.
    std::deque<Row> copy() const;
    // Moves the rows out, oldest first, leaving none.
    std::deque<Row> take();
    // Replaces the rows with the newest kRecentRows of `rows` (oldest first).
    void assign(std::deque<Row>&& rows);

   private:
    std::vector<Row> slots_;
    size_t oldest_ = 0;  // the slot of the oldest row once every slot is in use
  };

  // Makes `month` the current month, its recent rows kept in recent_ (month_.recent stays empty).
  void set_month_locked(Month month);
  void store_locked(Row row, std::string_view month);
  void append_locked(const Row& row, std::string_view month);
  void close_file_locked();
  Status status_locked(uint64_t now) const;
  models::Result<Settings> save_settings_locked(Settings next);
  void load_settings_locked();

  std::mutex mu_;
  std::optional<VeilNote> veil_note_;
  // The current month; its recent rows are in recent_, and what the rows recorded were tallied
  // into is found again through places_.
  Month month_;
  RecentRows recent_;
  TallyPlaces places_;
  std::vector<Row> memory_rows_;
  std::string voice_host_{kDirectApiHost};
  std::optional<std::filesystem::path> folder_;
  Settings settings_;
  std::optional<Hosted> hosted_;
  bool write_failed_ = false;
  MonthFile file_;
  std::string line_;  // the line being appended; its buffer is kept from one row to the next
  LocalDays days_;    // the local day of the rows recorded, most of which share one
  Written written_;
  // The size of the current month file that the folder's summary names, when it names that file.
  std::optional<uint64_t> summarised_;
  // Held by a summary save from its encoding to its rename, and by forget: saves land in order,
  // and none lands after a forget that would outlive the files it names.
  std::mutex save_mu_;
  // A settings file (or a link in its place) was there but could not be used; it is moved aside
  // before the next save.
  bool settings_damaged_ = false;
};

// Attaches the runtime's ledger to "<data_dir>/receipt" at the current time. Start-up goes on
// whatever happens: a failure leaves the ledger in memory mode and shows in the status. A month
// rebuilt from its file is not summarised here, off the way to the ready line: finish does it.
void open(Ledger& ledger, const std::filesystem::path& data_dir);

// The month of "<data_dir>/receipt", read on a thread of its own while the start-up goes on; it
// only reads, so that a start-up that stops before open leaves the folder as it found it. No
// future (not `valid`) when there is no month file to read.
std::future<MonthRead> read_ahead(const std::filesystem::path& data_dir);
// open, with the month read ahead (as Ledger::attach takes it).
void open(Ledger& ledger, const std::filesystem::path& data_dir, std::future<MonthRead> ahead);

// For a process that ends cleanly, once nothing records any more: summarises the month as it is
// now, so that the next start-up loads it rather than rebuilding it from the file.
void finish(Ledger& ledger);

}  // namespace receipt
