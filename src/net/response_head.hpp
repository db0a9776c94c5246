#pragma once
// The status line and header fields of an answer, written straight into a buffer the connection
// keeps. The bytes are those Beast writes for the response message built from the answer:
// HTTP/1.1 and the status with its reason, the answer's fields in order (their values without
// surrounding blanks), then `Content-Length` and, when the connection ends, `Connection: close`.
// Building that message costs an allocation per field; this costs none once the buffer has
// grown.

#include <string>

#include "models/http.hpp"

namespace net {

// Appends the head of `response` to `out`. For the answer to a HEAD request (`head_request`)
// the answer's own content-length fields stay, and its body's length is given only when it has
// none; otherwise the length is always that of the body. `keep_alive` false: the connection
// closes after the answer.
void append_response_head(std::string& out, const http::Response& response, bool head_request,
                          bool keep_alive);

}  // namespace net
