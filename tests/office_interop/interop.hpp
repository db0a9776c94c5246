#pragma once
// The office files of real producers and readers: Debian's python3-openpyxl and python3-docx
// make and read files in the test run, and LibreOffice converts them. A missing tool fails the
// test with the package to install; it never skips.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "office/workbook.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace office_interop {

// Debian's own interpreter, where the python3-* packages are installed.
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kSoffice = "/usr/bin/soffice";

struct Ran {
  std::optional<int> status;
  std::string error_output;
};

inline Ran run_tool(const std::string& program, std::vector<std::string> args,
                    std::chrono::seconds limit) {
  testing_support::ChildOptions options;
  options.args = std::move(args);
  testing_support::Child child(program, options);
  if (!child.started()) return {};
  child.close_stdin();
  Ran ran;
  ran.status = child.wait(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  if (ran.status != 0) ran.error_output = child.read_stderr(std::chrono::seconds(2));
  return ran;
}

// Runs a Python script with Debian's interpreter; `args` become sys.argv[1:].
inline ::testing::AssertionResult python(const std::string& script, std::vector<std::string> args) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  Ran ran = run_tool(kPython, all, std::chrono::seconds(120));
  if (ran.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "python3 failed: " << ran.error_output;
}

// Fails the test when the module cannot be imported, naming the package that brings it.
inline ::testing::AssertionResult has_module(const std::string& module, const char* package) {
  if (!std::filesystem::exists(kPython))
    return ::testing::AssertionFailure() << kPython << " is missing: run scripts/setup office";
  if (python("import " + module, {})) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << package << " is missing: run scripts/setup office";
}

// Rows without their trailing empty cells, the sheet without its trailing empty rows: what every
// reader agrees on.
inline office::Workbook trimmed(office::Workbook w) {
  for (auto& sheet : w.sheets) {
    for (auto& row : sheet.rows)
      while (!row.empty() && !row.back()) row.pop_back();
    while (!sheet.rows.empty() && sheet.rows.back().empty()) sheet.rows.pop_back();
    sheet.header = false;
    sheet.truncated = false;
  }
  return w;
}

}  // namespace office_interop
