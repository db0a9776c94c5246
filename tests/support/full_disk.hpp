#pragma once
// A writer for a store's replace_writer that fails every write as a full disk would, before the
// new content replaces anything.

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string_view>

#include "store/atomic_write.hpp"

namespace testing_support {

inline std::expected<void, store::WriteError> full_disk(const std::filesystem::path&,
                                                        std::string_view) {
  return std::expected<void, store::WriteError>(std::unexpect, store::WriteError{ENOSPC, false});
}

}  // namespace testing_support
