#include "app/app_state.hpp"
#include "models/clock.hpp"
#include "provider/openai.hpp"
#include "real_check/real_check.hpp"
#include "receipt/ledger.hpp"
#include "receipt/metering.hpp"

namespace real_check {

namespace {

using Reply = models::Result<http::Response>;

template <class R>
http::Response ordered(const R& record) {
  return http::Response::json(200, json::dump(json::write(record)));
}

Reply scan(app::AppState& state, const app::Incoming&, const ScanRequest& request) {
  TRY_STATUS(request.validate());
  try {
    page::Switched own;
    page::Switched& switched = state.real_check_switched ? *state.real_check_switched : own;
    return ordered(scan_result(page::read(request.never_show, switched)));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kReadStopped));
  }
}

Reply judge(app::AppState& state, const app::Incoming&, const JudgeRequest& request) {
  TRY_STATUS(request.validate());
  if (!state.provider)
    return std::unexpected(models::AppError::unavailable("The model service is not available."));
  const provider::OpenAi& client = *state.provider;
  json::Sorted body = judge_body(state.models.chat, request);
  // The veil note belongs to the call about to be metered: it is made only when the budget gate
  // lets the call through, and taken back when the call is refused at the gate after all, so it
  // never lands on a later, unrelated picture.
  receipt::Ledger& ledger = *client.ledger();
  bool noted = false;
  if (request.veils && client.key_present() &&
      ledger.gate(client.tap().trigger, receipt::CallKind::responses, models::now_ms())) {
    receipt::note_veils(*request.veils, ledger);
    noted = true;
  }
  auto answer = client.post("/responses", std::move(body));
  if (!answer) {
    if (noted && answer.error().status == 402) (void)ledger.take_veil_note();
    return std::unexpected(std::move(answer).error());
  }
  return ordered(TRY(judge_result(request, *answer)));
}

}  // namespace

app::Routes routes() {
  return {
      app::post_json<ScanRequest>("/real-check/scan", scan),
      app::post_json<JudgeRequest>("/real-check/judge", judge),
  };
}

}  // namespace real_check
