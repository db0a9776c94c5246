#pragma once
// For tests only: a client that loads its transport library from another file name, so that a
// library that cannot be loaded, or one that lacks a function, can be seen to fail every request
// of the client cleanly. The runtime itself only ever uses `HttpClient::create()`.

#include <memory>
#include <string>

#include "net/http_client.hpp"

namespace net {

struct HttpClientTesting {
  // `library_name` as the dynamic loader looks it up ("libcurl.so.4", "libmissing.so.1").
  static std::shared_ptr<HttpClient> loading(std::string library_name);
};

}  // namespace net
