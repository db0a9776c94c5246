#pragma once
// The rules for generated files that need no disk: content, the limits of the whole workspace,
// and the two shared error values. (Identifiers and names are checked beside the summary record.)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"

namespace artifacts {

struct ArtifactSummary;

inline constexpr uint64_t kMaxContentBytes = 1'048'576;
inline constexpr size_t kMaxFilesPerHelper = 32;
inline constexpr uint64_t kMaxBytesPerHelper = 8'388'608;
inline constexpr size_t kMaxFilesTotal = 128;
inline constexpr uint64_t kMaxBytesTotal = 33'554'432;

// At most 1 MiB of UTF-8 text whose only control characters are tab, line feed and carriage
// return; else 400.
models::Status validate_content(std::string_view content);

// The checks of the whole index, in index order: each summary's own check, unique ids, at most
// 32 files / 8 MiB per helper and 128 files / 32 MiB in all; 400 with the first failure.
models::Status validate_index(const std::vector<ArtifactSummary>& index);

// 503: any failure of the workspace on disk.
models::AppError file_error();
// 404: a generated file that the asking helper does not have.
models::AppError missing();

}  // namespace artifacts
