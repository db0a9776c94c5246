#include "agents/turn/turn_request.hpp"

#include <optional>
#include <stop_token>

#include "cloud/relay_failure.hpp"

namespace agents {

namespace {

using models::AppError;
using models::json::Sorted;

bool is_gpt6(std::string_view model) {
  return model.starts_with("gpt-6");
}

}  // namespace

uint64_t max_output_tokens(std::string_view model, models::TaskMode mode, bool ran_long_retry) {
  uint64_t tokens = mode == models::TaskMode::Deep ? 8'000 : 4'000;
  if (is_gpt6(model)) tokens *= 4;
  if (ran_long_retry) tokens *= 2;
  return tokens;
}

Sorted turn_request_body(const TurnBody& body) {
  Sorted request = {
      {"model", body.model},
      {"store", false},
      {"input", body.input},
      {"tools", body.tools},
      {"parallel_tool_calls", false},
      {"max_output_tokens", max_output_tokens(body.model, body.mode, body.ran_long_retry)},
      {"instructions", body.instructions},
  };
  if (is_gpt6(body.model)) {
    request["reasoning"] = {
        {"effort", body.mode == models::TaskMode::Deep ? "medium" : "low"},
        {"summary", "auto"},
    };
    request["include"] = Sorted::array({"reasoning.encrypted_content"});
  }
  return request;
}

models::Result<models::json::Value> send_turn_request(const provider::OpenAi& client,
                                                      const models::AgentTask& task, Sorted body,
                                                      const TurnRequestHooks& hooks,
                                                      TurnRequestState& state) {
  state = {};
  const provider::OpenAi metered = client.for_task(task);
  auto now = hooks.now ? hooks.now : [] { return std::chrono::steady_clock::now(); };
  // So that the first update is written at once.
  auto last_write = now() - kLiveWriteInterval;

  // A cancel stops the request at once, also while it waits for the next chunk.
  std::stop_source stop;
  std::optional<std::stop_callback<std::function<void()>>> on_cancel;
  if (hooks.cancellation) {
    on_cancel.emplace(hooks.cancellation->cancelled(),
                      std::function<void()>([&stop] { stop.request_stop(); }));
  }
  // The error an update ended the request with.
  std::optional<AppError> ended;
  auto on_update = [&](const provider::ResponseStreamUpdate& update) {
    if (ended) return;
    state.delivered = true;
    if (hooks.cancellation && hooks.cancellation->is_cancelled()) {
      ended = AppError::cancelled();
    } else if (hooks.cancellation && hooks.cancellation->yielded()) {
      ended = AppError::taken_over(kYouTookOver);
    }
    if (ended) {
      stop.request_stop();
      return;
    }
    state.last_summary = update.summary;
    auto at = now();
    if (!hooks.set_live_response || at - last_write < kLiveWriteInterval) return;
    if (auto saved = hooks.set_live_response(update.text, update.summary); !saved) {
      ended = saved.error();
      stop.request_stop();
      return;
    }
    last_write = at;
  };

  auto result = metered.stream_responses(std::move(body), on_update, stop.get_token());
  if (ended) return std::unexpected(std::move(*ended));
  if (!result && result.error().status == 401 && metered.hosted()) {
    // The relay no longer takes this Mac's sign-in: the desktop app hears it once per process.
    const cloud::Hosted& hosted = *metered.hosted();
    if (hosted.revoked_notice && !hosted.revoked_notice->exchange(true) && hosted.sign_in_notice) {
      cloud::write_signed_out_notice();
    }
  }
  if (!result && !metered.key_present()) {
    // A client without a key fails every request with its own wording, which covers voice as
    // well; a task names only the task.
    return std::unexpected(AppError::unavailable(kNoApiKey));
  }
  return result;
}

}  // namespace agents
