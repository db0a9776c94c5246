#pragma once
// Replacing a file so that a reader (or a power cut) sees either the old content or the new one,
// never a part: the whole content goes to a new temporary file in the destination's folder
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600), is synced to stable storage and closed, is renamed over
// the old file in one step, and then the folder itself is synced so the rename survives a power
// cut. When any step before the rename fails, the temporary file is removed and the old file is
// left as it was.

#include <expected>
#include <filesystem>
#include <string_view>

namespace store {

struct WriteError {
  int error = 0;  // errno of the step that failed
  // The new content already replaced the old file (only the folder sync failed).
  bool renamed = false;
};

struct AtomicWriteOptions {
  // The temporary file's name in the folder, for writers whose leftovers are looked for by name.
  // It must not exist yet. Empty: ".tmp" and six random letters and digits, drawn again while
  // the name is taken (see `is_temporary_name`).
  std::string_view temporary_name = {};
  // Sets the new file's mode to exactly 0600 after creating it, whatever the umask took away.
  bool exact_mode = false;
  // Never replaces an existing file: the new file is linked under `name` (EEXIST when the name is
  // taken) and its temporary name then removed. `renamed` then says that the new file is in place.
  bool keep_existing = false;
};

// Writes `bytes` as the file `name` of the open folder `dir`. `name` is one entry of that folder
// (EINVAL for an empty name, a NUL byte or a "/"), so a link swapped in for the folder after it
// was opened cannot redirect the write.
std::expected<void, WriteError> write_atomic_at(int dir, std::string_view name,
                                                std::string_view bytes,
                                                const AtomicWriteOptions& options = {});

// The same for a path: its folder is opened and the file written in it.
std::expected<void, WriteError> write_atomic(const std::filesystem::path& path,
                                             std::string_view bytes);

// Whether `name` has the form of the temporary names drawn when none is given: ".tmp" and six
// ASCII letters and digits. A process killed before its rename leaves such a file behind.
bool is_temporary_name(std::string_view name);

}  // namespace store
