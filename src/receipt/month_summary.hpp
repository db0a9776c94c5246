#pragma once
// The month summary: the state a rebuild of the current month file gives, kept in one file
// beside the month files so that a start-up can load the month without reading its rows.
//
// The summary is only ever a shortcut. It names the month file it was made from by that file's
// size and the bytes of its tail, and it is used only when it reads cleanly (format version,
// checksum, every bound a rebuilt month keeps) and the month file still has that size and those
// last bytes; in every other case the month is rebuilt from its file. Its days were found with
// this machine's time zone, and each day's bounds are kept with it and checked against the time
// zone in force when it is loaded, so that a changed zone rebuilds the month too.
//
// The file is binary: a magic and a version, the month and the file it summarises, the month's
// totals and tables, its recent rows, its jobs in the order they are held, and a CRC-32 of all
// that. Its name is not a month file's name, so the month-file rules never see it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "receipt/ledger.hpp"

namespace receipt {

inline constexpr std::string_view kSummaryFile = "month.summary";
inline constexpr uint32_t kSummaryVersion = 1;
// A summary larger than this is never written, and never read past this.
inline constexpr uint64_t kSummaryLimit = 32ull * 1024 * 1024;

// The summary bytes of `month`, the state a rebuild of the month file read as `file` gave. None
// when it cannot be summarised: a day whose bounds cannot be found, or too large a summary.
std::optional<std::string> encode_summary(const Month& month, const MonthFileTail& file);

struct Summary {
  Month month;
  MonthFileTail file;
};

// What summary bytes hold; none when they are not a whole, sound summary of this version, or when
// one of its days falls otherwise in the time zone in force now.
std::optional<Summary> decode_summary(std::string_view bytes);

// The folder's summary of `month`'s file, when there is one that reads cleanly, is of that month
// and names the month file as it is now. None in every other case.
std::optional<Summary> load_summary(const std::filesystem::path& folder, std::string_view month);

// Removes the folder's summary; false when one is there and could not be removed.
bool remove_summary(const std::filesystem::path& folder);

}  // namespace receipt
