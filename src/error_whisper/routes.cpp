/*
 * Answers the whisper requests: a handler takes a typed request, works on the watcher, the journal
 * or the model provider reached through the app state, and replies with JSON. The from_json
 * functions turn a body into its record, so a handler has only limits left to check. Handlers
 * reach the Book through the journal cell, with one lambda for changes and another for reads.
 * journal_view and record_fix need just a Book and a time, so the handlers bring the clock and the
 * cell. routes() ties each path to its request type and handler.
 */
#include "error_whisper/routes.hpp"

#include <algorithm>
#include <limits>

#include "error_whisper/error_whisper.hpp"
#include "error_whisper/explain/explain.hpp"
#include "error_whisper/native/read.hpp"
#include "error_whisper/text/redact.hpp"
#include "error_whisper/watch/reading.hpp"
#include "models/text.hpp"
#include "provider/openai.hpp"

namespace error_whisper {

namespace json = models::json;
using models::Result;
using models::json::Sorted;

json::Read<PollRequest> PollRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<PollRequest>(v, path);
}
json::Read<ReadRequest> ReadRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<ReadRequest>(v, path);
}
json::Read<Empty> Empty::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Empty>(v, path);
}
json::Read<FixedRequest> FixedRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<FixedRequest>(v, path);
}
json::Read<IdRequest> IdRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<IdRequest>(v, path);
}
json::Read<SnoozeRequest> SnoozeRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<SnoozeRequest>(v, path);
}

Sorted journal_view(const journal::Book& book, uint64_t now) {
  std::vector<const journal::Entry*> sorted;
  for (const journal::Entry& e : book.entries) sorted.push_back(&e);
  // Sorting pointers leaves the book's own order alone, and the stable sort keeps entries with an
  // equal last_seen in that order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->last_seen > b->last_seen; });
  Sorted entries = Sorted::array();
  for (const journal::Entry* e : sorted)
    entries.push_back(json::write<Sorted>(journal::EntryView(*e)));
  Sorted snoozed = Sorted::array();
  // A snooze whose end equals now is already over, so it is not listed.
  for (const journal::Snooze& s : book.snoozed)
    if (s.until > now) snoozed.push_back(Sorted{{"app", s.app}, {"until", s.until}});
  return Sorted{{"entries", std::move(entries)},
                {"limit", journal::kMaxEntries},
                {"snoozed", std::move(snoozed)}};
}

Result<journal::EntryView> record_fix(journal::Book& book, const FixedRequest& request,
                                      uint64_t now) {
  // Redaction comes before the clip so that a secret is seen whole. Clipped first, a token could
  // fall below the length its pattern needs and stay readable in the journal.
  std::string fix = journal::clip(text::redact(request.fix), journal::kFixChars);
  if (fix.empty()) return std::unexpected(models::AppError::bad_request(kFixEmpty));
  // The target is an index into book.entries, used at once while the vector is unchanged. Both
  // refusals come before fix or fixed_at is set, so a refused request alters neither.
  auto target = book.fix_target(request.entry_id, now);
  if (!target) return std::unexpected(models::AppError::bad_request(kNoRecentError));
  journal::Entry& entry = book.entries[*target];
  entry.fix = std::move(fix);
  entry.fixed_at = now;
  return journal::EntryView(entry);
}

namespace {

// A record written with its members in its own order.
template <class R>
http::Response ordered(const R& record) {
  return http::Response::json(200, json::dump(json::write(record)));
}

// Dereferences the handle without a check, so error_whisper must be set in the state before a
// handler runs.
ErrorWhisper& whisper_of(const app::AppState& state) {
  return *state.error_whisper;
}

// Wall time in milliseconds, the unit that the snooze arithmetic below relies on.
uint64_t now_ms(const app::AppState& state) {
  return whisper_of(state).clock().wall_ms();
}

Result<http::Response> poll(app::AppState& state, const app::Incoming&,
                            const PollRequest& request) {
  return ordered(whisper_of(state).watcher().poll(request.after));
}

Result<http::Response> stop(app::AppState& state, const app::Incoming&, const Empty&) {
  whisper_of(state).watcher().stop();
  return app::answer(Sorted{{"stopped", true}});
}

Result<http::Response> read(app::AppState& state, const app::Incoming&,
                            const ReadRequest& request) {
  // A missing pid is allowed and goes on to native::read as an empty optional; 0 or a negative one
  // is refused here.
  if (request.pid && *request.pid < 1)
    return std::unexpected(models::AppError::bad_request(kInvalidApp));
  // Holds the no_dialog error until native::read assigns its own outcome.
  std::expected<dialog::Dialog, native::ReadError> dialog =
      std::unexpected(native::ReadError::no_dialog);
  // A ReadError is an ordinary outcome and goes out as a 200 reply below; only an exception
  // becomes the unavailable error.
  try {
    dialog = native::read(request.pid);
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kReadStopped));
  }
  if (!dialog) return ordered(Reading::failed(dialog.error()));
  const uint64_t now = now_ms(state);
  Reading reply;
  JournalCell& journal = whisper_of(state).journal();
  // The lambda fills a reply declared outside it, so there is something to send even when the
  // change is not saved.
  auto saved = journal.change([&](journal::Book& book) -> models::Status {
    reply = reading(*dialog, book, now);
    return {};
  });
  if (!saved && reply.entry_id) {
    // The sighting was not kept: name only an entry the journal still holds.
    bool held = journal.read([&](const journal::Book& book) {
      return std::any_of(book.entries.begin(), book.entries.end(),
                         [&](const journal::Entry& e) { return e.id == *reply.entry_id; });
    });
    // previous goes together with the id it belongs to. An entry that was in the journal before
    // this read keeps both.
    if (!held) {
      reply.entry_id.reset();
      reply.previous.reset();
    }
  }
  return ordered(reply);
}

Result<http::Response> explain_route(app::AppState& state, const app::Incoming&,
                                     const explain::ExplainRequest& request) {
  // Each step returns its error at once: a request that fails validation never reaches the model,
  // and a failed call or an answer that cannot be parsed never reaches the journal.
  TRY_STATUS(request.validate());
  auto answer = TRY(state.provider->post("/responses", explain::body(state.models.chat, request)));
  auto explanation = TRY(explain::parse(request, answer));
  if (request.entry_id) {
    // A failed save leaves the journal as it was; the explanation is the reply all the same.
    (void)whisper_of(state).journal().change([&](journal::Book& book) -> models::Status {
      book.answer(*request.entry_id, explanation.summary, explanation.steps);
      return {};
    });
  }
  return ordered(explanation);
}

Result<http::Response> fixed(app::AppState& state, const app::Incoming&,
                             const FixedRequest& request) {
  // The fix is measured in characters and the id in bytes. Exactly 1,000 characters still pass;
  // record_fix later clips the redacted text to the journal's own limit.
  if (models::text::char_count(request.fix) > kFixChars ||
      (request.entry_id && request.entry_id->size() > kEntryIdBytes))
    return std::unexpected(models::AppError::bad_request(kFixTooLong));
  const uint64_t now = now_ms(state);
  auto view = TRY(whisper_of(state).journal().change(
      [&](journal::Book& book) { return record_fix(book, request, now); }));
  return ordered(view);
}

Result<http::Response> list(app::AppState& state, const app::Incoming&) {
  const uint64_t now = now_ms(state);
  return app::answer(whisper_of(state).journal().read(
      [&](const journal::Book& book) { return journal_view(book, now); }));
}

Result<http::Response> remove(app::AppState& state, const app::Incoming&,
                              const IdRequest& request) {
  auto removed = TRY(whisper_of(state).journal().change([&](journal::Book& book) -> Result<bool> {
    // The count of erased entries becomes a yes or no, so an id that the journal does not hold is
    // answered with removed as false, not with an error.
    return std::erase_if(book.entries,
                         [&](const journal::Entry& e) { return e.id == request.id; }) > 0;
  }));
  return app::answer(Sorted{{"removed", removed}});
}

Result<http::Response> forget(app::AppState& state, const app::Incoming&, const Empty&) {
  TRY_STATUS(whisper_of(state).journal().forget());
  return app::answer(Sorted{{"forgotten", true}});
}

Result<http::Response> snooze(app::AppState& state, const app::Incoming&,
                              const SnoozeRequest& request) {
  // The cap on minutes also bounds the product below: 10,080 times 60,000 is 604,800,000 ms, far
  // from overflowing.
  if (models::text::is_blank(request.app) ||
      models::text::char_count(request.app) > kSnoozeAppChars ||
      request.minutes > kMaxSnoozeMinutes)
    return std::unexpected(models::AppError::bad_request(kBadSnooze));
  const uint64_t now = now_ms(state);
  // 5 minutes give now + 300,000. 0 minutes give 0, which is not later than now, so journal_view
  // would not list such a snooze.
  const uint64_t until = request.minutes > 0 ? now + request.minutes * 60'000 : 0;
  JournalCell& journal = whisper_of(state).journal();
  TRY_STATUS(journal.change([&](journal::Book& book) -> models::Status {
    book.snooze(request.app, until, now);
    return {};
  }));
  // Reads the journal again after the change, with the same now, so the reply shows the list with
  // this snooze applied.
  return app::answer(
      journal.read([&](const journal::Book& book) { return journal_view(book, now); }));
}

}  // namespace

// The type given to post_json must be the one the handler takes as its third parameter.
app::Routes routes() {
  app::Routes r;
  r.push_back(app::post_json<PollRequest>("/whisper/poll", poll));
  r.push_back(app::post_json<Empty>("/whisper/stop", stop));
  r.push_back(app::post_json<ReadRequest>("/whisper/read", read));
  r.push_back(app::post_json<explain::ExplainRequest>("/whisper/explain", explain_route));
  r.push_back(app::post_json<FixedRequest>("/whisper/fixed", fixed));
  r.push_back(app::get("/whisper/journal", list));
  r.push_back(app::post_json<IdRequest>("/whisper/remove", remove));
  r.push_back(app::post_json<Empty>("/whisper/forget", forget));
  r.push_back(app::post_json<SnoozeRequest>("/whisper/snooze", snooze));
  return r;
}

}  // namespace error_whisper
