#pragma once
// The set-up of the Chrome bridge listener at server start-up: the private `browser` folder under
// the data folder, the socket `bridge.sock` and the rendezvous file `bridge.json` that tells the
// extension's native host where to connect and which secret to present.

#include <filesystem>
#include <string>

#include "browser/bridge.hpp"
#include "models/app_error.hpp"
#include "store/unique_fd.hpp"

namespace browser::listen {

inline constexpr size_t kSocketPathLimit = 104;  // the size of the Unix socket address path field

// An open folder; the files inside are made relative to it, so a link swapped in for the folder
// after the check cannot redirect them.
using Folder = store::UniqueFd;

// Creates the folder (0700) when missing, checks that it is a real folder (not a link) owned by
// this user, and sets 0700 again.
models::Result<Folder> private_dir(const std::filesystem::path& dir);

// 32 bytes from the system's random source as 64 lower-case hex digits.
models::Result<std::string> random_secret();

// The rendezvous object: {"pid","protocol","secret","socket"} in that order, compact.
std::string rendezvous_json(long pid, const std::string& secret,
                            const std::filesystem::path& socket_path);

// Sets up the listener under `data_dir`. Never fails the start-up: the outcome is recorded as the
// bridge's error (none on success), and on success the bridge owns the bound listener and
// removes both files when it is closed.
void start(const std::filesystem::path& data_dir, const BrowserBridge& bridge);

}  // namespace browser::listen
