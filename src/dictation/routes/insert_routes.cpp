/*
 * Captures fields and places text in them through the service's targets, then reports how each
 * text went in. insert_text uses a ticket the caller already holds and marks a history entry;
 * paste_last takes the last dictated text, captures a ticket of its own and spends it at once.
 * Both read the copy-only preference before placing.
 */
#include "dictation/routes/insert_routes.hpp"

#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::routes {

namespace {

bool copy_only(Dictation& service) {
  return service.prefs().get().insertion == prefs::Insertion::copyOnly;
}

history::Method method_of(const target::Placed& placed) {
  return placed.paste ? history::Method::paste : history::Method::direct;
}

}  // namespace

models::Result<target::TargetTicket> capture_target(Dictation& service,
                                                    const target::CaptureRequest& request,
                                                    const target::CallerGone& gone) {
  return service.targets().capture(request.purpose, gone);
}

models::Result<Inserted> insert_text(Dictation& service, target::InsertRequest request,
                                     const target::CallerGone& gone) {
  const bool only_copy = copy_only(service);
  // Copied out first, because the request is moved into the insertion and its members must not be
  // read afterwards.
  const std::optional<std::string> history_id = request.history_id;
  const std::optional<uint64_t> finish_ms = request.finish_ms;
  const target::Placed placed = TRY(service.targets().insert(std::move(request), only_copy, gone));
  if (history_id) service.history().mark(*history_id, method_of(placed), finish_ms);
  return Inserted{.confirmed = placed.confirmed, .method = method_of(placed), .words = {}};
}

models::Result<Inserted> paste_last(Dictation& service, const target::CallerGone& gone) {
  // Looked up before the capture, so with nothing to paste no ticket is taken.
  std::optional<std::string> text = service.last_text();
  if (!text) return std::unexpected(models::AppError::not_found(kNothingToPaste));
  const bool only_copy = copy_only(service);
  const target::TargetTicket ticket =
      TRY(service.targets().capture(target::Purpose::dictate, gone));
  // Counted before the text is moved into the request below.
  const uint64_t words = pipeline::words_of(*text).size();
  const target::Placed placed = TRY(service.targets().insert(
      target::InsertRequest{ticket.target_id, std::move(*text), {}, {}}, only_copy, gone));
  return Inserted{.confirmed = placed.confirmed, .method = method_of(placed), .words = words};
}

}  // namespace dictation::routes
