/*
 * Sends one request under fixed limits and sorts what came back. `send` hands a `Collect` to the
 * HTTP client, which fills the `Reply` as the head and the chunks arrive and can stop the reading
 * early. A caller must therefore check the status and `whole()` as well as whether there is a
 * reply.
 */
#include "google_auth/provider_client.hpp"

#include "weburl/weburl.hpp"

namespace google_auth {

namespace {

constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kTotalTimeout{20};
constexpr std::string_view kUserAgent = "Ostrel-Desktop";

class Collect : public net::AnswerReader {
 public:
  Collect(Reply& reply, size_t limit, BodyWanted wanted)
      : reply_(reply), limit_(limit), wanted_(wanted) {}

  bool head(const net::AnswerHead& head) override {
    reply_.status = head.status;
    reply_.head = head;
    if (wanted_ == BodyWanted::on_success && !reply_.success()) return false;
    if (wanted_ == BodyWanted::on_failure && reply_.success()) return false;
    // Assumed whole from here on; `chunk` or an interrupted transfer changes it. Stopping above
    // leaves it unread.
    reply_.body_state = Reply::Body::whole;
    return true;
  }

  bool chunk(std::string_view bytes) override {
    // The body never grows past the limit, so the subtraction cannot wrap. With 100 allowed and 90
    // held, 10 more bytes fit and 11 stop the reading, with none of the 11 kept.
    if (bytes.size() > limit_ - reply_.body.size()) {
      reply_.body_state = Reply::Body::too_long;
      return false;
    }
    reply_.body.append(bytes);
    return true;
  }

 private:
  Reply& reply_;
  size_t limit_;
  BodyWanted wanted_;
};

bool is_https(std::string_view url) {
  auto split = weburl::split_scheme(url);
  return split && split->scheme == "https";
}

}  // namespace

ProviderClient::ProviderClient(std::shared_ptr<net::HttpClient> http, bool https_only, bool proxies)
    : http_(std::move(http)), https_only_(https_only), proxies_(proxies) {}

std::optional<Reply> ProviderClient::send(net::ClientRequest request, size_t body_limit,
                                          BodyWanted wanted, std::stop_token stop) const {
  if (https_only_ && !is_https(request.url)) return std::nullopt;
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kTotalTimeout;
  request.use_proxies = proxies_;
  request.headers.emplace_back("User-Agent", std::string(kUserAgent));
  Reply reply;
  Collect collect(reply, body_limit, wanted);
  switch (http_->perform(request, collect, stop)) {
    case net::Outcome::complete:
      return reply;
    case net::Outcome::stopped:
      // The reader stopped: the body is unread (a status the caller did not want) or too long.
      return reply;
    // The status and the partial body are kept, but `whole()` is false, so callers can tell this
    // from no answer.
    case net::Outcome::interrupted:
      reply.body_state = Reply::Body::broken;
      return reply;
    case net::Outcome::unreachable:
    case net::Outcome::timed_out:
    case net::Outcome::cancelled:
      break;
  }
  return std::nullopt;
}

}  // namespace google_auth
