#include "net/http_client.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

#include "models/text.hpp"
#include "net/curl_library.hpp"
#include "net/http_client_testing.hpp"

namespace net {

namespace {

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos ||
         s.find('\0') != std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The three-digit code of a status line ("HTTP/1.1 200 OK", "HTTP/2 404").
std::optional<uint16_t> status_of(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  uint16_t code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    char c = line[i];
    if (c < '0' || c > '9') return std::nullopt;
    code = static_cast<uint16_t>(code * 10 + (c - '0'));
  }
  return code;
}

using Clock = std::chrono::steady_clock;

// How much of an answer is taken in, and dropped, after its reader stopped, at most.
constexpr size_t kFinishBytes = 64 * 1024;

struct Transfer {
  AnswerReader& reader;
  std::stop_token stop;
  AnswerHead head;
  bool head_delivered = false;
  bool stopped = false;
  // How long the answer may go on to its end once the reader stopped (`finish_after_stop`),
  // until when, and how much of it was dropped so far.
  std::chrono::milliseconds finish{0};
  std::optional<Clock::time_point> finish_by;
  size_t dropped = 0;

  // The reader wants no more of the answer: what the transport hands on from here is dropped,
  // while the answer may still finish; otherwise the transfer ends at once.
  size_t stop_reading(size_t length) {
    stopped = true;
    if (finish.count() > 0) finish_by = Clock::now() + finish;
    return drop(length);
  }
  size_t drop(size_t length) {
    if (!finish_by) return 0;
    dropped += length;
    return dropped <= kFinishBytes ? length : 0;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  if (t.stopped) return t.drop(length);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer's headers are forgotten.
    t.head = AnswerHead{};
    t.head.status = status_of(trim_blanks(line)).value_or(0);
    return length;
  }
  std::string_view content = trim_blanks(line);
  if (content.empty()) {
    if (t.head.status >= 100 && t.head.status < 200) return length;
    if (!t.head_delivered) {
      t.head_delivered = true;
      if (!t.reader.head(t.head)) return t.stop_reading(length);
    }
    return length;
  }
  size_t colon = content.find(':');
  if (colon != std::string_view::npos)
    t.head.headers.emplace_back(std::string(content.substr(0, colon)),
                                std::string(trim_blanks(content.substr(colon + 1))));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (t.stopped) return t.drop(length);
  if (!t.head_delivered) {
    t.head_delivered = true;
    if (!t.reader.head(t.head)) return t.stop_reading(length);
  }
  if (length == 0) return 0;
  if (!t.reader.chunk(std::string_view(data, length))) return t.stop_reading(length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.stop.stop_requested()) return 1;
  // An answer let finish after its reader stopped gets no longer than it was given, even where
  // no loop of the client's watches the time.
  return t.finish_by && Clock::now() >= *t.finish_by ? 1 : 0;
}

// A form part read straight from the caller's buffer, so large audio is not copied again.
struct PartSource {
  const std::string* data;
  size_t position = 0;
};

size_t read_part(char* buffer, size_t size, size_t count, void* user) {
  auto& source = *static_cast<PartSource*>(user);
  size_t room = size * count;
  size_t left = source.data->size() - source.position;
  size_t n = left < room ? left : room;
  std::memcpy(buffer, source.data->data() + source.position, n);
  source.position += n;
  return n;
}

int seek_part(void* user, curl_off_t offset, int origin) {
  auto& source = *static_cast<PartSource*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > source.data->size())
    return CURL_SEEKFUNC_CANTSEEK;
  source.position = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The handles of one request, each freed through the library that made it.
struct EasyDeleter {
  const curl::Api* api;
  void operator()(CURL* e) const { api->easy_cleanup(e); }
};
struct ListDeleter {
  const curl::Api* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
struct MimeDeleter {
  const curl::Api* api;
  void operator()(curl_mime* m) const { api->mime_free(m); }
};
struct MultiDeleter {
  const curl::Api* api;
  void operator()(CURLM* m) const { api->multi_cleanup(m); }
};

}  // namespace

std::optional<std::string_view> AnswerHead::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (http::header_name_equals(k, name)) return std::string_view(v);
  return std::nullopt;
}

std::string safe_form_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    out.push_back((models::text::is_ascii_control(u) || c == '"' || c == '\\') ? '_' : c);
  }
  return out;
}

// The pool shared by every request of one client: connections, name lookups and TLS sessions,
// each behind its own lock as the transport library asks. The library is loaded, and the pool
// made, by the client's first request rather than with the client, so that a process pays for
// the library only once it sends something.
struct HttpClient::Shared {
  // The library to load on its own instead of the process's one (tests only).
  std::optional<std::string> library_name;
  std::optional<curl::Api> own_library;
  const curl::Api* api = nullptr;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::once_flag prepared;

  ~Shared() {
    if (share) api->share_cleanup(share);
  }

  // Whether the library and the pool are there; the first call makes them, and every later one
  // gives the same answer. A client whose library cannot be loaded or set up never sends.
  bool ready() {
    std::call_once(prepared, [this] { prepare(); });
    return share != nullptr;
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

 private:
  void prepare() {
    const curl::Api* found = nullptr;
    if (library_name) {
      own_library = curl::load(library_name->c_str());
      if (own_library) found = &*own_library;
    } else {
      found = curl::library();
    }
    if (!found) return;
    CURLSH* made = found->share_init();
    if (!made) return;
    api = found;
    bool ok = api->share_setopt(made, CURLSHOPT_LOCKFUNC, &Shared::lock) == CURLSHE_OK &&
              api->share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) == CURLSHE_OK &&
              api->share_setopt(made, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
              api->share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
              api->share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
              api->share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) {
      api->share_cleanup(made);
      return;
    }
    share = made;
  }
};

void load_transport() {
  (void)curl::library();
}

std::shared_ptr<HttpClient> HttpClient::create() {
  return std::shared_ptr<HttpClient>(new HttpClient(std::make_unique<Shared>()));
}

std::shared_ptr<HttpClient> HttpClientTesting::loading(std::string library_name) {
  auto shared = std::make_unique<HttpClient::Shared>();
  shared->library_name = std::move(library_name);
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(shared)));
}

HttpClient::HttpClient(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
HttpClient::~HttpClient() = default;

namespace {

// A request the transport could never send as asked: a line break in the URL, the method or a
// header would end the line it sits in, and a colon in a name would split it.
bool is_sendable(const ClientRequest& request) {
  if (has_line_break(request.url) || has_line_break(request.method)) return false;
  for (const auto& [name, value] : request.headers)
    if (has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
      return false;
  return true;
}

// The transport's own time limits stand behind the client's, which are measured on the steady
// clock (the transport keeps time on a clock of its own): they only end a transfer whose wait
// the client's loop could not end itself.
constexpr std::chrono::milliseconds kBackstop{1'000};

// Whole milliseconds from now until `end`, rounded up: a wait of that long never ends before it.
std::chrono::milliseconds until(Clock::time_point end, Clock::time_point now) {
  if (end <= now) return std::chrono::milliseconds::zero();
  return std::chrono::ceil<std::chrono::milliseconds>(end - now);
}

// When the request must have ended: its total time from now, or its deadline when that is sooner.
Clock::time_point end_of(const ClientRequest& request, Clock::time_point now) {
  Clock::time_point end = now + request.total_timeout;
  if (request.deadline && *request.deadline < end) end = *request.deadline;
  return end;
}

// No redirects, no user-agent, no verbose output; http and https only.
void set_transfer_options(const curl::Api& c, CURL* e, const ClientRequest& request,
                          Transfer& transfer, CURLSH* share, Clock::time_point end) {
  c.easy_setopt(e, CURLOPT_VERBOSE, 0L);
  c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(e, CURLOPT_SHARE, share);
  c.easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // A connect time-out at or past the end is the end's, which the client keeps itself.
  const auto now = Clock::now();
  const auto backstop = until(end, now) + kBackstop;
  const bool connect_first = now + request.connect_timeout < end;
  c.easy_setopt(
      e, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(connect_first ? request.connect_timeout.count() : backstop.count()));
  c.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(backstop.count()));
  // An empty proxy turns off the proxies the transport would otherwise take from the environment.
  if (!request.use_proxies) c.easy_setopt(e, CURLOPT_PROXY, "");
  // A proxy's answer to CONNECT is not the peer's answer: only the peer's head reaches the reader.
  c.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c.easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  c.easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  c.easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  c.easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  c.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
  c.easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
}

// What the transport reads while it sends: the header list and the multipart body with the
// sources of its parts. It must outlive the transfer.
struct Outgoing {
  explicit Outgoing(const curl::Api& c)
      : api(c),
        headers(nullptr, ListDeleter{&c}),
        connect_to(nullptr, ListDeleter{&c}),
        mime(nullptr, MimeDeleter{&c}) {}

  const curl::Api& api;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::unique_ptr<curl_slist, ListDeleter> connect_to;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  std::vector<PartSource> sources;

  bool add_header(const std::string& line) {
    // Appending returns the head of the list, or nothing (the list unchanged) when it fails.
    curl_slist* head = api.slist_append(headers.get(), line.c_str());
    if (!head) return false;
    (void)headers.release();
    headers.reset(head);
    return true;
  }
};

bool set_headers(const curl::Api& c, CURL* e, const ClientRequest& request, Outgoing& out) {
  for (const auto& [name, value] : request.headers)
    if (!out.add_header(name + ": " + value)) return false;
  // Bodies go at once: waiting for an interim 100 answer only slows every large request.
  if (!out.add_header("Expect:")) return false;
  c.easy_setopt(e, CURLOPT_HTTPHEADER, out.headers.get());
  return true;
}

// Every host and port of the request (the empty names match any) goes to the one address.
bool set_connect_to(const curl::Api& c, CURL* e, const ClientRequest& request, Outgoing& out) {
  if (!request.connect_to) return true;
  const auto& [address, port] = *request.connect_to;
  if (has_line_break(address) || address.empty()) return false;
  const std::string entry = "::" + address + ":" + std::to_string(port);
  out.connect_to.reset(c.slist_append(nullptr, entry.c_str()));
  if (!out.connect_to) return false;
  c.easy_setopt(e, CURLOPT_CONNECT_TO, out.connect_to.get());
  return true;
}

// The multipart body. The library stops filling a send at every part it reads through a callback,
// so a form of small parts read that way goes out as a send per part and its boundary, each one
// woken for at the other end: small parts are handed over as copies, which it packs into one
// send. A large part is read from the request where it lies, so that it is never held twice.
bool set_form(const curl::Api& c, CURL* e, const ClientRequest& request, Outgoing& out) {
  out.mime.reset(c.mime_init(e));
  if (!out.mime) return false;
  out.sources.reserve(request.form->size());
  for (const auto& part : *request.form) {
    curl_mimepart* p = c.mime_addpart(out.mime.get());
    if (!p || has_line_break(part.name)) return false;
    c.mime_name(p, part.name.c_str());
    if (part.data.size() <= kCopiedFormPart) {
      if (c.mime_data(p, part.data.data(), part.data.size()) != CURLE_OK) return false;
    } else {
      out.sources.push_back(PartSource{&part.data, 0});
      c.mime_data_cb(p, static_cast<curl_off_t>(part.data.size()), &read_part, &seek_part, nullptr,
                     &out.sources.back());
    }
    if (part.file_name) c.mime_filename(p, safe_form_file_name(*part.file_name).c_str());
    if (part.content_type) {
      if (has_line_break(*part.content_type)) return false;
      c.mime_type(p, part.content_type->c_str());
    }
  }
  c.easy_setopt(e, CURLOPT_MIMEPOST, out.mime.get());
  if (request.method != "POST") c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  return true;
}

// The method and the body: a form, nothing for GET, the body bytes otherwise (a method other than
// POST sends them only when there are any).
bool set_method_and_body(const curl::Api& c, CURL* e, const ClientRequest& request, Outgoing& out) {
  if (request.form) return set_form(c, e, request, out);
  if (request.method == "GET") {
    c.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    c.easy_setopt(e, CURLOPT_POST, 1L);
    c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    c.easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      c.easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }
  }
  return true;
}

// Runs the transfer to its end, or until `end`. It runs on a multi handle of its own so that a stop
// request can wake the wait for the peer at once; the progress callback alone would notice it only
// at the transport's next progress tick, up to a second later. An answer whose reader stopped and
// that has not finished in the time it was given is cut off, which closes its connection.
CURLcode run(const curl::Api& c, CURL* e, const Transfer& transfer, Clock::time_point end) {
  const std::stop_token& stop = transfer.stop;
  std::unique_ptr<CURLM, MultiDeleter> multi(c.multi_init(), MultiDeleter{&c});
  if (!multi) return c.easy_perform(e);
  CURLM* m = multi.get();
  if (c.multi_add_handle(m, e) != CURLM_OK) return c.easy_perform(e);
  CURLcode code = CURLE_OK;
  {
    std::stop_callback wake(stop, [&c, m] { c.multi_wakeup(m); });
    for (;;) {
      int running = 0;
      if (c.multi_perform(m, &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* message = c.multi_info_read(m, &queued))
          if (message->msg == CURLMSG_DONE && message->easy_handle == e)
            code = message->data.result;
        break;
      }
      if (stop.stop_requested()) {
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      const auto now = Clock::now();
      if (now >= end) {
        code = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      Clock::time_point wait_end = end;
      if (transfer.finish_by) {
        if (now >= *transfer.finish_by) {
          code = CURLE_WRITE_ERROR;
          break;
        }
        wait_end = std::min(end, *transfer.finish_by);
      }
      // The transport shortens the wait to its own next time-out.
      const auto wait = std::min(until(wait_end, now), std::chrono::milliseconds(1000));
      if (c.multi_poll(m, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  c.multi_remove_handle(m, e);
  return code;
}

Outcome outcome_of(CURLcode code, Transfer& transfer) {
  if (transfer.stop.stop_requested()) return Outcome::cancelled;
  if (transfer.stopped) return Outcome::stopped;
  if (code == CURLE_OK) {
    if (!transfer.head_delivered) {
      // An answer without a body still has its head.
      transfer.head_delivered = true;
      if (transfer.head.status == 0) return Outcome::unreachable;
      if (!transfer.reader.head(transfer.head)) return Outcome::stopped;
    }
    return Outcome::complete;
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return Outcome::cancelled;
  if (transfer.head_delivered) return Outcome::interrupted;
  if (code == CURLE_OPERATION_TIMEDOUT) return Outcome::timed_out;
  return Outcome::unreachable;
}

}  // namespace

Outcome HttpClient::perform(const ClientRequest& request, AnswerReader& reader,
                            std::stop_token stop) {
  if (stop.stop_requested()) return Outcome::cancelled;
  if (!is_sendable(request)) return Outcome::unreachable;
  // The first request that gets this far loads the library and makes the pool.
  if (!shared_->ready()) return Outcome::unreachable;
  const curl::Api& c = *shared_->api;
  std::unique_ptr<CURL, EasyDeleter> easy(c.easy_init(), EasyDeleter{&c});
  if (!easy) return Outcome::unreachable;
  const Clock::time_point end = end_of(request, Clock::now());
  Transfer transfer{reader, stop, {}, false, false, request.finish_after_stop, std::nullopt, 0};
  set_transfer_options(c, easy.get(), request, transfer, shared_->share, end);
  Outgoing outgoing(c);
  if (!set_headers(c, easy.get(), request, outgoing) ||
      !set_connect_to(c, easy.get(), request, outgoing) ||
      !set_method_and_body(c, easy.get(), request, outgoing))
    return Outcome::unreachable;
  CURLcode code = run(c, easy.get(), transfer, end);
  return outcome_of(code, transfer);
}

}  // namespace net
