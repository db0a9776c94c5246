/*
 * Carries a session's JSON-RPC traffic over HTTP. A request encodes its message and posts it
 * through the manager's client, while a reader judges the head and then the body as they arrive;
 * what the reader holds at the end is weighed before the transport's own outcome. The session id
 * taken from the first answer, and the initialized flag, become headers of later requests.
 * `in_flight_` and `ran_out_` record how a request ended, so the places where they are set and
 * cleared are part of the contract. Notifications and the closing DELETE share the client but read
 * only a status.
 */
#include "connectors/mcp/session.hpp"

#include <algorithm>
#include <charconv>

#include "models/text.hpp"
#include "receipt/metering.hpp"

namespace mcp {

namespace {

using models::AppError;
using models::json::Value;
using Clock = std::chrono::steady_clock;

// How long an answer may go on to its end once the session has what it reads of it (the
// response, or a notice's status): a server ends its stream right after the response, and an
// answer read to its end leaves the connection open for the session's next request, where one
// cut off would close it. The rest is dropped unread.
constexpr std::chrono::milliseconds kAnswerEnd{20};

AppError failed(std::string_view message) {
  return AppError::unavailable(message);
}

// Accepts only a whole, non-negative JSON number: 7 gives 7, while "7", 7.0, null and -1 give
// none, which then equals no request's id.
std::optional<uint64_t> exact_id(const Value& id) {
  if (id.is_number_unsigned()) return id.get<uint64_t>();
  if (id.is_number_integer() && id.get<int64_t>() >= 0)
    return static_cast<uint64_t>(id.get<int64_t>());
  return std::nullopt;
}

// Blanks, control characters and bytes from 0x80 up fail, whether char is signed or not. An empty
// text passes, so the caller tests for that itself.
bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// The media type of a Content-Type value: before any ";", trimmed, ASCII lower-cased; empty when
// the header is missing or not plain visible ASCII (blanks allowed).
std::string media_type(std::optional<std::string_view> header) {
  if (!header) return {};
  if (!std::all_of(header->begin(), header->end(),
                   [](char c) { return c == ' ' || c == '\t' || (c >= 0x21 && c <= 0x7E); }))
    return {};
  // Without a ";" find gives npos and the whole value is taken. "Application/JSON; charset=utf-8"
  // becomes "application/json".
  std::string_view type = header->substr(0, header->find(';'));
  return models::text::to_lower_ascii(models::text::trim(type));
}

// The failure is reduced to none so that a plain body and an event can each report it with their
// own text.
std::optional<Value> parse(std::string_view text) {
  auto parsed = models::json::parse(text, models::json::Duplicates::keep_last);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Reads the answer to one request: the checks of its head, then its body, JSON or events, until
// the response to the request is complete.
class Reader final : public net::AnswerReader {
 public:
  // `session_id` refers to the session's own field, which head() writes directly, and `url` is
  // only a view, so a reader must not outlive the request that made it.
  Reader(uint64_t id, bool initialize, std::optional<std::string>& session_id, std::string_view url,
         uint64_t params_bytes, receipt::Ledger* ledger)
      : id_(id),
        initialize_(initialize),
        session_id_(session_id),
        url_(url),
        params_bytes_(params_bytes),
        ledger_(ledger) {}

  bool head(const net::AnswerHead& head) override {
    // Metered as soon as a head arrives and before it is judged, so a refused answer is counted
    // too, as unsuccessful unless its status is 2xx. A request that never gets a head is not
    // recorded here.
    if (ledger_) {
      receipt::outbound_call(receipt::Trigger::connector, receipt::CallKind::connector, url_,
                             params_bytes_, head.status >= 200 && head.status <= 299, *ledger_);
    }
    if (auto status = check_status(head.status); !status) return stop_with(status.error());
    // Only the answer to initialize may set the session id. A missing header is fine and leaves
    // the session without one, but a malformed value is refused, because base() sends it back as a
    // header on later requests.
    if (initialize_) {
      if (auto value = head.header("Mcp-Session-Id")) {
        if (value->empty() || value->size() > 1'024 || !visible_ascii(*value))
          return stop_with(failed(kBadSessionHeader));
        session_id_ = std::string(*value);
      }
    }
    // Set before the checks below, so a refusal from here on makes request() clear the id in
    // flight, while one from above leaves it. A 404 leaves the id set; a wrong content type clears
    // it.
    reached_body = true;
    // Turns away a declared oversize, such as 1048577, before its body is read. A length that is
    // not wholly a number, or overflows, is passed over, since chunk() counts the real bytes
    // anyway.
    if (auto length = head.header("Content-Length")) {
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
      if (ec == std::errc() && end == length->data() + length->size() && n > kReplyBytes)
        return stop_with(failed(kTooLarge));
    }
    const std::string type = media_type(head.header("Content-Type"));
    if (type == "application/json") {
      json_ = true;
    } else if (type != "text/event-stream") {
      return stop_with(failed(kContentType));
    }
    return true;
  }

  bool chunk(std::string_view bytes) override {
    // Counted before anything is stored, so the buffer cannot grow past the limit. The count
    // covers the whole answer, including events that turn out to be notifications.
    total_ += bytes.size();
    if (total_ > kReplyBytes) return stop_with(failed(kTooLarge));
    if (json_) {
      buffer_.append(bytes);
      return true;
    }
    auto pushed = sse_.push(bytes, id_);
    if (!pushed) return stop_with(std::move(pushed).error());
    // The outer value says the events were sound so far, the inner one that the response has come.
    // Returning false then ends the reading with `result` set.
    if (*pushed) {
      result = std::move(**pushed);
      return false;
    }
    return true;
  }

  // The end of a body read whole: the response to the request, or why there is none.
  models::Result<Value> finish() {
    // An event stream that held the response would have set `result` in chunk(), so a stream that
    // gets here ended without it. A JSON body is judged only now, when it is whole.
    if (!json_) return std::unexpected(failed(kStreamEnded));
    auto message = parse(buffer_);
    if (!message) return std::unexpected(failed(kNotJson));
    auto answer = TRY(rpc_result(*message, id_));
    if (!answer) return std::unexpected(failed(kGotNotification));
    return std::move(*answer);
  }

  std::optional<Value> result;
  std::optional<AppError> error;
  bool reached_body = false;

 private:
  // Returns false so that head() and chunk() can record the error and end the reading in one
  // statement.
  bool stop_with(AppError e) {
    error = std::move(e);
    return false;
  }

  uint64_t id_;
  bool initialize_;
  std::optional<std::string>& session_id_;
  std::string_view url_;
  uint64_t params_bytes_;
  receipt::Ledger* ledger_;
  bool json_ = false;
  uint64_t total_ = 0;
  std::string buffer_;
  Sse sse_;
};

// Reads nothing of a notification's answer but its status.
class StatusOnly final : public net::AnswerReader {
 public:
  bool head(const net::AnswerHead& head) override {
    // A status that is still none after the call therefore means that no head arrived, which is
    // how notify() tells a dead connection from a refusal.
    status = head.status;
    return false;
  }
  bool chunk(std::string_view) override { return false; }
  std::optional<uint16_t> status;
};

}  // namespace

models::Status check_status(uint16_t status) {
  if (status >= 200 && status <= 299) return models::ok();
  if (status >= 300 && status <= 399) return std::unexpected(failed(kRedirect));
  if (status == 401 || status == 403) return std::unexpected(AppError::forbidden(kAuthRejected));
  if (status == 404) return std::unexpected(failed(kNotFound));
  // Takes what is left, such as 400, 500 or a status below 200.
  return std::unexpected(failed(kHttpError));
}

// The order of the tests decides the meaning. A string method without an id is a notification and
// gives an empty success, so an event reader goes on waiting; any other message with a method is
// refused, as this side serves no requests. Only then is the id compared, and an error member wins
// over a result. For id 3, a result object under id 3 is returned and one under id 4 is a
// mismatch.
models::Result<std::optional<Value>> rpc_result(const Value& message, uint64_t id) {
  const Value* version = models::json::member(message, "jsonrpc");
  if (!message.is_object() || !version || !version->is_string() ||
      version->get_ref<const std::string&>() != "2.0")
    return std::unexpected(failed(kBadVersion));
  const Value* got_id = models::json::member(message, "id");
  const Value* method = models::json::member(message, "method");
  if (!got_id && method && method->is_string()) return std::optional<Value>();
  if (method) return std::unexpected(failed(kClientCapability));
  if (got_id && exact_id(*got_id) == id) {
    if (models::json::member(message, "error")) return std::unexpected(failed(kRemoteError));
    const Value* result = models::json::member(message, "result");
    if (result && result->is_object()) return std::optional<Value>(*result);
    return std::unexpected(failed(kNoResult));
  }
  return std::unexpected(failed(kMismatch));
}

models::Result<size_t> encoded_len(const Value& value) {
  // dump() throws on a string that is not UTF-8; the catch turns that into an ordinary error.
  try {
    return value.dump().size();
  } catch (const std::exception&) {
    return std::unexpected(AppError::bad_request(kInvalidJson));
  }
}

models::Result<std::optional<Value>> Sse::push(std::string_view chunk, uint64_t id) {
  for (char c : chunk) {
    // CR, LF and CRLF each end one line. The flag outlives the chunk, so a CR at the end of one
    // and an LF at the start of the next still count once; otherwise that LF would look like an
    // empty line and close the event too early.
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c != '\r' && c != '\n') {
      line_.push_back(c);
      continue;
    }
    // An empty line closes the event. One without data is skipped, and one holding a notification
    // is dropped and the loop goes on to the next event.
    if (line_.empty()) {
      if (!data_.empty()) {
        auto message = parse(data_);
        data_.clear();
        if (!message) return std::unexpected(failed(kEventNotJson));
        auto answer = TRY(rpc_result(*message, id));
        if (answer) return answer;
      }
    } else if (line_.size() > 4 && line_.starts_with("data:")) {
      // One blank after the colon is not part of the value, and several data lines of one event
      // are joined by newlines, so JSON split over two lines parses as one text. Lines of other
      // fields are ignored.
      std::string_view value = std::string_view(line_).substr(5);
      if (value.starts_with(' ')) value.remove_prefix(1);
      if (!data_.empty()) data_.push_back('\n');
      data_.append(value);
    }
    line_.clear();
  }
  // An unfinished line or event stays in `line_` and `data_` for the next chunk.
  return std::optional<Value>();
}

std::optional<std::chrono::milliseconds> Session::time_left(std::chrono::milliseconds limit) const {
  if (!deadline_) return limit;
  // The cast drops fractions, so less than one millisecond counts as passed. With a limit of 30000
  // ms and 5000 ms to the deadline the answer is 5000.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
  if (left.count() <= 0) return std::nullopt;
  return std::min(limit, left);
}

net::ClientRequest Session::base(std::string method) const {
  net::ClientRequest r;
  r.method = std::move(method);
  r.url = server_.url;
  r.use_proxies = false;
  r.finish_after_stop = kAnswerEnd;
  r.headers.emplace_back("Accept", "application/json, text/event-stream");
  if (!server_.bearerToken.empty())
    r.headers.emplace_back("Authorization", "Bearer " + server_.bearerToken);
  // Both headers follow the state at the time of the call: the first initialize carries neither,
  // and the version appears only after the caller has used set_initialized().
  if (session_id_) r.headers.emplace_back("Mcp-Session-Id", *session_id_);
  if (initialized_) r.headers.emplace_back("MCP-Protocol-Version", std::string(kProtocolVersion));
  return r;
}

models::Result<Value> Session::request(std::string_view method, const Value& params) {
  // The id is used up even if the request fails before it is sent, so no two requests of a session
  // share one.
  const uint64_t id = next_id_++;
  const size_t params_bytes = TRY(encoded_len(params));
  Value message = Value::object();
  message["id"] = id;
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  message["params"] = params;

  // Nothing has been sent yet, so these two exits do not mark this id as in flight.
  if (stop_.stop_requested()) return std::unexpected(AppError::cancelled());
  const auto left = time_left(manager_.limits().request);
  if (!left) {
    ran_out_ = true;
    return std::unexpected(failed(kRequestFailed));
  }
  // From here the request may reach the server, so until its answer is read it is in flight.
  in_flight_ = id;
  net::ClientRequest r = base("POST");
  r.headers.emplace_back("Content-Type", "application/json");
  // Goes through the catch in encoded_len first, so that the bare dump() below cannot throw.
  TRY(encoded_len(message));
  r.body = message.dump();
  r.total_timeout = *left;
  r.connect_timeout = std::min(manager_.limits().connect, *left);

  Reader reader(id, method == "initialize", session_id_, server_.url, params_bytes,
                manager_.ledger());
  const net::Outcome outcome = manager_.client().perform(r, reader, stop_);
  // A time-out of a request whose limit was cut to the deadline is the deadline's.
  const bool past_deadline =
      *left < manager_.limits().request || (deadline_ && Clock::now() >= *deadline_);

  // What the reader holds comes before the outcome: a result already complete counts even if a
  // stop or the deadline arrived meanwhile.
  if (reader.result) {
    in_flight_.reset();
    return std::move(*reader.result);
  }
  if (reader.error) {
    if (reader.reached_body) in_flight_.reset();
    return std::unexpected(std::move(*reader.error));
  }
  // The reader reached no verdict, so the outcome decides. The id stays in flight if the request
  // was cancelled, unreachable, timed out or given up for the deadline.
  switch (outcome) {
    case net::Outcome::cancelled:
      return std::unexpected(AppError::cancelled());
    case net::Outcome::unreachable:
    case net::Outcome::timed_out:
      if (stop_.stop_requested()) return std::unexpected(AppError::cancelled());
      if (past_deadline) ran_out_ = true;
      return std::unexpected(failed(kRequestFailed));
    case net::Outcome::interrupted:
    case net::Outcome::stopped:
      if (stop_.stop_requested()) return std::unexpected(AppError::cancelled());
      if (past_deadline) {
        ran_out_ = true;
      } else {
        // The stream broke off by itself within the limits, so this side abandoned nothing and no
        // id is left to report.
        in_flight_.reset();
      }
      return std::unexpected(failed(kStreamFailed));
    case net::Outcome::complete:
      break;
  }
  in_flight_.reset();
  return reader.finish();
}

models::Status Session::notify(std::string_view method, const std::optional<Value>& params,
                               std::optional<std::chrono::milliseconds> limit) {
  Value message = Value::object();
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  if (params) message["params"] = *params;
  net::ClientRequest r = base("POST");
  r.headers.emplace_back("Content-Type", "application/json");
  auto text = encoded_len(message);
  if (!text) return std::unexpected(text.error());
  r.body = message.dump();
  // A default token never asks for a stop, so with a `limit` neither the session's stop nor its
  // deadline applies.
  std::stop_token stop;
  if (limit) {
    // A notice of its own limit goes out even after the work was stopped.
    r.total_timeout = *limit;
  } else {
    stop = stop_;
    const auto left = time_left(manager_.limits().request);
    if (!left) {
      ran_out_ = true;
      return std::unexpected(failed(kUnreachable));
    }
    r.total_timeout = *left;
  }
  r.connect_timeout = std::min(manager_.limits().connect, r.total_timeout);
  StatusOnly reader;
  const net::Outcome outcome = manager_.client().perform(r, reader, stop);
  if (!reader.status) {
    if (outcome == net::Outcome::cancelled) return std::unexpected(AppError::cancelled());
    if (!limit && deadline_ &&
        (r.total_timeout < manager_.limits().request || Clock::now() >= *deadline_))
      ran_out_ = true;
    return std::unexpected(failed(kUnreachable));
  }
  if (auto status = check_status(*reader.status); !status) return status;
  // A 200 passes the check above and still fails here: only 202 acknowledges a notification.
  if (*reader.status != 202) return std::unexpected(failed(kNotAcknowledged));
  return models::ok();
}

void Session::close() {
  if (!session_id_) return;
  net::ClientRequest r = base("DELETE");
  // Neither the stop nor the deadline is consulted, so the session can still be ended after its
  // work was cancelled or ran out.
  r.total_timeout = manager_.limits().close;
  r.connect_timeout = std::min(manager_.limits().connect, r.total_timeout);
  StatusOnly reader;
  // Whatever the server answers, or fails to, the session is over for this side.
  (void)manager_.client().perform(r, reader);
}

}  // namespace mcp
