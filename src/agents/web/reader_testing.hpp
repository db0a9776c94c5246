#pragma once
// For tests only: a reader that may also reach the test's own fake web server on 127.0.0.1, the
// one address beyond the public ones, so that reads run from end to end on this machine while
// every other check stays as the runtime has it, and one that also gives each read less time
// than the runtime's. The runtime never builds one.

#include <memory>

#include "agents/web/reader.hpp"

namespace agents::web {

struct WebReaderTesting {
  static WebReader reaching_loopback(std::shared_ptr<const Resolve> resolver,
                                     std::shared_ptr<receipt::Ledger> ledger,
                                     uint64_t max_bytes = WebReader::kMaxBytes) {
    WebReader reader(std::move(resolver), std::move(ledger), max_bytes);
    reader.also_allowed_ = [](const IpAddress& a) { return a == IpAddress::v4_of({127, 0, 0, 1}); };
    return reader;
  }
  // The same with a time limit of its own for each read, instead of the runtime's.
  static WebReader reaching_loopback_within(std::chrono::milliseconds timeout,
                                            std::shared_ptr<const Resolve> resolver,
                                            std::shared_ptr<receipt::Ledger> ledger) {
    WebReader reader = reaching_loopback(std::move(resolver), std::move(ledger));
    reader.timeout_ = timeout;
    return reader;
  }
};

}  // namespace agents::web
