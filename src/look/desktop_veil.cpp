/*
 * Runs the veiling of one capture on its own thread and gives the caller a future. The closure
 * owns the moved arguments, so the thread does not depend on the caller's copies. An empty display
 * leaves the scope unset, and an exception in the work becomes an error value.
 */
#include "look/desktop_veil.hpp"

#include <memory>

#include "look/read.hpp"
#include "look/sources.hpp"
#include "look/veil.hpp"

namespace look {

std::future<desktop::VeilResult> desktop_veil(desktop::Capture capture, std::optional<bool> display,
                                              std::vector<std::string> never_show) {
  auto work = [capture = std::move(capture), display,
               never_show = std::move(never_show)]() -> desktop::VeilResult {
    try {
      auto sources = std::make_shared<Native>();
      std::optional<Scope> scope;
      if (display) scope = *display ? Scope::display : Scope::window;
      auto observed = veil_observation_with(*sources, capture, "", scope, never_show);
      if (!observed) return std::unexpected(std::move(observed).error());
      return std::make_shared<const VeiledObservation>(std::move(*observed));
    } catch (...) {
      return std::unexpected(models::AppError::unavailable(kScreenWorkStopped));
    }
  };
  // Starting a thread can throw; the promise then yields a future that is already ready, so
  // callers handle one kind of answer.
  try {
    return std::async(std::launch::async, std::move(work));
  } catch (...) {
    std::promise<desktop::VeilResult> failed;
    failed.set_value(std::unexpected(models::AppError::unavailable(kScreenWorkStopped)));
    return failed.get_future();
  }
}

}  // namespace look
