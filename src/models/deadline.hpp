#pragma once
// Running a piece of work with a deadline: the work runs on a thread of its own while the caller
// waits for its result, at most until the deadline passes or the caller's own stop token fires.
// Either way the work is then asked to stop through its stop token and its thread is joined
// before the call returns, so nothing of the work outlives the call: a stopped work must end
// soon (a blocking HTTP call or a tool run that takes the token does).

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace models {

// Why a run within a deadline gave no result.
enum class Overrun {
  timed_out,  // the deadline passed first
  stopped,    // the caller's stop token fired first
  unstarted,  // no thread could be started for the work
};

// Runs `work(stop_token)` within `limit` on the monotonic clock: the work's result, or why there
// is none. A result that arrives after the deadline or the caller's stop is dropped. The work
// must not throw.
template <class Work>
requires std::is_invocable_v<Work&, std::stop_token> &&(
    !std::is_void_v<std::invoke_result_t<Work&, std::stop_token>>)
    [[nodiscard]] std::expected<std::invoke_result_t<Work&, std::stop_token>, Overrun> run_within(
        std::chrono::steady_clock::duration limit, std::stop_token caller, Work work) {
  using Value = std::invoke_result_t<Work&, std::stop_token>;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::mutex mu;
  std::condition_variable_any done;
  std::optional<Value> result;

  std::jthread worker;
  try {
    worker = std::jthread([&](std::stop_token own) {
      Value value = std::invoke(work, std::move(own));
      std::lock_guard lock(mu);
      result.emplace(std::move(value));
      done.notify_all();
    });
  } catch (const std::system_error&) {
    return std::unexpected(Overrun::unstarted);
  }

  bool finished = false;
  {
    std::unique_lock lock(mu);
    finished = done.wait_until(lock, caller, deadline, [&] { return result.has_value(); });
  }
  if (!finished) worker.request_stop();
  worker.join();
  if (finished) return std::move(*result);
  return std::unexpected(caller.stop_requested() ? Overrun::stopped : Overrun::timed_out);
}

}  // namespace models
