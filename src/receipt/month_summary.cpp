#include "receipt/month_summary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "receipt/dates.hpp"
#include "store/file_store.hpp"

namespace receipt {

namespace {

constexpr std::string_view kMagic = "OSTRLSUM";
// More buckets than a table of kMaxJobs jobs ever grows to.
constexpr uint64_t kMaxBuckets = 1u << 16;
// A ledger row's smallest encoding, to bound what a count may ask for before reading it.
constexpr size_t kMinRowBytes = 8 + 1 + 1 + 4 + 1 + 1 + 4 + 1 + 11 * 8 + 1 + 8 + 1 + 1 + 1 + 1;
constexpr size_t kPartBytes = 1 + 4 + 8 + 8;

// Integers little-endian, doubles as the bits of their value, texts as a 32-bit length and the
// bytes, an absent optional as 0 and a present one as 1 and its value.
class Writer {
 public:
  std::string out;

  void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
  bool text(std::string_view s) {
    if (s.size() > UINT32_MAX) return false;
    u32(static_cast<uint32_t>(s.size()));
    out.append(s);
    return true;
  }
  template <class T, class F>
  bool maybe(const std::optional<T>& v, F&& put) {
    u8(v ? 1 : 0);
    if (!v) return true;
    if constexpr (std::is_same_v<decltype(put(*v)), bool>) return put(*v);
    put(*v);
    return true;
  }
};

// Reads what Writer writes; any read past the end or any value out of its range fails it for
// good, and later reads give zeros.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  bool ok() const { return ok_; }
  bool at_end() const { return rest_.empty(); }
  size_t left() const { return rest_.size(); }
  void fail() { ok_ = false; }

  uint8_t u8() {
    if (!take(1)) return 0;
    return static_cast<uint8_t>(last_[0]);
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(last_[i]);
    return v;
  }
  uint64_t u64() {
    if (!take(8)) return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(last_[i]);
    return v;
  }
  double f64() { return std::bit_cast<double>(u64()); }
  bool flag() {
    const uint8_t v = u8();
    if (v > 1) fail();
    return v == 1;
  }
  std::string text() {
    const uint32_t n = u32();
    if (!take(n)) return {};
    return std::string(last_, n);
  }
  // A count of items of at least `each` bytes that the bytes left can hold.
  size_t count(size_t each) {
    const uint32_t n = u32();
    if (static_cast<uint64_t>(n) * each > rest_.size()) {
      fail();
      return 0;
    }
    return n;
  }
  template <class E, size_t N>
  E enumeration(const models::json::EnumTable<E, N>&) {
    const uint8_t v = u8();
    if (v >= N) fail();
    return ok_ ? static_cast<E>(v) : E{};
  }

 private:
  bool take(size_t n) {
    if (!ok_ || rest_.size() < n) {
      ok_ = false;
      return false;
    }
    last_ = rest_.data();
    rest_.remove_prefix(n);
    return true;
  }

  std::string_view rest_;
  const char* last_ = nullptr;
  bool ok_ = true;
};

void put_tokens(Writer& w, const Tokens& t) {
  for (const auto& f : kTokenFields) w.u64(t.*f.member);
}

Tokens get_tokens(Reader& r) {
  Tokens t;
  for (const auto& f : kTokenFields) t.*f.member = r.u64();
  return t;
}

void put_totals(Writer& w, const Totals& t) {
  w.u64(t.calls);
  w.u64(t.failed);
  w.f64(t.cents);
  w.u64(t.bytes);
  put_tokens(w, t.tokens);
}

Totals get_totals(Reader& r) {
  Totals t;
  t.calls = r.u64();
  t.failed = r.u64();
  t.cents = r.f64();
  t.bytes = r.u64();
  t.tokens = get_tokens(r);
  return t;
}

bool put_row(Writer& w, const Row& row) {
  w.u64(row.at);
  w.u8(static_cast<uint8_t>(row.trigger));
  if (!w.maybe(row.via, [&](const std::string& s) { return w.text(s); })) return false;
  if (!w.text(row.host)) return false;
  w.u8(static_cast<uint8_t>(row.kind));
  if (!w.maybe(row.model, [&](const std::string& s) { return w.text(s); })) return false;
  if (row.content.size() > UINT32_MAX) return false;
  w.u32(static_cast<uint32_t>(row.content.size()));
  for (const auto& part : row.content) {
    w.u8(static_cast<uint8_t>(part.type));
    w.u32(part.count);
    w.u64(part.bytes);
    w.u64(part.tokens);
  }
  w.maybe(row.veils, [&](uint32_t v) { w.u32(v); });
  put_tokens(w, row.tokens);
  w.maybe(row.seconds, [&](double v) { w.f64(v); });
  w.f64(row.cents);
  w.u8(static_cast<uint8_t>(row.basis));
  w.maybe(row.price, [&](PriceBasis v) { w.u8(static_cast<uint8_t>(v)); });
  w.u8(row.ok ? 1 : 0);
  return w.maybe(row.job, [&](const std::string& s) { return w.text(s); });
}

Row get_row(Reader& r) {
  Row row;
  row.at = r.u64();
  row.trigger = r.enumeration(spellings(Trigger{}));
  if (r.flag()) row.via = r.text();
  row.host = r.text();
  row.kind = r.enumeration(spellings(CallKind{}));
  if (r.flag()) row.model = r.text();
  const size_t parts = r.count(kPartBytes);
  row.content.resize(parts);
  for (auto& part : row.content) {
    part.type = r.enumeration(spellings(outbound::PartKind{}));
    part.count = r.u32();
    part.bytes = r.u64();
    part.tokens = r.u64();
  }
  if (r.flag()) row.veils = r.u32();
  row.tokens = get_tokens(r);
  if (r.flag()) row.seconds = r.f64();
  row.cents = r.f64();
  row.basis = r.enumeration(spellings(TokenBasis{}));
  if (r.flag()) row.price = r.enumeration(spellings(PriceBasis{}));
  row.ok = r.flag();
  if (r.flag()) row.job = r.text();
  return row;
}

// The day number from 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The span of times [start, end) in ms that day_of names `day` in the time zone in force.
struct DayBounds {
  uint64_t start = 0;
  uint64_t end = 0;
};

// Whether day_of names `day` on exactly [b.start, b.end): the first and last ms of the span name
// it, and the ms on either side do not. Local time only moves forward within a day's reach, so
// the times between name it too.
bool bounds_hold(std::string_view day, DayBounds b) {
  if (b.start >= b.end) return false;
  if (day_of(b.start) != day || day_of(b.end - 1) != day) return false;
  if (b.start > 0 && day_of(b.start - 1) >= day) return false;
  return day_of(b.end) > day;
}

// The bounds of `day`, searched for within 40 hours of its midnight in UTC: no zone is that far
// from it.
std::optional<DayBounds> find_bounds(std::string_view day) {
  if (!valid_day(day)) return std::nullopt;
  const auto number = [&](size_t from, size_t n) {
    return std::strtoll(std::string(day.substr(from, n)).c_str(), nullptr, 10);
  };
  const int64_t days = days_from_civil(number(0, 4), static_cast<unsigned>(number(5, 2)),
                                       static_cast<unsigned>(number(8, 2)));
  constexpr int64_t kReach = 40ll * 3'600'000;
  const int64_t midnight = days * 86'400'000;
  if (midnight + kReach < 0) return std::nullopt;
  const uint64_t lo = static_cast<uint64_t>(std::max<int64_t>(0, midnight - kReach));
  const uint64_t hi = static_cast<uint64_t>(midnight + kReach);
  // The first ms in [lo, hi] for which `past` holds, hi + 1 when none.
  auto first = [&](auto past) {
    uint64_t a = lo, b = hi + 1;
    while (a < b) {
      const uint64_t mid = a + (b - a) / 2;
      if (past(mid)) {
        b = mid;
      } else {
        a = mid + 1;
      }
    }
    return a;
  };
  DayBounds bounds{first([&](uint64_t t) { return day_of(t) >= day; }),
                   first([&](uint64_t t) { return day_of(t) > day; })};
  if (bounds.end > hi || !bounds_hold(day, bounds)) return std::nullopt;
  return bounds;
}

// The time zone the days were found in, as far as the environment names it.
std::string zone_setting() {
  const char* tz = std::getenv("TZ");
  return tz == nullptr ? std::string("\0", 1) : std::string(tz);
}

uint32_t checksum(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const uInt n = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n);
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

bool put_table(Writer& w, const std::map<std::string, Totals, std::less<>>& table, bool days) {
  w.u32(static_cast<uint32_t>(table.size()));
  for (const auto& [key, totals] : table) {
    if (!w.text(key)) return false;
    if (days) {
      auto bounds = find_bounds(key);
      if (!bounds) return false;
      w.u64(bounds->start);
      w.u64(bounds->end);
    }
    put_totals(w, totals);
  }
  return true;
}

bool get_table(Reader& r, std::map<std::string, Totals, std::less<>>& table, bool days) {
  const size_t n = r.count(4 + 8 * 15);
  for (size_t i = 0; i < n && r.ok(); ++i) {
    std::string key = r.text();
    if (days) {
      DayBounds bounds{r.u64(), r.u64()};
      if (!r.ok() || !bounds_hold(key, bounds)) return false;
    }
    Totals totals = get_totals(r);
    // Keys strictly ascending, as a table writes them: one encoding for one table.
    if (!table.empty() && !(table.rbegin()->first < key)) return false;
    table.emplace_hint(table.end(), std::move(key), totals);
  }
  return r.ok();
}

}  // namespace

std::optional<std::string> encode_summary(const Month& month, const MonthFileTail& file) {
  if (file.tail.size() != std::min<uint64_t>(file.size, kSummaryTail)) return std::nullopt;
  if (month.jobs.bucket_count() > kMaxBuckets) return std::nullopt;
  Writer w;
  w.out.append(kMagic);
  w.u32(kSummaryVersion);
  w.text(month.month);
  w.u64(file.size);
  w.text(file.tail);
  w.text(zone_setting());

  put_totals(w, month.totals);
  w.u32(static_cast<uint32_t>(month.by_trigger.size()));
  for (const auto& [trigger, totals] : month.by_trigger) {
    w.u8(static_cast<uint8_t>(trigger));
    put_totals(w, totals);
  }
  if (!put_table(w, month.by_day, true) || !put_table(w, month.by_host, false) ||
      !put_table(w, month.by_model, false))
    return std::nullopt;

  w.u32(static_cast<uint32_t>(month.recent.size()));
  for (const Row& row : month.recent)
    if (!put_row(w, row)) return std::nullopt;

  // The jobs in the order the table holds them, and its bucket count: a table built again from
  // them holds them in that order, so that the job a full table lets go on a tie of times is the
  // one a rebuilt month would let go.
  w.u64(month.jobs.bucket_count());
  w.u32(static_cast<uint32_t>(month.jobs.size()));
  for (const auto& [job, spend] : month.jobs) {
    if (!w.text(job)) return std::nullopt;
    w.f64(spend.cents);
    put_tokens(w, spend.tokens);
    w.u32(spend.steps);
    w.u32(static_cast<uint32_t>(spend.history.size()));
    for (const auto& [at, cents] : spend.history) {
      w.u64(at);
      w.f64(cents);
    }
  }
  w.u32(checksum(w.out));
  if (w.out.size() > kSummaryLimit) return std::nullopt;
  return std::move(w.out);
}

std::optional<Summary> decode_summary(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  Reader sum(bytes.substr(bytes.size() - 4));
  if (sum.u32() != checksum(bytes.substr(0, bytes.size() - 4))) return std::nullopt;
  Reader r(bytes.substr(kMagic.size(), bytes.size() - 4 - kMagic.size()));
  if (r.u32() != kSummaryVersion) return std::nullopt;

  Summary s;
  Month& m = s.month;
  m.month = r.text();
  s.file.size = r.u64();
  s.file.tail = r.text();
  if (!r.ok() || !valid_month(m.month) || s.file.size > kMonthFileLimit ||
      s.file.tail.size() != std::min<uint64_t>(s.file.size, kSummaryTail))
    return std::nullopt;
  if (r.text() != zone_setting() || !r.ok()) return std::nullopt;

  m.totals = get_totals(r);
  const size_t triggers = r.count(1 + 8 * 15);
  for (size_t i = 0; i < triggers && r.ok(); ++i) {
    const Trigger trigger = r.enumeration(spellings(Trigger{}));
    const Totals totals = get_totals(r);
    if (!m.by_trigger.empty() && !(m.by_trigger.rbegin()->first < trigger)) return std::nullopt;
    m.by_trigger.emplace_hint(m.by_trigger.end(), trigger, totals);
  }
  if (!get_table(r, m.by_day, true) || !get_table(r, m.by_host, false) ||
      !get_table(r, m.by_model, false))
    return std::nullopt;

  const size_t recent = r.count(kMinRowBytes);
  if (recent > kRecentRows) return std::nullopt;
  for (size_t i = 0; i < recent && r.ok(); ++i) m.recent.push_back(get_row(r));

  const uint64_t buckets = r.u64();
  const size_t jobs = r.count(4 + 8 + 11 * 8 + 4 + 4);
  if (!r.ok() || jobs > kMaxJobs || buckets == 0 || buckets > kMaxBuckets) return std::nullopt;
  struct Held {
    std::string job;
    JobSpend spend;
  };
  std::vector<Held> held(jobs);
  for (auto& [job, spend] : held) {
    job = r.text();
    spend.cents = r.f64();
    spend.tokens = get_tokens(r);
    spend.steps = r.u32();
    const size_t history = r.count(16);
    if (!r.ok() || history > kJobHistory) return std::nullopt;
    for (size_t i = 0; i < history; ++i) {
      const uint64_t at = r.u64();
      spend.history.emplace_back(at, r.f64());
    }
  }
  if (!r.ok() || !r.at_end()) return std::nullopt;

  // Each job goes in at the head of its bucket, or of the whole list when its bucket is empty,
  // so the jobs put in last to first, with no growth on the way, are held in their order again.
  std::vector<std::string> order;
  order.reserve(held.size());
  for (const auto& h : held) order.push_back(h.job);
  // A table that never held a job keeps its single bucket; asking for one gives more.
  if (buckets != m.jobs.bucket_count()) m.jobs.rehash(static_cast<size_t>(buckets));
  if (m.jobs.bucket_count() != buckets) return std::nullopt;
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    if (!m.jobs.emplace(std::move(it->job), std::move(it->spend)).second) return std::nullopt;
  // Checked rather than trusted: a table that holds them otherwise, or grew, is no summary.
  if (m.jobs.bucket_count() != buckets) return std::nullopt;
  size_t i = 0;
  for (const auto& entry : m.jobs)
    if (entry.first != order[i++]) return std::nullopt;
  return s;
}

std::optional<Summary> load_summary(const std::filesystem::path& folder, std::string_view month) {
  auto bytes = store::read_bounded(folder / kSummaryFile, kSummaryLimit);
  if (!bytes || !*bytes) return std::nullopt;
  auto summary = decode_summary(**bytes);
  if (!summary || summary->month.month != month) return std::nullopt;

  // The month file as it is now: a regular file of the summary's size ending in its tail.
  std::string name(month);
  name += ".jsonl";
  const int fd = ::open((folder / name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) == summary->file.size;
  if (same) {
    const std::string& tail = summary->file.tail;
    std::string now(tail.size(), '\0');
    size_t got = 0;
    while (got < now.size()) {
      const ssize_t n = ::pread(fd, now.data() + got, now.size() - got,
                                static_cast<off_t>(summary->file.size - now.size() + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    same = got == now.size() && now == tail;
  }
  ::close(fd);
  if (!same) return std::nullopt;
  return summary;
}

bool remove_summary(const std::filesystem::path& folder) {
  return ::unlink((folder / kSummaryFile).c_str()) == 0 || errno == ENOENT;
}

}  // namespace receipt
