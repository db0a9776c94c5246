#pragma once
// The native-messaging host mode: Chrome starts this program for the runtime's own extension and
// talks to it in frames on standard input and output. The host finds the running server through
// the rendezvous file of the bridge folder, connects to its socket, presents the secret in a
// hello, and then relays the extension's frames to the server and the server's to the extension,
// keeping the extension told of the connection with status frames. It retries every few seconds
// while the server cannot be reached, and ends when Chrome closes its input, when the server
// refuses the extension as not set up, or when the server sends a shutdown.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "store/unique_fd.hpp"

namespace browser::host {

inline constexpr size_t kQueueFrames = 32;
inline constexpr std::chrono::seconds kRetryEvery{3};
inline constexpr std::chrono::seconds kFirstFrameWithin{5};
inline constexpr std::chrono::seconds kConnectWithin{2};
inline constexpr std::chrono::seconds kReplyWithin{5};
inline constexpr std::chrono::seconds kWriterGrace{2};
inline constexpr size_t kRendezvousBytes = 4096;
inline constexpr size_t kMessageChars = 200;

inline constexpr std::string_view kOpenOstrel = "Open Ostrel to let its helpers work in Chrome.";
inline constexpr std::string_view kNotPrivate =
    "Ostrel's Chrome connection file is not private. Quit and reopen Ostrel.";
inline constexpr std::string_view kOtherProfile = "Ostrel is connected to another Chrome profile.";
inline constexpr std::string_view kSetUpChrome = "Set up Chrome in Ostrel Settings.";
inline constexpr std::string_view kDisconnected = "Chrome was disconnected in Ostrel.";
inline constexpr std::string_view kNotOurExtension = "This Chrome extension is not Ostrel's.";
inline constexpr std::string_view kNoDataFolder = "Could not find the Ostrel data folder.";

// The extension origin when the arguments (program name excluded) have one of the forms Chrome
// uses: the origin alone; "--browser-host" and the origin; the origin and "--parent-window=...".
std::optional<std::string> origin_argument(const std::vector<std::string>& args);

// OSTREL_BROWSER_BRIDGE_DIR when it is an absolute path, else the bridge folder under HOME.
std::optional<std::filesystem::path> default_bridge_dir();

// The frame's string `message` cut to 200 characters, else the fallback.
std::string message_of(const models::json::Value& frame, std::string_view fallback);

// The status frame for the state, or none when it equals the last one sent (then kept as last).
std::optional<models::json::Value> status_frame(std::optional<models::json::Value>& last,
                                                bool connected, std::optional<std::string> message);

// Why a connection attempt failed: the message for the extension, and whether Chrome is not set
// up in the app (which ends the host).
struct ConnectFailure {
  bool setup = false;
  std::string message;
  bool operator==(const ConnectFailure&) const = default;
};

// One attempt: the socket after the server's welcome, or the failure.
std::expected<store::UniqueFd, ConnectFailure> connect(const std::filesystem::path& bridge_dir,
                                                       std::string_view origin,
                                                       std::string_view version);

// Relays between the two descriptors (Chrome's side) and the server until one of the ends.
void relay(int in, int out, std::chrono::milliseconds retry, std::string_view origin,
           const std::filesystem::path& bridge_dir);

// The host mode as the process entry runs it on standard input and output: the origin must be
// the runtime's own extension's, and a bridge folder must be found.
std::expected<void, std::string> run(std::string_view origin);

}  // namespace browser::host
