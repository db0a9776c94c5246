#pragma once
// A stand-in for the extension's native host on the bridge socket: it connects to `bridge.sock`
// as the host does, speaks the frame protocol, and lets a test send the hello (the real secret
// from `bridge.json`, or any other) and read what the runtime sends back.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "browser/bridge.hpp"
#include "browser/fd_stream.hpp"
#include "browser/frame.hpp"
#include "models/json.hpp"
#include "store/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

class FakeExtension {
 public:
  // Connects to the socket of the bridge folder; check `connected()`.
  explicit FakeExtension(const std::filesystem::path& bridge_dir) : dir_(bridge_dir) {
    const std::string path = (bridge_dir / "bridge.sock").native();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    fd_ = store::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
      fd_.reset();
  }

  bool connected() const { return fd_.valid(); }

  // The secret of the rendezvous file.
  std::string secret() const {
    auto value = models::json::parse(read_file(dir_ / "bridge.json"));
    return value ? (*value)["secret"].get<std::string>() : std::string();
  }

  // A hello as the host sends it, with the runtime's own origin and the rendezvous secret.
  models::json::Value hello(std::optional<std::string> version = "1.4.0") const {
    models::json::Value h{{"type", "hello"},
                          {"protocol", 1},
                          {"secret", secret()},
                          {"origin", browser::extension_origin()}};
    if (version) h["extension"] = *version;
    return h;
  }

  bool send(const models::json::Value& message) {
    browser::FdStream stream(fd_.get(), true);
    stream.set_deadline(browser::FdStream::Clock::now() + std::chrono::seconds(10));
    return browser::frame::write(stream, message).has_value();
  }

  // The next message; none at the end of the stream, on a bad frame or after `within`.
  std::optional<models::json::Value> receive(
      std::chrono::milliseconds within = std::chrono::seconds(10)) {
    browser::FdStream stream(fd_.get(), true);
    stream.set_deadline(browser::FdStream::Clock::now() + within);
    auto read = browser::frame::read(stream);
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
  }

  // Whether the runtime ended the stream (rather than sending more or going quiet).
  bool ended(std::chrono::milliseconds within = std::chrono::seconds(10)) {
    browser::FdStream stream(fd_.get(), true);
    stream.set_deadline(browser::FdStream::Clock::now() + within);
    auto read = browser::frame::read(stream);
    return read && !*read;
  }

  // Sends the hello and gives the reply.
  std::optional<models::json::Value> greet(const models::json::Value& hello) {
    if (!send(hello)) return std::nullopt;
    return receive();
  }

  // Answers the next command with `data`; gives the command.
  std::optional<models::json::Value> answer_next(const models::json::Value& data) {
    for (;;) {
      auto message = receive();
      if (!message) return std::nullopt;
      if ((*message)["type"] != "command") continue;
      send(models::json::Value{
          {"type", "result"}, {"id", (*message)["id"]}, {"ok", true}, {"data", data}});
      return message;
    }
  }

  void close_sending() { ::shutdown(fd_.get(), SHUT_WR); }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path dir_;
  store::UniqueFd fd_;
};

}  // namespace testing_support
