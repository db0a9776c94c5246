#pragma once
// The HTTP client of one sign-in or revocation: 10 seconds to connect and 20 for a whole request,
// the user agent "Ostrel-Desktop", never a redirect followed. With Google's endpoints only https
// addresses are requested; with the loopback test endpoints no proxy is used at all. Answers are
// read within a byte limit, so a peer can never make the mode hold more than it asked for.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "net/http_client.hpp"

namespace google_auth {

struct Reply {
  enum class Body {
    whole,     // read to its end within the limit
    too_long,  // longer than the limit: reading stopped there
    broken,    // the connection failed part-way
    unread,    // not read: the caller did not want it with this status
  };
  uint16_t status = 0;
  net::AnswerHead head;
  std::string body;
  Body body_state = Body::unread;

  bool success() const { return status >= 200 && status <= 299; }
  bool whole() const { return body_state == Body::whole; }
};

// The statuses whose body the caller reads: any, 200 to 299 only, or any other only.
enum class BodyWanted { always, on_success, on_failure };

class ProviderClient {
 public:
  // `https_only`: refuse any other address before sending. `proxies`: whether proxies from the
  // environment may be used.
  ProviderClient(std::shared_ptr<net::HttpClient> http, bool https_only, bool proxies);

  // Sends the request with the client's limits and user agent. None when it could not be sent or
  // its answer did not arrive (a refused address, the time limits and a stop included).
  std::optional<Reply> send(net::ClientRequest request, size_t body_limit, BodyWanted wanted,
                            std::stop_token stop) const;

 private:
  std::shared_ptr<net::HttpClient> http_;
  bool https_only_ = true;
  bool proxies_ = true;
};

}  // namespace google_auth
