// What comes back from the model service and the hosted relay outside a stream: the plain answer
// and the relay's failure bodies. The input is a name on the first line and the rest after it:
//   direct, hosted  the status on the next line, the content type on the one after (empty: none),
//                   then the body: a peer on 127.0.0.1 answers the model client's request with
//                   exactly that. A 2xx answer is the body read as JSON (the last of repeated
//                   keys), or the invalid-answer failure; a failure of the service is worded by
//                   its status alone, of the relay by its status and its body as far as 16 KiB;
//   failure         the status on the next line, then the relay's error body: the error's status
//                   and sentence are the relay table's, the wait of a busy answer is the body's own
//                   whole number of seconds, and a reset day is the day of its reset time;
//   date            a reset time: read as the C library reads the same date and time, and its day
//                   is the calendar day of that instant.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cloud/hosted.hpp"
#include "cloud/relay_failure.hpp"
#include "models/json.hpp"
#include "property.hpp"
#include "provider/openai.hpp"
#include "receipt/ledger.hpp"

namespace {

using models::AppError;
using models::json::Value;

constexpr std::string_view kDeviceToken = "tvd_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

// A peer on 127.0.0.1 that answers each connection with the bytes set last, once the request is
// in, then closes it. One request at a time: the model client's call is synchronous.
class Peer {
 public:
  Peer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      fuzz::fail("the answering peer listens on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // The peer lives as long as the process (its holder is never destroyed).
    thread_ = std::thread([this] { serve(); });
  }

  uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void answer_with(std::string bytes) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(bytes);
  }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      read_request(fd);
      std::string bytes;
      {
        std::lock_guard lock(mutex_);
        bytes = answer_;
      }
      // Every call here may be interrupted by a signal (the fuzzing driver's timer is one), and
      // is then made again.
      for (size_t at = 0; at < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      // The client ends the connection (the answer says it closes); then a reset ends it here, so
      // that neither side waits out a closing time: a run makes more connections than there
      // are local ports to wait on.
      char sink[4096];
      for (ssize_t n; (n = ::recv(fd, sink, sizeof sink, 0)) != 0;)
        if (n < 0 && errno != EINTR) break;
      linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    }
  }

  // Reads the head and a body of the length the head gives.
  static void read_request(int fd) {
    std::string in;
    char buffer[16384];
    size_t need = std::string::npos;
    while (need == std::string::npos || in.size() < need) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      in.append(buffer, static_cast<size_t>(n));
      if (need == std::string::npos) {
        size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        size_t length = 0;
        for (std::string_view name : {"Content-Length: ", "content-length: "})
          if (size_t at = in.find(name); at != std::string::npos && at < end)
            length = std::strtoul(in.c_str() + at + name.size(), nullptr, 10);
        need = end + 4 + length;
      }
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string answer_;
};

struct Road {
  Peer peer;
  std::shared_ptr<receipt::Ledger> ledger = std::make_shared<receipt::Ledger>(models::now_ms());
  std::optional<provider::OpenAi> direct;
  std::optional<provider::OpenAi> hosted;

  Road() {
    direct = *provider::OpenAi::with_base_url("sk-fuzz", peer.origin() + "/v1", ledger);
    auto relay = provider::OpenAi::hosted_relay(peer.origin(), std::string(kDeviceToken), ledger);
    if (!relay) fuzz::fail("the hosted client takes the peer's address");
    hosted = *relay;
  }
};

Road& road() {
  static Road* r = [] {
    // The reset day is the calendar day of a fixed zone, so that the check can know it.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    return new Road();
  }();
  return *r;
}

std::optional<uint16_t> status_of(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  uint16_t status = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    status = static_cast<uint16_t>(status * 10 + (c - '0'));
  }
  // Interim answers are the transport's business, and these three never carry a body.
  if (status < 200 || status == 204 || status == 205 || status == 304) return std::nullopt;
  return status;
}

// The status the relay table gives for a relay status.
uint16_t mapped_status(uint16_t relay) {
  switch (relay) {
    case 401:
    case 402:
    case 429:
    case 503:
      return relay;
    case 409:
      return 503;
    case 413:
      return 400;
    default:
      return 502;
  }
}

Value body_value(std::string_view body) {
  auto parsed = models::json::parse(body, models::json::Duplicates::keep_last);
  return parsed ? std::move(*parsed) : Value(nullptr);
}

// The seconds of a reset time by the C library's own calendar: none for a text that is not a
// date with an optional time and offset.
std::optional<int64_t> c_library_seconds(std::string_view text) {
  auto number = [&](size_t at, size_t count) -> std::optional<int> {
    if (text.size() < at + count) return std::nullopt;
    int n = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  size_t at = 10;
  if (at < text.size() && text[at] == 'T') {
    auto hours = number(11, 2), minutes = number(14, 2);
    if (!hours || !minutes || text.size() < 14 || text[13] != ':' || *hours > 23 || *minutes > 59)
      return std::nullopt;
    tm.tm_hour = *hours;
    tm.tm_min = *minutes;
    at = 16;
    if (at < text.size() && text[at] == ':') {
      auto seconds = number(17, 2);
      if (!seconds || *seconds > 60) return std::nullopt;
      tm.tm_sec = *seconds;
      at = 19;
      if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9';) ++at;
    }
  }
  int64_t offset = 0;
  const std::string_view rest = text.substr(at);
  if (!rest.empty() && rest != "Z") {
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':')
      return std::nullopt;
    auto oh = number(at + 1, 2), om = number(at + 4, 2);
    if (!oh || !om) return std::nullopt;
    offset = (rest[0] == '+' ? 1 : -1) * (int64_t{*oh} * 3600 + *om * 60);
  }
  return static_cast<int64_t>(::timegm(&tm)) - offset;
}

std::optional<std::string> calendar_day(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm day{};
  if (!::gmtime_r(&t, &day)) return std::nullopt;
  return std::string(kMonths[day.tm_mon]) + " " + std::to_string(day.tm_mday);
}

void check_date(std::string_view text) {
  auto seconds = cloud::iso_seconds(text);
  auto expected = c_library_seconds(text);
  fuzz::check(seconds == expected, "a reset time reads as the C library reads it");
  auto day = cloud::reset_day(text);
  fuzz::check(day.has_value() == seconds.has_value(), "a reset time that reads has a day");
  if (day) fuzz::check(day == calendar_day(*seconds), "a reset day is the day of its instant");
}

void check_failure(uint16_t status, std::string_view body) {
  const Value value = body_value(body);
  const AppError error = cloud::relay_failure(status, value);
  fuzz::check(error.status == mapped_status(status), "a relay failure gets the table's status");
  fuzz::check(!error.message.empty() && error.message.back() == '.',
              "a relay failure is worded as a sentence");
  const Value* retry = models::json::member(value, "retryAfterSeconds");
  if (status == 429 && error.message.find(" in a minute.") == std::string::npos) {
    const bool whole = retry && (retry->is_number_unsigned() || retry->is_number_integer());
    fuzz::check(whole && error.message.ends_with(" in " + retry->dump() + " seconds."),
                "a busy relay's wait is the whole number of seconds it sent");
  }
  const Value* resets = models::json::member(value, "resetsAt");
  if (status == 402 && resets && resets->is_string())
    if (auto day = cloud::reset_day(resets->get<std::string>()))
      if (error.message.find("allowance is held") == std::string::npos)
        fuzz::check(error.message.find(*day + ".") != std::string::npos,
                    "an allowance failure names the day the allowance resets");

  // The body as the client gathers it: whole up to 16 KiB, else nothing of it that is past.
  cloud::RelayErrorBody gathered;
  for (size_t at = 0; at < body.size() && gathered.take(body.substr(at, 1000)); at += 1000) {
  }
  fuzz::check(gathered.bytes().size() <= cloud::kRelayErrorBodyLimit &&
                  std::string_view(body).starts_with(gathered.bytes()),
              "a relay error body is gathered within its limit");
  const auto hosted = cloud::Hosted::create("http://127.0.0.1");
  fuzz::check(cloud::read_relay_failure(status, gathered.bytes(), hosted) ==
                  cloud::relay_failure(status, body_value(gathered.bytes())),
              "a gathered relay error body is read as its JSON");
}

void check_road(bool relay, uint16_t status, std::string_view content_type, std::string_view body) {
  Road& r = road();
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " Answer\r\n";
  if (!content_type.empty()) answer += "Content-Type: " + std::string(content_type) + "\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  answer += body;
  r.peer.answer_with(std::move(answer));
  const provider::OpenAi& client = relay ? *r.hosted : *r.direct;
  auto result = client.post("/responses", models::json::Sorted{{"model", "gpt-fuzz"}});

  if (status >= 200 && status <= 299) {
    auto value = models::json::parse(body, models::json::Duplicates::keep_last);
    if (value && body.size() <= provider::kAnswerLimit) {
      fuzz::check(result && *result == *value, "a 2xx answer is its body read as JSON");
    } else {
      fuzz::check(!result && result.error().status == 503,
                  "a 2xx answer that is no JSON is an unusable answer");
    }
    return;
  }
  fuzz::check(!result, "an answer that is not 2xx is a failure");
  if (!relay) {
    fuzz::check(result.error().status == 502, "a failure of the service is a 502");
    return;
  }
  const std::string_view kept =
      body.size() <= cloud::kRelayErrorBodyLimit ? body : std::string_view{};
  fuzz::check(result.error() == cloud::relay_failure(status, body_value(kept)),
              "a relay failure is worded by its status and its body as far as 16 KiB");
}

std::string_view next_line(std::string_view& text) {
  size_t line = text.find('\n');
  std::string_view head = text.substr(0, line);
  text = line == std::string_view::npos ? std::string_view{} : text.substr(line + 1);
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view name = next_line(input);
  if (name == "date") {
    check_date(input);
    return 0;
  }
  auto status = status_of(next_line(input));
  if (!status) return 0;
  if (name == "failure") {
    check_failure(*status, input);
  } else if (name == "direct" || name == "hosted") {
    const std::string_view content_type = next_line(input);
    // A header value holds no control character but a tab: with a line break it would be another
    // header, and with another control it is no answer the transport reads.
    for (unsigned char c : content_type)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return 0;
    check_road(name == "hosted", *status, content_type, input);
  }
  return 0;
}
