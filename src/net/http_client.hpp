#pragma once
// The outbound HTTP client: blocking requests to the model service, the hosted relay and other
// peers. Answers are handed to a reader as they arrive (the head first, then the body in chunks),
// so a caller can apply its own limits and stop early. Every request has a connect and a total
// time-out and can be cancelled through a stop token from another thread. Redirects are never
// followed and no user-agent is sent unless a request names one; proxies come from the
// environment (unless a request refuses them) and TLS uses the system's roots.
//
// Nothing of a request (its URL, headers or body) ever reaches a log or an error text: the
// outcome of a request is one of a few plain values, never the transport library's own message.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/http.hpp"

namespace net {

// One part of a multipart/form-data body. A part with a file name is a file part.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};
using Form = std::vector<FormPart>;
// Parts up to this size are copied into the library as the request is set up; larger ones are
// read from the request while it is sent.
inline constexpr size_t kCopiedFormPart = 64 * 1024;

struct ClientRequest {
  std::string method = "POST";
  std::string url;
  http::Headers headers;     // names and values as sent; a value with CR or LF is refused
  std::string body;          // the body, unless `form` is set
  std::optional<Form> form;  // a multipart/form-data body with a boundary of the client's
  std::chrono::milliseconds connect_timeout{10'000};
  // From the start of connecting until the whole answer has been read, streamed bodies included.
  std::chrono::milliseconds total_timeout{60'000};
  // The moment by which the whole answer must have been read, beside `total_timeout`: the request
  // ends at whichever comes first. Both are measured on the steady clock, and a request never
  // ends for either before that clock has reached it, so a caller that sees its own deadline
  // still ahead knows the request did not end for it.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Once the reader stops, the rest of the answer is still taken in, and dropped unread, for up
  // to this long (64 KiB of it at most), so that an answer that ends right after what the reader
  // wanted leaves its connection open for the next request. An answer that goes on longer is cut
  // off then, as it is at once when this is zero, and its connection is closed.
  std::chrono::milliseconds finish_after_stop{0};
  // False: straight to the peer, whatever proxy the environment names.
  bool use_proxies = true;
  // The connection goes to this address ("203.0.113.7" or "[2001:db8::7]") and port, whatever
  // the URL's host would resolve to, while the Host header and the TLS server name keep the
  // URL's host. None: the host is resolved as usual.
  std::optional<std::pair<std::string, uint16_t>> connect_to;
};

struct AnswerHead {
  uint16_t status = 0;
  http::Headers headers;  // in the order received, names as sent
  // The first header of that name (any case), its value with the surrounding blanks removed.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Reads one answer as it arrives. Either function returns false to stop reading there.
class AnswerReader {
 public:
  virtual ~AnswerReader() = default;
  // Once, when the status line and the headers of the final answer are in.
  virtual bool head(const AnswerHead& head) = 0;
  // For each piece of the body, in order, after `head`.
  virtual bool chunk(std::string_view bytes) = 0;
};

enum class Outcome {
  complete,     // the whole answer was read
  stopped,      // the reader stopped reading
  unreachable,  // no answer: the address, the connection or TLS failed, or the request was unusable
  timed_out,    // no answer before the connect or the total time-out passed
  interrupted,  // the head arrived but the body failed (a time-out included)
  cancelled,    // a stop was requested
};

// The file name as a multipart part carries it: control characters, quotes and backslashes become
// "_", so a name from outside can never end the header line or the quoted value it sits in.
std::string safe_form_file_name(std::string_view name);

// Loads and sets up the process's transport library on the calling thread, unless that is done
// or under way already (then it waits for it): what the first request would otherwise do. While
// the loader maps the library and its dependencies, no thread of the process can start another,
// so a long-running process does it once its own threads have started, before it has anything
// to send.
void load_transport();

class HttpClient {
 public:
  // One client with one connection pool for every request made through it; safe to use from
  // many threads at once. The transport library is loaded and set up by the first request (unless
  // `load_transport` did it before), not here; when it cannot be, that request and every later
  // one is `unreachable`.
  static std::shared_ptr<HttpClient> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and hands the answer to the reader; blocks until the answer has been read,
  // the reader stops, the request fails or a stop is requested through `stop` (which wakes the
  // wait at once).
  Outcome perform(const ClientRequest& request, AnswerReader& reader, std::stop_token stop = {});

  struct Shared;

 private:
  friend struct HttpClientTesting;
  explicit HttpClient(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};

}  // namespace net
