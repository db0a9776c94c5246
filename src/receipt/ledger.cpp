#include "receipt/ledger.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "models/text.hpp"
#include "receipt/dates.hpp"
#include "receipt/month_summary.hpp"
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

// An open file's size, and whether its last byte ends a line. A file whose last write was cut
// short (a failed append, or a process that died in the middle of one) ends without a line feed.
struct FileEnd {
  bool line_ended = false;
  std::optional<uint64_t> size;  // none when it could not be found
};

FileEnd file_end(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  if (st.st_size == 0) return {true, 0};
  const auto size = static_cast<uint64_t>(st.st_size);
  char last = 0;
  while (true) {
    const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
    if (n < 0 && errno == EINTR) continue;
    return {n == 1 && last == '\n', size};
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

namespace {

// The reading rules of a month file. Its bytes are lines, each ended by a line feed or by the end
// of the file, a carriage return before the line feed dropped. A line that does not read as a
// row (see parse_row_line) is skipped and reading goes on: one damaged line, or one that is not
// UTF-8, never hides the rows after it from the month's totals. A file over the limit, or one
// that is not a regular file or cannot be read through, has no rows at all.

void take_line(std::string_view line, Row& into, auto& take) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (read_row_line(line, into)) take(into);
}

// Hands each line of the text to `take_line`, in order.
template <class F>
void split_lines(std::string_view text, F&& each) {
  while (!text.empty()) {
    const void* hit = std::memchr(text.data(), '\n', text.size());
    if (hit == nullptr) {
      each(text);
      return;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    each(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
}

// The last bytes of the first `size` bytes of an open file.
bool read_tail(int fd, uint64_t size, MonthFileTail& into) {
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, kSummaryTail));
  into.size = size;
  into.tail.resize(want);
  size_t got = 0;
  while (got < want) {
    const ssize_t n =
        ::pread(fd, into.tail.data() + got, want - got, static_cast<off_t>(size - want + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Reads a month file in blocks and hands each of its rows to `take(Row&)`, in file order. The
// rows are read into slots that `slot()` gives, so that a caller can reuse their buffers; only a
// line cut by the end of a block is kept from one block to the next. False when the file has no
// rows by the rules above though some may have been handed over already.
// When `read` is given and the file was read through, it is set to the size read and the bytes
// at the end of what was read, taken from the same open file.
// Opens a month file for reading as store::read_bounded opens: without waiting, so that a FIFO
// of that name cannot hold us, and anything but a regular file refused unread. The descriptor, or
// -1 with `absent` telling whether there is no such file; `size` is the size it had when opened.
int open_month_file(const std::filesystem::path& path, bool& absent, uint64_t& size) {
  absent = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    absent = errno == ENOENT;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (int flags = ::fcntl(fd, F_GETFL);
      flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

template <class Slot, class Take>
bool read_month_rows(int fd, Slot&& slot, Take&& take, MonthFileTail* read) {
  constexpr size_t kBlock = 64 * 1024;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  std::string cut;  // the start of a line that the block ended in
  uint64_t total = 0;
  auto each = [&](std::string_view line) { take_line(line, slot(), take); };
  bool whole = true;
  while (true) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(kBlock, kMonthFileLimit + 1 - total));
    const ssize_t n = ::read(fd, block.get(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      whole = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > kMonthFileLimit) {
      whole = false;
      break;
    }
    std::string_view bytes(block.get(), static_cast<size_t>(n));
    if (!cut.empty()) {
      const size_t end = bytes.find('\n');
      if (end == std::string_view::npos) {
        cut.append(bytes);
        continue;
      }
      cut.append(bytes.substr(0, end));
      each(cut);
      cut.clear();
      bytes.remove_prefix(end + 1);
    }
    const size_t last = bytes.rfind('\n');
    if (last == std::string_view::npos) {
      cut.assign(bytes);
      continue;
    }
    split_lines(bytes.substr(0, last + 1), each);
    cut.assign(bytes.substr(last + 1));
  }
  if (whole && read != nullptr) whole = read_tail(fd, total, *read);
  ::close(fd);
  if (!whole) return false;
  if (!cut.empty()) each(cut);
  return true;
}

template <class Slot, class Take>
bool read_month_rows(const std::filesystem::path& path, Slot&& slot, Take&& take,
                     MonthFileTail* read = nullptr) {
  bool absent = false;
  uint64_t size = 0;
  const int fd = open_month_file(path, absent, size);
  if (fd < 0) return absent;
  return read_month_rows(fd, slot, take, read);
}

// The rebuild with its parsing shared out (see ParsePlan). The file is cut into blocks of whole
// lines, each block parsed by a worker into rows, and the blocks applied in the order read; a
// block's rows are applied only once all before it were. A line longer than a block makes its
// block longer. A few blocks are in hand at a time, so the memory held does not grow with the file.
class SharedRebuild {
 public:
  SharedRebuild(const ParsePlan& plan, Month& month) : plan_(plan), month_(month) {
    blocks_.resize(plan.workers + 2);
    ring_.resize(kRecentRows);
    workers_.reserve(plan.workers);
    try {
      for (size_t i = 0; i < plan.workers; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than planned, or none: the blocks nobody takes are parsed here.
    }
  }
  SharedRebuild(const SharedRebuild&) = delete;
  SharedRebuild& operator=(const SharedRebuild&) = delete;
  ~SharedRebuild() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (auto& w : workers_) w.join();
  }

  // Reads the open file to its end, as read_month_rows does; closes it.
  bool run(int fd, MonthFileTail* read) {
    std::string carry;  // the start of a line that the bytes read so far ended in
    uint64_t total = 0;
    bool whole = true;
    bool end = false;
    while (!end) {
      if (read_ - applied_ == blocks_.size()) apply_next();
      Block& b = blocks_[read_ % blocks_.size()];
      b.text.swap(carry);
      carry.clear();
      // Reads until the block is of its size and holds a line feed, or the file ends.
      size_t last_feed = std::string::npos;
      while (true) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(plan_.block, kMonthFileLimit + 1 - total));
        const size_t had = b.text.size();
        ssize_t n = 0;
        b.text.resize_and_overwrite(had + want, [&](char* p, size_t) {
          n = ::read(fd, p + had, want);
          return had + static_cast<size_t>(std::max<ssize_t>(n, 0));
        });
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          whole = n == 0;
          end = true;
          break;
        }
        total += static_cast<uint64_t>(n);
        if (total > kMonthFileLimit) {
          whole = false;
          end = true;
          break;
        }
        if (const void* feed = ::memrchr(b.text.data() + had, '\n', static_cast<size_t>(n)))
          last_feed = static_cast<size_t>(static_cast<const char*>(feed) - b.text.data());
        if (b.text.size() < plan_.block || last_feed == std::string::npos) continue;
        carry.assign(b.text, last_feed + 1);
        b.text.resize(last_feed + 1);
        break;
      }
      if (!whole) break;
      // At the end of the file the block ends with the file: a last line without its line feed
      // is read as a line, as it is when read in one pass.
      if (!b.text.empty()) publish();
    }
    if (whole && read != nullptr) whole = read_tail(fd, total, *read);
    ::close(fd);
    if (!whole) return false;
    while (applied_ < read_) apply_next();
    return true;
  }

  // The rows applied last, oldest first, join the month's recent rows.
  void keep_recent() {
    const size_t n = std::min(kept_, kRecentRows);
    for (size_t i = kept_ - n; i < kept_; ++i)
      month_.recent.push_back(std::move(ring_[i % ring_.size()]));
    while (month_.recent.size() > kRecentRows) month_.recent.pop_front();
  }

 private:
  enum class State { free, filled, parsing, parsed };
  struct Block {
    std::string text;       // whole lines, the last one ended by a line feed or the file's end
    std::vector<Row> rows;  // the rows read from it, in order; their buffers are kept for reuse
    size_t count = 0;       // how many of `rows` the text gave
    State state = State::free;
  };

  void publish() {
    {
      std::lock_guard lock(mu_);
      blocks_[read_ % blocks_.size()].state = State::filled;
      ++read_;
    }
    work_cv_.notify_one();
  }

  void apply_next() {
    Block& b = blocks_[applied_ % blocks_.size()];
    if (workers_.empty()) {
      std::lock_guard lock(mu_);
      ++taken_;
      parse(b);
    } else {
      std::unique_lock lock(mu_);
      done_cv_.wait(lock, [&] { return b.state == State::parsed; });
    }
    // Only the newest rows are kept among the recent ones: of a block, at most that many of its
    // last rows. Their slots trade buffers with the ring's, so neither allocates.
    const size_t keep_from = b.count - std::min(b.count, kRecentRows);
    for (size_t i = 0; i < b.count; ++i) {
      Row& row = b.rows[i];
      month_.tally(row, days_.day(row.at), places_);
      if (i >= keep_from) std::swap(ring_[kept_++ % ring_.size()], row);
    }
    {
      std::lock_guard lock(mu_);
      b.state = State::free;
      ++applied_;
    }
  }

  void work() {
    while (true) {
      Block* b = nullptr;
      {
        std::unique_lock lock(mu_);
        work_cv_.wait(lock, [&] { return stop_ || taken_ < read_; });
        if (taken_ == read_) return;  // stopped, nothing left
        b = &blocks_[taken_ % blocks_.size()];
        b->state = State::parsing;
        ++taken_;
      }
      parse(*b);
      {
        std::lock_guard lock(mu_);
        b->state = State::parsed;
      }
      done_cv_.notify_one();
    }
  }

  static void parse(Block& b) {
    b.count = 0;
    auto take = [&](Row&) { ++b.count; };
    split_lines(b.text, [&](std::string_view line) {
      if (b.count == b.rows.size()) b.rows.emplace_back();
      take_line(line, b.rows[b.count], take);
    });
  }

  const ParsePlan plan_;
  Month& month_;
  LocalDays days_;
  TallyPlaces places_;
  std::vector<Block> blocks_;
  std::vector<Row> ring_;
  size_t kept_ = 0;     // rows put in the ring so far
  size_t read_ = 0;     // blocks handed to the workers
  size_t taken_ = 0;    // blocks a worker took
  size_t applied_ = 0;  // blocks applied
  bool stop_ = false;
  std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::vector<std::jthread> workers_;
};

}  // namespace

std::vector<Row> parse_month_text(std::string_view text) {
  std::vector<Row> rows;
  Row row;
  auto keep = [&](Row& r) { rows.push_back(std::move(r)); };
  split_lines(text, [&](std::string_view line) { take_line(line, row, keep); });
  return rows;
}

std::vector<Row> read_month_file(const std::filesystem::path& path) {
  std::vector<Row> rows;
  Row row;
  if (!read_month_rows(
          path, [&]() -> Row& { return row; }, [&](Row& r) { rows.push_back(std::move(r)); }))
    return {};
  return rows;
}

ParsePlan default_parse_plan() {
  // Three workers keep up with the applying thread; a file of under about 3,000 rows is read
  // faster than the threads start.
  const unsigned cores = std::thread::hardware_concurrency();
  return ParsePlan{.workers = cores >= 4   ? 3u
                              : cores >= 2 ? 1u
                                           : 0u,
                   .block = 128 * 1024,
                   .from = 1024 * 1024};
}

bool apply_month_file(const std::filesystem::path& path, Month& month, MonthFileTail* read) {
  return apply_month_file(path, month, read, default_parse_plan());
}

bool apply_month_file(const std::filesystem::path& path, Month& month, MonthFileTail* read,
                      const ParsePlan& plan) {
  bool absent = false;
  uint64_t size = 0;
  const int fd = open_month_file(path, absent, size);
  if (fd < 0) return absent;
  if (plan.workers > 0 && plan.block > 0 && size >= plan.from) {
    SharedRebuild rebuild(plan, month);
    const bool whole = rebuild.run(fd, read);
    if (whole) rebuild.keep_recent();
    return whole;
  }
  // Only the newest rows are kept among the recent ones, so the rows are read into a ring of
  // slots one larger than that: the slot being read into never holds one of the newest rows.
  std::vector<Row> ring(kRecentRows + 1);
  size_t taken = 0;
  LocalDays days;
  TallyPlaces places;
  const bool whole = read_month_rows(
      fd, [&]() -> Row& { return ring[taken % ring.size()]; },
      [&](Row& row) {
        month.tally(row, days.day(row.at), places);
        ++taken;
      },
      read);
  for (size_t i = taken - std::min(taken, kRecentRows); i < taken; ++i)
    month.recent.push_back(std::move(ring[i % ring.size()]));
  while (month.recent.size() > kRecentRows) month.recent.pop_front();
  return whole;
}

Month Month::empty(std::string month) {
  Month m;
  m.month = std::move(month);
  return m;
}

void Month::apply(const Row& row) {
  tally(row);
  recent.push_back(row);
  while (recent.size() > kRecentRows) recent.pop_front();
}

void Month::apply(Row&& row) {
  tally(row);
  recent.push_back(std::move(row));
  while (recent.size() > kRecentRows) recent.pop_front();
}

void Month::apply(Row&& row, std::string_view day) {
  tally(row, day);
  recent.push_back(std::move(row));
  while (recent.size() > kRecentRows) recent.pop_front();
}

namespace {

using TotalsTable = std::map<std::string, Totals, std::less<>>;

// The entry of `key` in a table, added when it has none yet.
TallyPlaces::Entry& entry(TotalsTable& table, std::string_view key) {
  auto it = table.lower_bound(key);
  if (it == table.end() || it->first != key) it = table.emplace_hint(it, key, Totals{});
  return *it;
}

// The totals of `key`, from a place kept in `names` when there is one; else found in the table
// and kept in place of the oldest.
Totals& named_entry(TotalsTable& table, TallyPlaces::Names& names, std::string_view key) {
  for (const TallyPlaces::Named& seen : names.seen)
    if (seen.size == key.size() && seen.entry != nullptr && seen.entry->first == key)
      return seen.entry->second;
  TallyPlaces::Entry& found = entry(table, key);
  names.seen[names.next] = {key.size(), &found};
  names.next = (names.next + 1) % names.seen.size();
  return found.second;
}

}  // namespace

void Month::tally(const Row& row) {
  tally(row, day_of(row.at));
}

void Month::tally(const Row& row, std::string_view day) {
  TallyPlaces places;
  tally(row, day, places);
}

void Month::tally(const Row& row, std::string_view day, TallyPlaces& places) {
  // The month's totals and those of the row's trigger, day, host and model.
  std::array<Totals*, 5> sums;
  size_t count = 0;
  sums[count++] = &totals;
  const auto trigger = static_cast<size_t>(row.trigger);
  if (trigger < places.triggers_.size()) {
    Totals*& place = places.triggers_[trigger];
    if (place == nullptr) place = &by_trigger[row.trigger];
    sums[count++] = place;
  } else {
    sums[count++] = &by_trigger[row.trigger];
  }
  if (places.day_ == nullptr || places.day_->first != day) places.day_ = &entry(by_day, day);
  sums[count++] = &places.day_->second;
  sums[count++] = &named_entry(by_host, places.hosts_, row.host);
  if (row.model) sums[count++] = &named_entry(by_model, places.models_, *row.model);
  const Addend added(row);
  add_to_each(std::span(sums.data(), count), added);
  if (row.job) {
    TallyPlaces::JobEntry* job = places.job_;
    if (job == nullptr || job->first != *row.job) {
      auto it = jobs.find(*row.job);
      if (it == jobs.end()) {
        if (jobs.size() >= kMaxJobs) {
          auto newest = [](const JobSpend& s) {
            return s.history.empty() ? 0 : s.history.back().first;
          };
          auto oldest = std::min_element(
              jobs.begin(), jobs.end(),
              [&](const auto& a, const auto& b) { return newest(a.second) < newest(b.second); });
          jobs.erase(oldest);
        }
        it = jobs.emplace(*row.job, JobSpend{}).first;
      }
      job = places.job_ = &*it;
    }
    JobSpend& spend = job->second;
    spend.cents = round4(spend.cents + row.cents);
    if (row.kind == CallKind::responses && spend.steps < UINT32_MAX) ++spend.steps;
    added.add_tokens(spend.tokens);
    spend.history.emplace_back(row.at, row.cents);
    while (spend.history.size() > kJobHistory) spend.history.pop_front();
  }
}

Ledger::Ledger(uint64_t now) : month_(Month::empty(month_of(now))) {}

Ledger Ledger::memory() {
  return Ledger(models::now_ms());
}

namespace {

std::optional<MonthRead> summarised_month(const std::filesystem::path& folder,
                                          const std::string& month) {
  auto summary = load_summary(folder, month);
  if (!summary) return std::nullopt;
  MonthRead got;
  got.month = month;
  got.value = std::move(summary->month);
  got.file = std::move(summary->file);
  got.whole = got.from_summary = true;
  return got;
}

MonthRead rebuilt_month(const std::filesystem::path& folder, std::string month) {
  MonthRead got;
  got.month = std::move(month);
  got.value = Month::empty(got.month);
  got.whole = apply_month_file(month_path(folder, got.month), got.value, &got.file);
  if (!got.whole) {
    got.value = Month::empty(got.month);
    got.file = {};
  }
  return got;
}

}  // namespace

MonthRead read_month(const std::filesystem::path& folder, std::string month) {
  if (auto got = summarised_month(folder, month)) return std::move(*got);
  return rebuilt_month(folder, std::move(month));
}

namespace {

bool read_current_tail(const std::filesystem::path& path, uint64_t size, MonthFileTail& into);

// Whether the month file is still of the size and last bytes it was read with. A month read from
// no file, or an empty one, is not taken for one: it is read again, which costs nothing.
bool still_as_read(const std::filesystem::path& folder, const MonthRead& read) {
  if (read.file.size == 0) return false;
  MonthFileTail now;
  return read_current_tail(month_path(folder, read.month), read.file.size, now) && now == read.file;
}

}  // namespace

void Ledger::attach(const std::filesystem::path& folder, uint64_t now) {
  attach(folder, now, std::nullopt);
}

void Ledger::attach(const std::filesystem::path& folder, uint64_t now,
                    std::optional<MonthRead> ahead) {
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

  // The month from its summary when that still names the month file; else rebuilt from the
  // file, which the summary saved later names. The month file's size is kept up to date from
  // here on, as rows are appended, for that summary.
  if (ahead && !(ahead->month == month && ahead->whole && still_as_read(folder, *ahead)))
    ahead.reset();
  MonthRead got = ahead ? std::move(*ahead) : read_month(folder, month);
  Month fresh = std::move(got.value);
  Written written{month, false, 0};
  std::optional<uint64_t> summarised;
  if (got.whole) {
    written = Written{month, true, got.file.size};
    if (got.from_summary) summarised = written.size;
  }

  std::vector<Row> taken = std::move(memory_rows_);
  memory_rows_.clear();
  folder_ = folder;
  for (const Row& row : taken) {
    // A row of another month counts in this month but goes to its own file: the month held is
    // then not the file's.
    if (month_of(row.at) != month) written.known = false;
    fresh.apply(row);
  }
  set_month_locked(std::move(fresh));
  written_ = std::move(written);
  summarised_ = summarised;
  for (const Row& row : taken) append_locked(row, month_of(row.at));

  load_settings_locked();
}

Ledger::~Ledger() {
  close_file_locked();
}

void Ledger::record(const Row& row) {
  record(Row(row));
}

void Ledger::record(Row&& row) {
  std::lock_guard lock(mu_);
  const std::string_view day = days_.day(row.at);
  const std::string_view m = day.substr(0, 7);
  if (m < month_.month) {
    store_locked(std::move(row), m);
    return;
  }
  if (m > month_.month) {
    set_month_locked(Month::empty(std::string(m)));
    memory_rows_.clear();
    // The new month starts with no rows: its file is known once it is opened and found empty.
    written_ = Written{std::string(m), true, 0};
    summarised_.reset();
    if (file_.month == m) close_file_locked();
  }
  if (keeps_voice_host(row.kind)) voice_host_ = row.host;
  month_.tally(row, day, places_);
  if (!folder_) {
    recent_.push(Row(row));
    store_locked(std::move(row), m);
    return;
  }
  append_locked(row, m);
  recent_.push(std::move(row));
}

void Ledger::set_month_locked(Month month) {
  recent_.assign(std::move(month.recent));
  month.recent.clear();
  month_ = std::move(month);
  places_ = TallyPlaces{};
}

void Ledger::RecentRows::push(Row&& row) {
  if (slots_.size() < kRecentRows) {
    slots_.push_back(std::move(row));
    return;
  }
  // The oldest row goes, its texts freed here, before the new one takes its slot: assigned over
  // it, the oldest row's texts would be handed to `row` to free.
  static_assert(std::is_nothrow_move_constructible_v<Row>);
  Row& slot = slots_[oldest_];
  std::destroy_at(&slot);
  std::construct_at(&slot, std::move(row));
  oldest_ = (oldest_ + 1) % slots_.size();
}

void Ledger::RecentRows::clear() {
  slots_.clear();
  oldest_ = 0;
}

std::deque<Row> Ledger::RecentRows::copy() const {
  const auto oldest = slots_.begin() + static_cast<ptrdiff_t>(oldest_);
  std::deque<Row> rows(oldest, slots_.end());
  rows.insert(rows.end(), slots_.begin(), oldest);
  return rows;
}

std::deque<Row> Ledger::RecentRows::take() {
  const auto oldest = slots_.begin() + static_cast<ptrdiff_t>(oldest_);
  std::deque<Row> rows(std::make_move_iterator(oldest), std::make_move_iterator(slots_.end()));
  rows.insert(rows.end(), std::make_move_iterator(slots_.begin()), std::make_move_iterator(oldest));
  clear();
  return rows;
}

void Ledger::RecentRows::assign(std::deque<Row>&& rows) {
  clear();
  const size_t skip = rows.size() - std::min(rows.size(), kRecentRows);
  slots_.reserve(kRecentRows);
  for (size_t i = skip; i < rows.size(); ++i) slots_.push_back(std::move(rows[i]));
}

void Ledger::store_locked(Row row, std::string_view month) {
  if (!folder_) {
    if (memory_rows_.size() < kMemoryRows) memory_rows_.push_back(std::move(row));
    return;
  }
  append_locked(row, month);
}

void Ledger::append_locked(const Row& row, std::string_view month) {
  const bool current = month == written_.month;
  line_.clear();
  if (!append_row_line(line_, row)) {
    if (current) written_.known = false;
    return;
  }
  if (file_.fd < 0 || file_.month != month) {
    close_file_locked();
    const auto path = month_path(*folder_, month);
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      write_failed_ = true;
      if (current) written_.known = false;
      return;
    }
    // Opened for reading too, to look at the last byte once: never join a row to a torn line
    // left by an earlier write, start it on a fresh line (a blank line in between is skipped).
    // From then on the rows written here are the file's last bytes.
    const FileEnd end = file_end(fd);
    file_ = MonthFile{fd, std::string(month), end.line_ended};
    // A current month file of another size than the ledger left it holds rows it does not.
    if (current && end.size != written_.size) written_.known = false;
  }
  if (!file_.line_ended) line_.insert(line_.begin(), '\n');
  const int err = store::write_all(file_.fd, line_);
  write_failed_ = err != 0;
  if (current) {
    if (err != 0) {
      written_.known = false;
    } else {
      written_.size += line_.size();
    }
  }
  // What a failed write left at the end is not known: the next row opens the file again and
  // looks.
  if (err != 0) close_file_locked();
  file_.line_ended = true;
}

namespace {

// The last bytes of the month file at `path` when it is a regular file of `size` bytes.
bool read_current_tail(const std::filesystem::path& path, uint64_t size, MonthFileTail& into) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<uint64_t>(st.st_size) == size && read_tail(fd, size, into);
  ::close(fd);
  return same;
}

}  // namespace

bool Ledger::save_summary() {
  std::lock_guard saving(save_mu_);
  std::filesystem::path folder;
  std::string month;
  uint64_t size = 0;
  std::optional<std::string> bytes;
  {
    std::lock_guard lock(mu_);
    if (!folder_ || !written_.known || written_.month != month_.month) return false;
    if (summarised_ == written_.size) return true;
    // No month file, or an empty one: there is nothing to summarise.
    if (written_.size == 0) return false;
    // The tail is read back once here rather than kept as rows are appended, which keeps the
    // append to its write; the file is read only while it has the size the ledger left it with.
    MonthFileTail file;
    if (!read_current_tail(month_path(*folder_, written_.month), written_.size, file)) {
      written_.known = false;
      return false;
    }
    // The summary holds the recent rows with the month: they are lent to it for the encoding,
    // and given back whatever happens there.
    struct Lent {
      RecentRows& recent;
      std::deque<Row>& rows;
      ~Lent() {
        recent.assign(std::move(rows));
        rows.clear();
      }
    };
    month_.recent = recent_.take();
    const Lent lent{recent_, month_.recent};
    bytes = encode_summary(month_, file);
    folder = *folder_;
    month = written_.month;
    size = written_.size;
  }
  if (!bytes) {
    // An older summary names another state of the file: it would not match, but it goes.
    (void)remove_summary(folder);
    std::lock_guard lock(mu_);
    summarised_.reset();
    return false;
  }
  // Written with the ledger free: a row appended meanwhile leaves this summary naming the file
  // as it was when the summary was made, so the next start-up passes it over.
  if (!store::write_atomic(folder / kSummaryFile, *bytes)) return false;
  std::lock_guard lock(mu_);
  if (written_.month != month) return false;
  summarised_ = size;
  return written_.known && written_.size == size;
}

void Ledger::close_file_locked() {
  if (file_.fd >= 0) ::close(file_.fd);
  file_ = MonthFile{};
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
  std::lock_guard saving(save_mu_);
  std::lock_guard lock(mu_);
  written_.known = false;
  summarised_.reset();
  if (folder_) {
    const auto failure = models::AppError::storage("Could not clear the Receipt.");
    // The next row creates its month file afresh, as after any removal.
    close_file_locked();
    // The summary goes first, so that it does not outlive the month file it names; one left
    // behind would not match a later file of that month anyway.
    (void)remove_summary(*folder_);
    auto names = list_names(*folder_);
    if (!names) return std::unexpected(failure);
    for (const auto& name : *names) {
      if (!name.ends_with(".jsonl") || !models::text::is_valid_utf8(name)) continue;
      if (::unlink((*folder_ / name).c_str()) != 0) return std::unexpected(failure);
    }
  }
  memory_rows_.clear();
  set_month_locked(Month::empty(month_of(now)));
  written_ = Written{month_.month, true, 0};
  write_failed_ = false;
  return {};
}

Month Ledger::current_month() {
  std::lock_guard lock(mu_);
  Month copy;
  copy.month = month_.month;
  copy.recent = recent_.copy();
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

void open(Ledger& ledger, const std::filesystem::path& data_dir) {
  ledger.attach(data_dir / "receipt", models::now_ms());
}

std::future<MonthRead> read_ahead(const std::filesystem::path& data_dir) {
  auto folder = data_dir / "receipt";
  std::string month = month_of(models::now_ms());
  // A summary loads in a millisecond or two: on this thread, where what it allocates reuses the
  // memory the start-up frees. Only a rebuild from a month file is worth a thread; it is done at
  // once when no thread can be had for it. Without a month file there is nothing to read ahead:
  // `open` finds the month itself.
  if (auto got = summarised_month(folder, month)) {
    std::promise<MonthRead> ready;
    ready.set_value(std::move(*got));
    return ready.get_future();
  }
  std::error_code error;
  if (!std::filesystem::exists(month_path(folder, month), error) && !error) return {};
  return std::async(std::launch::async | std::launch::deferred,
                    [folder = std::move(folder), month = std::move(month)]() mutable {
                      return rebuilt_month(folder, std::move(month));
                    });
}

void open(Ledger& ledger, const std::filesystem::path& data_dir, std::future<MonthRead> ahead) {
  std::optional<MonthRead> read;
  if (ahead.valid()) read = ahead.get();
  ledger.attach(data_dir / "receipt", models::now_ms(), std::move(read));
}

void finish(Ledger& ledger) {
  (void)ledger.save_summary();
}

}  // namespace receipt
