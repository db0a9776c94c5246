/*
 * Reads the ledger to pick a turn's chat model and to decide when a job part must ask before going
 * on. cap_reached compares the job's window spend with its cap and builds the question, with money
 * writing both amounts.
 */
#include "receipt/ladder.hpp"

#include <cmath>
#include <cstdio>

#include "models/app_error.hpp"
#include "models/ids.hpp"

namespace receipt::ladder {

std::string turn_model(Ledger& ledger, std::string_view first, std::string_view second,
                       uint64_t now) {
  // Every level other than normal, paused included, takes the second model.
  return std::string(ledger.status(now).level == Level::normal ? first : second);
}

std::string money(double cents) {
  const double a = round4(cents);  // not finite or not above 0 counts as 0
  char buf[64];
  if (a < 100) {
    // Rounded here, halves away from zero, so 2.5 shows as 3; the floor of 1 also covers an amount
    // of 0.
    const double whole = std::max(1.0, std::round(a));
    std::snprintf(buf, sizeof buf, "%.0f\u00a2", whole);
  } else {
    std::snprintf(buf, sizeof buf, "$%.2f", a / 100.0);
  }
  return buf;
}

std::optional<models::PendingQuestion> cap_reached(Ledger& ledger, std::string_view job,
                                                   std::optional<uint64_t> running_since,
                                                   std::string_view turn_id) {
  const std::optional<uint32_t> cap = ledger.job_cap(job);
  if (!cap) return std::nullopt;
  const double spent = ledger.job_spend(job, running_since).window_cents;
  // Reaching the cap exactly is enough: with a cap of 50, 49.99 goes on and 50 asks.
  if (spent < static_cast<double>(*cap)) return std::nullopt;

  const std::string cap_text = money(*cap);
  models::PendingQuestion q;
  q.id = models::new_uuid();
  q.turn_id = std::string(turn_id);
  q.prompt = "This part of the job has used about " + money(spent) + " of its " + cap_text +
             " cap, and the job isn't finished. Keep going for up to another " + cap_text + "?";
  q.options = {{"keep-going", "Keep going"}, {"stop-here", "Stop here"}};
  q.allow_freeform = true;
  q.purpose = models::QuestionPurpose::KeepGoing;
  return q;
}

}  // namespace receipt::ladder
