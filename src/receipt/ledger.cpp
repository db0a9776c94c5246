#include "receipt/ledger.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "models/text.hpp"
#include "receipt/dates.hpp"
#include "receipt/row_reader.hpp"
#include "store/file_store.hpp"
#include "store/write_all.hpp"

namespace receipt {

namespace {

// The entry names of a folder, or none when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return std::nullopt;
      return names;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

// Month strings of the month files in a folder, ascending; none when it cannot be listed.
std::optional<std::vector<std::string>> list_months(const std::filesystem::path& folder) {
  auto names = list_names(folder);
  if (!names) return std::nullopt;
  std::vector<std::string> months;
  for (const auto& name : *names)
    if (is_month_file_name(name)) months.push_back(name.substr(0, 7));
  std::sort(months.begin(), months.end());
  return months;
}

std::filesystem::path month_path(const std::filesystem::path& folder, std::string_view month) {
  std::string name(month);
  name += ".jsonl";
  return folder / name;
}

// Whether the file's last byte ends a line. A file whose last write was cut short (a failed
// append, or a process that died in the middle of one) ends without a line feed.
bool ends_with_line_feed(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_size == 0) return true;
  char last = 0;
  while (true) {
    const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && last == '\n';
  }
}

bool keeps_voice_host(CallKind kind) {
  return kind == CallKind::responses || kind == CallKind::transcription ||
         kind == CallKind::voice_session;
}

}  // namespace

bool is_month_file_name(std::string_view name) {
  return name.size() == 13 && name.ends_with(".jsonl") && valid_month(name.substr(0, 7));
}

std::vector<Row> parse_month_text(std::string_view text) {
  std::vector<Row> rows;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A line that is not UTF-8 (the parser refuses it) is as unreadable as one that does not
    // parse: skip it and keep reading, so one damaged line never hides the rows after it from
    // the month's totals.
    if (auto row = parse_row_line(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

std::vector<Row> read_month_file(const std::filesystem::path& path) {
  auto bytes = store::read_bounded(path, kMonthFileLimit);
  if (!bytes || !*bytes) return {};
  return parse_month_text(**bytes);
}

Month Month::empty(std::string month) {
  Month m;
  m.month = std::move(month);
  return m;
}

void Month::apply(const Row& row) {
  totals.add(row);
  by_trigger[row.trigger].add(row);
  by_day[day_of(row.at)].add(row);
  by_host[row.host].add(row);
  if (row.model) by_model[*row.model].add(row);
  if (row.job) {
    auto it = jobs.find(*row.job);
    if (it == jobs.end()) {
      if (jobs.size() >= kMaxJobs) {
        auto newest = [](const JobSpend& s) {
          return s.history.empty() ? 0 : s.history.back().first;
        };
        auto oldest = std::min_element(jobs.begin(), jobs.end(), [&](const auto& a, const auto& b) {
          return newest(a.second) < newest(b.second);
        });
        jobs.erase(oldest);
      }
      it = jobs.emplace(*row.job, JobSpend{}).first;
    }
    JobSpend& spend = it->second;
    spend.cents = round4(spend.cents + row.cents);
    if (row.kind == CallKind::responses && spend.steps < UINT32_MAX) ++spend.steps;
    spend.tokens.add(row.tokens);
    spend.history.emplace_back(row.at, row.cents);
    while (spend.history.size() > kJobHistory) spend.history.pop_front();
  }
  recent.push_back(row);
  while (recent.size() > kRecentRows) recent.pop_front();
}

Ledger::Ledger(uint64_t now) : month_(Month::empty(month_of(now))) {}

Ledger Ledger::memory() {
  return Ledger(models::now_ms());
}

void Ledger::attach(const std::filesystem::path& folder, uint64_t now) {
  std::lock_guard lock(mu_);
  if (folder_) return;  // attached is final
  if (store::ensure_private_dir(folder) != 0) {
    write_failed_ = true;
    return;
  }
  const std::string month = month_of(now);

  if (auto months = list_months(folder)) {
    size_t excess = months->size() > kMonthFilesKept ? months->size() - kMonthFilesKept : 0;
    for (size_t i = 0; i < excess; ++i) ::unlink(month_path(folder, (*months)[i]).c_str());
  }

  Month fresh = Month::empty(month);
  for (const Row& row : read_month_file(month_path(folder, month))) fresh.apply(row);

  std::vector<Row> taken = std::move(memory_rows_);
  memory_rows_.clear();
  folder_ = folder;
  for (const Row& row : taken) fresh.apply(row);
  month_ = std::move(fresh);
  for (const Row& row : taken) append_locked(row);

  load_settings_locked();
}

void Ledger::record(Row row) {
  std::lock_guard lock(mu_);
  const std::string m = month_of(row.at);
  if (m < month_.month) {
    store_locked(std::move(row));
    return;
  }
  if (m > month_.month) {
    month_ = Month::empty(m);
    memory_rows_.clear();
  }
  if (keeps_voice_host(row.kind)) voice_host_ = row.host;
  month_.apply(row);
  store_locked(std::move(row));
}

void Ledger::store_locked(Row row) {
  if (!folder_) {
    if (memory_rows_.size() < kMemoryRows) memory_rows_.push_back(std::move(row));
    return;
  }
  append_locked(row);
}

void Ledger::append_locked(const Row& row) {
  auto line = row_line(row);
  if (!line) return;
  const auto path = month_path(*folder_, month_of(row.at));
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    write_failed_ = true;
    return;
  }
  // Opened for reading too, to look at the last byte: never join this row to a torn line left
  // by an earlier write, start it on a fresh line (a blank line in between is skipped).
  if (!ends_with_line_feed(fd)) line->insert(line->begin(), '\n');
  int err = store::write_all(fd, *line);
  if (::close(fd) != 0 && err == 0) err = errno;
  write_failed_ = err != 0;
}

std::vector<Row> Ledger::rows(std::string_view month) {
  std::lock_guard lock(mu_);
  if (folder_) {
    if (!valid_month(month)) return {};
    return read_month_file(month_path(*folder_, month));
  }
  if (month == month_.month) return memory_rows_;
  return {};
}

std::vector<std::string> Ledger::months() {
  std::lock_guard lock(mu_);
  if (folder_) {
    auto months = list_months(*folder_);
    if (!months) return {};
    std::reverse(months->begin(), months->end());
    return std::move(*months);
  }
  if (memory_rows_.empty()) return {};
  return {month_.month};
}

models::Status Ledger::forget(uint64_t now) {
  std::lock_guard lock(mu_);
  if (folder_) {
    const auto failure = models::AppError::unavailable("Could not clear the Receipt.");
    auto names = list_names(*folder_);
    if (!names) return std::unexpected(failure);
    for (const auto& name : *names) {
      if (!name.ends_with(".jsonl") || !models::text::is_valid_utf8(name)) continue;
      if (::unlink((*folder_ / name).c_str()) != 0) return std::unexpected(failure);
    }
  }
  memory_rows_.clear();
  month_ = Month::empty(month_of(now));
  write_failed_ = false;
  return {};
}

Month Ledger::current_month() {
  std::lock_guard lock(mu_);
  Month copy;
  copy.month = month_.month;
  copy.recent = month_.recent;
  copy.totals = month_.totals;
  copy.by_trigger = month_.by_trigger;
  copy.by_day = month_.by_day;
  copy.by_host = month_.by_host;
  copy.by_model = month_.by_model;
  return copy;
}

void Ledger::note_veils(uint64_t count, uint64_t now) {
  std::lock_guard lock(mu_);
  veil_note_ = VeilNote{static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)), now};
}

std::optional<VeilNote> Ledger::take_veil_note() {
  std::lock_guard lock(mu_);
  return std::exchange(veil_note_, std::nullopt);
}

Ledger& LedgerHandle::operator*() const {
  // Never destroyed: a call dropped while the process exits still finds its ledger.
  static Ledger* const instance = new Ledger(models::now_ms());
  return *instance;
}

void open(const std::filesystem::path& data_dir) {
  LEDGER->attach(data_dir / "receipt", models::now_ms());
}

}  // namespace receipt
