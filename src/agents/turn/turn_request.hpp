#pragma once
// One model request of a turn: its body, and the streamed reply read while the task shows the
// answer as it grows.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cancellation/cancellation.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "provider/openai.hpp"
#include "records/task.hpp"

namespace agents {

inline constexpr std::string_view kNoApiKey =
    "Add an OpenAI API key in Ostrel settings before starting a task.";
inline constexpr std::string_view kYouTookOver = "You took over.";
// The live answer is saved at most this often, each save being a full write of the history.
inline constexpr std::chrono::milliseconds kLiveWriteInterval{300};

// What one request of a turn is made of.
struct TurnBody {
  std::string model;
  models::TaskMode mode = models::TaskMode::Auto;
  std::vector<models::json::Sorted> input;
  std::vector<models::json::Sorted> tools;
  std::string instructions;
  // The turn already asked again because a reply ran long: the output allowance doubles.
  bool ran_long_retry = false;
};

// 4,000 tokens (8,000 in deep mode), four times that for a "gpt-6" model, twice that again after
// a ran-long retry.
uint64_t max_output_tokens(std::string_view model, models::TaskMode mode, bool ran_long_retry);

// The Responses body, its keys in ascending order; `stream` is added when it is sent.
models::json::Sorted turn_request_body(const TurnBody& body);

// How the request reaches the task it answers for.
struct TurnRequestHooks {
  // The task's cancellation and take-over record; none: the request is never stopped.
  const Cancellation* cancellation = nullptr;
  // Saves the streamed answer so far as the task's live response (the task-record update);
  // a failure ends the request with its error. Empty: nothing is saved.
  std::function<models::Status(const std::string& text, const std::string& summary)>
      set_live_response;
  // The monotonic clock that spaces the live writes.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// What one request leaves behind for the turn.
struct TurnRequestState {
  // The stream produced at least one update.
  bool delivered = false;
  // The reasoning summary of the latest update; the turn makes a commentary event of it.
  std::string last_summary;
};

// Sends one streamed Responses request through `client` metered for `task`, and gives the
// completed Responses object or the error that ends the step. The state is reset first.
models::Result<models::json::Value> send_turn_request(const provider::OpenAi& client,
                                                      const models::AgentTask& task,
                                                      models::json::Sorted body,
                                                      const TurnRequestHooks& hooks,
                                                      TurnRequestState& state);

}  // namespace agents
