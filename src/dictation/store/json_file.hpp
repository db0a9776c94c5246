#pragma once
// Every dictation file is one JSON settings file of the shared store (store/settings_file.hpp):
// loaded whole when its store opens, never failing, and rewritten whole after every change. Here
// it is written compactly, its folder chain is made when missing, and every failed save is the
// one 503 "Could not save {what}." without the system's reason.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "store/settings_file.hpp"

namespace dictation::store {

// The 503 of a failed save: "Could not save {what}.".
models::AppError save_error(std::string_view what);

// How a dictation file holds the record `R`: at most `limit` bytes are read.
template <class R>
::store::SettingsFormat<R> file_format(uint64_t limit, std::string_view what) {
  return {.limit = limit,
          .layout = ::store::Layout::compact,
          .save_failed = save_error(what).message,
          .create_folders = true};
}

// The record in the file, or nothing whatever went wrong.
template <class R>
std::optional<R> read_json(const std::filesystem::path& path, uint64_t limit) {
  return ::store::load_record(path, file_format<R>(limit, {})).record;
}

// Replaces the file with the record, creating its folder chain when missing.
template <class R>
models::Status write_json(const std::filesystem::path& path, const R& record,
                          std::string_view what) {
  return ::store::save_record(path, record, file_format<R>(0, what));
}

}  // namespace dictation::store
