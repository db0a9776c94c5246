// Reading a 10 MB .xlsx: the runtime's reader against python3-openpyxl reading the same file in
// read-only mode (values only, every row), and against `unzip -p` of it (inflating every part and
// nothing more), all in the same run. The file holds two sheets of numbers, dates, booleans,
// shared and inline strings, with digits random enough that it compresses about as a real
// spreadsheet does. Each side runs ROUNDS times, in turn, so that the load of a shared machine
// falls on all alike; the medians and their ratios are printed.
//   build-release/bench/office_read_bench        ROUNDS=5
// openpyxl's time is measured inside Python (loading and iterating, not the interpreter's
// start-up); unzip's is the whole process, output thrown away.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "office/xlsx_reader.hpp"
#include "office/xlsx_writer.hpp"
#include "office/zip.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t kTargetBytes = 10'000'000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "office_read_bench: %s\n", what.c_str());
  std::exit(1);
}

size_t env_count(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string column(size_t c) {
  std::string s;
  for (size_t n = c + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char('A' + (n - 1) % 26));
  return s;
}

// A sheet part of `rows` rows of ten cells: a shared string, an inline string, a whole number, a
// fraction, a date, a boolean, and four more numbers.
std::string sheet_part(size_t rows, size_t shared, std::mt19937_64& rng) {
  std::string x = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                  R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                  "<sheetData>";
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  for (size_t r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    x += "<row r=\"" + n + "\">";
    auto cell = [&](size_t c, const char* attributes, const std::string& inner) {
      x += "<c r=\"" + column(c) + n + "\"" + attributes + ">" + inner + "</c>";
    };
    cell(0, " t=\"s\"", "<v>" + std::to_string(rng() % shared) + "</v>");
    cell(1, " t=\"inlineStr\"", "<is><t>item " + std::to_string(rng() % 100000) + "</t></is>");
    cell(2, "", "<v>" + std::to_string(rng() % 1000000) + "</v>");
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.6f", real(rng));
    cell(3, "", std::string("<v>") + buffer + "</v>");
    cell(4, " s=\"1\"", "<v>" + std::to_string(40000 + rng() % 8000) + "</v>");
    cell(5, " t=\"b\"", rng() % 2 ? "<v>1</v>" : "<v>0</v>");
    for (size_t c = 6; c < 10; ++c) {
      std::snprintf(buffer, sizeof buffer, "%.4f", real(rng));
      cell(c, "", std::string("<v>") + buffer + "</v>");
    }
    x += "</row>";
  }
  x += "</sheetData></worksheet>";
  return x;
}

std::string package(size_t rows_per_sheet) {
  std::mt19937_64 rng(20261227);
  const size_t shared = 20000;
  std::string sst = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (size_t i = 0; i < shared; ++i)
    sst += "<si><t>word " + std::to_string(rng() % 1000000) + "</t></si>";
  sst += "</sst>";
  // The writer's own package parts, with the two sheets, shared strings and a date style added.
  office::Workbook frame;
  frame.sheets.push_back({"Ledger", {}, false, false});
  frame.sheets.push_back({"Archive", {}, false, false});
  auto base = office::write_xlsx(frame);
  if (!base) fail("the frame workbook did not write");
  auto zip = office::Zip::open(*base);
  std::vector<office::ZipPart> parts;
  for (const auto& e : zip->entries()) {
    std::string bytes = *zip->read(e.name, office::kMaxPartBytes);
    if (e.name == "[Content_Types].xml")
      bytes.insert(bytes.find("</Types>"),
                   R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/)"
                   R"(vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)");
    if (e.name == "xl/_rels/workbook.xml.rels")
      bytes.insert(
          bytes.find("</Relationships>"),
          R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/)"
          R"(officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)");
    if (e.name == "xl/styles.xml") {
      // Style 1 shows dates (format 14).
      const std::string bold = R"(<xf numFmtId="0" fontId="1")";
      bytes.replace(bytes.find(bold), bold.size(), R"(<xf numFmtId="14" fontId="1")");
    }
    if (e.name.starts_with("xl/worksheets/")) bytes = sheet_part(rows_per_sheet, shared, rng);
    parts.push_back({e.name, std::move(bytes)});
  }
  parts.push_back({"xl/sharedStrings.xml", sst});
  return office::write_zip(parts);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a tool with its standard output in `output` (a file), and returns its wall time.
double run(const std::vector<std::string>& argv, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  auto start = Clock::now();
  int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) fail("cannot start " + argv[0]);
  int status = wait_for(pid);
  double took = seconds_since(start);
  if (status != 0) fail(argv[0] + " failed");
  return took;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* kOpenpyxl = R"(
import sys, time, openpyxl
start = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        cells += sum(1 for v in row if v is not None)
print(time.perf_counter() - start, cells)
)";

}  // namespace

int main() {
  const size_t rounds = std::max<size_t>(1, env_count("ROUNDS", 5));
  const fs::path dir =
      fs::temp_directory_path() / ("ostrel-office-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "large.xlsx";

  // Rows per sheet for about 10 MB: measured on a small package, then scaled.
  size_t rows = 20000;
  std::string bytes = package(rows);
  rows = rows * kTargetBytes / bytes.size();
  bytes = package(rows);
  { std::ofstream(file, std::ios::binary) << bytes; }

  auto ours = office::read_xlsx(bytes, 10'000'000, 100);
  if (!ours) fail("the reader refused the file: " + ours.error().message);
  size_t cells = 0;
  for (const auto& sheet : ours->sheets)
    for (const auto& row : sheet.rows)
      for (const auto& cell : row) cells += cell ? 1 : 0;

  std::vector<double> reader, python, unzip;
  size_t python_cells = 0;
  for (size_t i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto read = office::read_xlsx(bytes, 10'000'000, 100);
    reader.push_back(seconds_since(start));
    if (!read) fail("the reader refused the file");

    run({"/usr/bin/python3", "-c", kOpenpyxl, file.string()}, dir / "python.out");
    std::string said = read_all(dir / "python.out");
    python.push_back(std::strtod(said.c_str(), nullptr));
    python_cells = std::strtoull(said.substr(said.find(' ') + 1).c_str(), nullptr, 10);

    unzip.push_back(run({"/usr/bin/unzip", "-p", file.string()}, "/dev/null"));
  }
  fs::remove_all(dir);

  std::printf("file: %zu bytes, 2 sheets of %zu rows, %zu cells with values (openpyxl: %zu)\n",
              bytes.size(), rows, cells, python_cells);
  const double r = median(reader), p = median(python), u = median(unzip);
  std::printf("read_xlsx:               median %8.1f ms over %zu rounds\n", r * 1e3, rounds);
  std::printf("openpyxl (read-only):    median %8.1f ms\n", p * 1e3);
  std::printf("unzip -p (process):      median %8.1f ms\n", u * 1e3);
  std::printf("openpyxl / read_xlsx:    %.1fx\n", p / r);
  std::printf("read_xlsx / unzip -p:    %.2fx\n", r / u);
  return 0;
}
