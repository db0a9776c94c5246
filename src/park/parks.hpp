#pragma once
// Parked work as the runtime holds it: the park store, the desk it parks from, the way to Chrome,
// and the reopenings of tabs that go on after a restore has answered (owned here, stopped and
// joined at shutdown).

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "park/chrome.hpp"
#include "park/desk.hpp"
#include "park/store.hpp"

namespace park {

class Parks {
 public:
  Parks(std::unique_ptr<Store> store, std::shared_ptr<Desk> desk,
        std::shared_ptr<ChromeLink> chrome);
  ~Parks();
  Parks(const Parks&) = delete;
  Parks& operator=(const Parks&) = delete;

  Store& store() { return *store_; }
  Desk& desk() { return *desk_; }
  ChromeLink& chrome() { return *chrome_; }
  // Raised by `stop`: ends the waits of restores that are still running.
  std::stop_token stopping() const { return stopping_.get_token(); }

  // Reopens the addresses in the tab group on a thread of its own; the caller does not wait.
  void reopen_in_background(std::vector<std::string> addresses);
  // Stops every reopening and joins it; later reopenings do not start.
  void stop();

 private:
  struct Reopening {
    // The session's stop flag: the bridge raises it when the extension stops the work, and
    // shutdown raises it too.
    std::stop_source flag;
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  std::unique_ptr<Store> store_;
  std::shared_ptr<Desk> desk_;
  std::shared_ptr<ChromeLink> chrome_;
  std::stop_source stopping_;
  std::mutex mu_;
  std::vector<Reopening> reopenings_;
};

}  // namespace park
