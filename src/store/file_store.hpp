#pragma once
// The one way every store writes and reads its file.
//
// Writing: `write_atomic` (store/atomic_write.hpp): a synced temporary file in the destination's
// folder, renamed over the old file in one step, then the folder synced.
// Reading: at most limit + 1 bytes are read, so a file that grows between a size check and the
// read can never make us hold more than the limit.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/atomic_write.hpp"

namespace store {

struct ReadError {
  // not_regular: only from `read_own_bounded`, for a link or any other entry that is not a
  // regular file.
  enum class Kind { too_large, io, not_regular } kind = Kind::io;
  int error = 0;
};

// The file's bytes; none when it does not exist; too_large when it holds more than `limit` bytes.
// Anything but a regular file (a folder, a FIFO, a socket, a device) is an io error, found
// without waiting on it.
std::expected<std::optional<std::string>, ReadError> read_bounded(const std::filesystem::path& path,
                                                                  uint64_t limit);

// The same for the entry at `path` itself: a symbolic link there is never followed (not even one
// swapped in after the caller looked), and it reads like any other entry that is not a regular
// file, as not_regular. What is read is what the opened descriptor says is a regular file.
std::expected<std::optional<std::string>, ReadError> read_own_bounded(
    const std::filesystem::path& path, uint64_t limit);

// The same for a store that reads its file through a symbolic link the user put there: the link's
// target is read, and a link that leads nowhere (dangling, or a loop) is an io error like a link
// to anything but a regular file, never a missing file, so that what the link stands for is
// never taken for an empty store.
std::expected<std::optional<std::string>, ReadError> read_linked_bounded(
    const std::filesystem::path& path, uint64_t limit);

// Moves a file that could not be loaded out of the way before a save replaces it, so a damaged
// store is never silently lost: renamed to "<name>.unreadable-<ms>" beside it, mode 0600. Only
// the newest such copy is kept: older ones of the same file go once it is in place, so repeated
// damage cannot pile them up. Returns the new path, or none when there was nothing to move or
// the move failed.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path);

// Copies a file that loaded with losses (what its store could not keep is dropped by the next
// save) aside before a save replaces it, so that part is never silently lost either: a synced copy
// "<name>.unreadable-<ms>" beside it, mode 0600; the file itself stays. Reads at most `limit`
// bytes of it, never through a link. Gives the copy's path, none when no regular file is there to
// copy, or the errno of the step that failed (EFBIG for a file grown past `limit`). As with
// `move_aside`, older copies of the file go once the new one is in place.
std::expected<std::optional<std::filesystem::path>, int> copy_aside(
    const std::filesystem::path& path, uint64_t limit);

// Removes the copies that `move_aside` and `copy_aside` made of the file at `path` (files and
// links named "<name>.unreadable-<ms>" beside it), all but the one named `kept` when given. For a
// store that is asked to forget what it holds, since those copies hold it too. Gives the errno of
// the first removal that failed, or 0.
int remove_set_aside(const std::filesystem::path& path, std::string_view kept = {});

// Creates the folder (and parents) when missing and sets its mode to 0700. Returns errno or 0.
int ensure_private_dir(const std::filesystem::path& dir);

// Creates the folder and parents when missing, without changing an existing folder. errno or 0.
int ensure_dir(const std::filesystem::path& dir);

}  // namespace store
