#pragma once
// The bridge's rendezvous and listener: at server start-up the private `browser` folder under the
// data folder, the socket `bridge.sock` and the rendezvous file `bridge.json` that tells the
// extension's native host where to connect and which secret to present; then the accept loop,
// the hello that every connection must pass, and the reader and writer of the one registered
// extension connection. The threads belong to the bridge, which stops and joins them when it
// closes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browser/bridge.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "store/unique_fd.hpp"

namespace browser {

inline constexpr std::string_view kHostName = "com.tarvik.browser";
inline constexpr std::string_view kBusyMessage =
    "Ostrel is already connected to another Chrome profile.";
inline constexpr std::string_view kRefusedMessage =
    "Chrome isn't set up in Ostrel. Open Ostrel Settings → Integrations → Chrome.";

// What every hello must match: the extension's origin, and the native-host manifest whose
// presence shows the Chrome integration was set up (none: not looked for).
struct ListenOptions {
  std::string origin;
  std::optional<std::filesystem::path> manifest;

  // The runtime's own extension origin and the Google Chrome manifest path.
  static ListenOptions defaults();
};

// The Google Chrome manifest of the native host; none when HOME is unset or empty.
std::optional<std::filesystem::path> chrome_manifest_path();
// The manifests of Chrome, Brave, Edge, Arc, Vivaldi and Chromium, in that order.
std::vector<std::filesystem::path> chromium_manifest_paths();
// The manifest is a regular file; or, when it is the default Chrome path, any browser's is.
bool setup_present(const std::filesystem::path& manifest);

// Whether the hello passes its tests (type, protocol 1, the secret in constant time, the origin).
bool hello_passes(const models::json::Value& hello, std::string_view secret,
                  std::string_view origin);
// The hello's extension version: letters, digits, "-" and "." of its text, at most 32; "unknown"
// when it has none.
std::string extension_version(const models::json::Value& hello);

namespace listen {

inline constexpr size_t kSocketPathLimit = 104;  // the size of the Unix socket address path field
inline constexpr std::chrono::seconds kHelloWithin{5};
inline constexpr std::chrono::milliseconds kWatchTick{250};
inline constexpr std::chrono::seconds kWriterGrace{1};
inline constexpr std::chrono::milliseconds kAcceptRetry{200};
// Connections that have not passed the hello yet; each holds a thread for up to 5 seconds, so
// more of them at once are closed at once.
inline constexpr size_t kMaxWaitingHellos = 8;

// An open folder; the files inside are made relative to it, so a link swapped in for the folder
// after the check cannot redirect them.
using Folder = store::UniqueFd;

// Creates the folder and its missing parents (0700), checks without following a link that it is
// a directory owned by this user, and sets 0700. The error's message is the bridge's error text.
models::Result<Folder> private_dir(const std::filesystem::path& dir);

// 32 random bytes as 64 lower-case hex digits.
models::Result<std::string> random_secret();

// The rendezvous object: {"pid","protocol","secret","socket"}, compact.
std::string rendezvous_json(long pid, const std::string& secret,
                            const std::filesystem::path& socket_path);

// The secret and the rendezvous file made ahead of the set-up, so that the file's sync to disk
// can go on while the start-up's earlier steps do: the file is written into the data folder with
// no name (it leaves nothing there when the start-up stops before the bridge) and is linked in
// as the rendezvous temporary when the set-up comes to it. Where the folder cannot hold such a
// file, the set-up writes the rendezvous as it would have.
struct Prepared {
  models::Result<std::string> secret = std::unexpected(models::AppError::unavailable({}));
  store::UniqueFd file;  // the synced rendezvous object, or none
};

// Prepares the secret and the rendezvous file of `data_dir`, which must exist. Never fails: what
// could not be made is made again by the set-up.
Prepared prepare(const std::filesystem::path& data_dir);

// Sets up the rendezvous under `data_dir` and starts the accept loop with `options`. Never fails
// the start-up: the outcome is the bridge's error (none on success).
void start(const std::filesystem::path& data_dir, const BrowserBridge& bridge);
void start(const std::filesystem::path& data_dir, const BrowserBridge& bridge,
           ListenOptions options);
// The same with what `prepare` made of `data_dir`.
void start(const std::filesystem::path& data_dir, const BrowserBridge& bridge, Prepared prepared);

}  // namespace listen
}  // namespace browser
