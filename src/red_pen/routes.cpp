#include <future>
#include <memory>

#include "app/app_state.hpp"
#include "look/never_show.hpp"
#include "look/sources.hpp"
#include "models/text.hpp"
#include "net/elastic_pool.hpp"
#include "platform/platform.hpp"
#include "provider/openai.hpp"
#include "red_pen/red_pen.hpp"

namespace red_pen {

namespace {

using Reply = models::Result<http::Response>;

constexpr auto kSpellingWait = std::chrono::seconds(2);
constexpr auto kModelWait = std::chrono::seconds(45);

template <class R>
http::Response ordered(const R& record) {
  return http::Response::json(200, json::dump(json::write(record)));
}

Reply scan(app::AppState&, const app::Incoming&, const ScanRequest& request) {
  if (request.never_show.size() > look::kMaxNeverShow)
    return std::unexpected(models::AppError::bad_request(look::kTooManyNeverShow));
  TRY_STATUS(look::never_show_list(request.never_show));
  try {
    look::Native sources;
    const bool trusted = ::platform::current()->accessibility().is_process_trusted();
    return ordered(TRY(scan_with(sources.windows(), sources.own(), request, trusted)));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kScanStopped));
  }
}

Reply apply(app::AppState&, const app::Incoming&, const ApplyRequest& request) {
  TRY_STATUS(request.validate());
  try {
    return ordered(
        native::mac::apply(request.pid, request.quote, request.replacement, request.x, request.y));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kFixStopped));
  }
}

// Runs `work` on the pool and waits at most `limit` for it; a late result is dropped.
template <class T, class F>
std::optional<T> within(net::ElasticPool& pool, std::chrono::milliseconds limit, F work) {
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  auto future = promise->get_future();
  pool.post([promise, work = std::move(work)]() mutable {
    try {
      promise->set_value(work());
    } catch (...) {
      promise->set_value(std::nullopt);
    }
  });
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

Reply check(net::ElasticPool& pool, app::AppState& state, const CheckRequest& request) {
  TRY_STATUS(request.validate());
  if (!state.provider)
    return std::unexpected(models::AppError::unavailable("The model service is not available."));
  const provider::OpenAi client = *state.provider;
  std::vector<SpellingHint> hints;
  if (request.field && !models::text::is_blank(*request.field)) {
    auto found = within<std::vector<SpellingHint>>(
        pool, kSpellingWait,
        [field = *request.field]() -> std::optional<std::vector<SpellingHint>> {
          return spelling_hints(field);
        });
    if (found) hints = std::move(*found);
  }
  json::Sorted body = check_body_hinted(state.models.chat, request, hints);
  // The call is abandoned through its stop token once the time is up; the pool's thread ends
  // with it, so nothing is left waiting for an answer no one reads.
  auto stop = std::make_shared<std::stop_source>();
  auto answer = within<models::Result<json::Value>>(
      pool, kModelWait, [client, stop, body = std::move(body)]() mutable {
        return std::optional<models::Result<json::Value>>(
            client.post("/responses", std::move(body), stop->get_token()));
      });
  if (!answer) {
    stop->request_stop();
    return std::unexpected(models::AppError::unavailable(kTookTooLong));
  }
  if (!*answer) return std::unexpected(std::move(*answer).error());
  auto issues = TRY(check_result(request, **answer));
  json::Value out = json::Value::object();
  out["issues"] = json::write(issues);
  return http::Response::json(200, json::dump(out));
}

}  // namespace

app::Routes routes() {
  auto pool = std::make_shared<net::ElasticPool>(net::ElasticPoolOptions{.core = 1, .limit = 16});
  return {
      app::post_json<ScanRequest>("/red-pen/scan", scan),
      app::post_json<CheckRequest>(
          "/red-pen/check",
          [pool](app::AppState& state, const app::Incoming&, const CheckRequest& request) {
            return check(*pool, state, request);
          }),
      app::post_json<ApplyRequest>("/red-pen/apply", apply),
  };
}

}  // namespace red_pen
