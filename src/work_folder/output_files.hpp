#pragma once
// What the desktop app shows of a helper's finished results: the files under its output/ folder,
// newest first, and a preview of one of them with its text or its workbook. Both only read, and
// follow no symbolic link.

#include <filesystem>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace work_folder {

inline constexpr size_t kPreviewTextBytes = 131'072;
inline constexpr size_t kOutputDepth = 3;

// The files under output/ and up to three folder levels below it, at most 200, newest first
// (then by path); empty while the helper folder or its output/ cannot be examined.
models::Result<std::vector<models::json::Sorted>> output_files(const std::filesystem::path& helper);

// One file under output/, described, with its text (text kinds and documents) or its workbook.
models::Result<models::json::Sorted> preview(const std::filesystem::path& helper,
                                             std::string_view path);

}  // namespace work_folder
