#pragma once
// A process killed between creating a temporary file and renaming it over its store file leaves
// the temporary behind, and nothing else ever removes it: each store clears its own folder of
// them when it opens.

#include <filesystem>
#include <functional>
#include <string_view>

namespace store {

// Removes from the folder `dir` the regular files named like `write_atomic`'s own temporaries
// (`is_temporary_name`): never a link, a folder or any other kind of entry, never another name,
// never anything below the folder. Best effort: what cannot be listed or removed stays, for the
// next opening to try again.
//
// A write in progress in the same folder has a file of that form too, so a store calls this only
// where no other writer of that folder can be running: when it opens, before it writes.
void remove_stale_temporaries(const std::filesystem::path& dir);

// The same for a folder already open as `dir` (the descriptor stays the caller's), for an owner
// that opened it without following a link.
void remove_stale_temporaries(int dir);

// The same for the regular files whose name `stale` accepts, for a writer whose temporaries carry
// names of its own (and that can tell by the name whether their writer is gone).
void remove_stale_temporaries(int dir, const std::function<bool(std::string_view)>& stale);

}  // namespace store
