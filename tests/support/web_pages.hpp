#pragma once
// What the tests of the public web reader need around it: a resolver that answers from a table
// (every name it is not told of is not found), and a reader that also reaches the test's fake web
// server on 127.0.0.1 through it, metering into a ledger of the test's own.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agents/web/reader.hpp"
#include "agents/web/reader_testing.hpp"
#include "models/app_error.hpp"
#include "receipt/ledger.hpp"

namespace testing_support {

class TableResolver final : public agents::web::Resolve {
 public:
  // The answer for the name: these addresses, or the failure text when `failure` is set.
  void answer(std::string host, std::vector<agents::web::SocketAddress> addresses) {
    std::lock_guard lock(mu_);
    table_[std::move(host)] = std::move(addresses);
  }
  void fail(std::string host, std::string failure) {
    std::lock_guard lock(mu_);
    failures_[std::move(host)] = std::move(failure);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

  std::expected<std::vector<agents::web::SocketAddress>, std::string> resolve(
      std::string_view host, uint16_t, const agents::web::Until&) const override {
    std::lock_guard lock(mu_);
    asked_.emplace_back(host);
    if (auto f = failures_.find(std::string(host)); f != failures_.end()) {
      return std::unexpected(f->second);
    }
    if (auto a = table_.find(std::string(host)); a != table_.end()) return a->second;
    return std::unexpected(std::string(agents::web::kNameNotFound));
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<agents::web::SocketAddress>> table_;
  std::map<std::string, std::string> failures_;
  mutable std::vector<std::string> asked_;
};

inline agents::web::SocketAddress loopback(uint16_t port) {
  return agents::web::SocketAddress{agents::web::IpAddress::v4_of({127, 0, 0, 1}), port};
}

struct WebPages {
  std::shared_ptr<TableResolver> resolver = std::make_shared<TableResolver>();
  std::shared_ptr<receipt::Ledger> ledger = std::make_shared<receipt::Ledger>(models::now_ms());
  std::shared_ptr<const agents::web::WebReader> reader =
      std::make_shared<const agents::web::WebReader>(
          agents::web::WebReaderTesting::reaching_loopback(resolver, ledger));
};

}  // namespace testing_support
