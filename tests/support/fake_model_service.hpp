#pragma once
// A stand-in for the model service and the hosted relay on 127.0.0.1: it records every request
// exactly as received and answers with scripted answers, which may come slowly, arrive in pieces
// (server-sent event streams), stop part-way or carry any status and headers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;
  HeaderList headers;  // names as sent, in order
  std::string body;    // de-chunked when it came chunked
  std::string head;    // the request line and header lines exactly as received

  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedAnswer {
  int status = 200;
  HeaderList headers;                           // besides the framing headers the fake adds itself
  std::vector<std::string> pieces;              // the body, written piece by piece
  std::chrono::milliseconds before_head{0};     // wait before anything is written
  std::chrono::milliseconds between_pieces{0};  // wait before each piece after the first
  bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
  // Announce a longer body than is sent, then close: the body is cut off.
  bool cut_off = false;

  static ScriptedAnswer json(int status, std::string body);
  static ScriptedAnswer text(int status, std::string content_type, std::string body);
  // A text/event-stream answer sent chunked, one piece at a time.
  static ScriptedAnswer events(std::vector<std::string> pieces);
};

class FakeModelService {
 public:
  FakeModelService();  // listens on a free port of 127.0.0.1
  ~FakeModelService();
  FakeModelService(const FakeModelService&) = delete;
  FakeModelService& operator=(const FakeModelService&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" and that followed by a path.
  std::string origin() const;
  std::string url(std::string_view path) const { return origin() + std::string(path); }

  // Answers for requests to `path` (without the query), taken in order; the last one repeats.
  // Unscripted paths get 404 with a small JSON body.
  void script(std::string path, std::vector<ScriptedAnswer> answers);
  void script(std::string path, ScriptedAnswer answer) {
    script(std::move(path), std::vector<ScriptedAnswer>{std::move(answer)});
  }

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // How many connections the fake has accepted so far.
  size_t connection_count() const;
  // Waits until at least `count` requests have arrived.
  bool wait_for_requests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void accept_loop();
  void serve(int fd);
  ScriptedAnswer next_answer(const std::string& path);
  bool pause(std::chrono::milliseconds d);  // false when stopping

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  size_t accepted_ = 0;
  std::vector<int> open_fds_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
};

// One part of a multipart/form-data body, as a test reads it back.
struct MultipartPart {
  std::vector<std::string> header_lines;  // exactly as written, in order
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  std::string data;
};

// The parts of a body whose Content-Type names the boundary; none when the body does not parse.
std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view content_type,
                                                          std::string_view body);

}  // namespace testing_support
