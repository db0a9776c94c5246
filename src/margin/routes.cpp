/*
 * Answers the HTTP requests about margin notes by joining the note store, the view of the front
 * app and the reading of described moments. A handler first makes sure that the state holds a
 * margin, then tests what the request gives, and only then looks at the screen, asks the model or
 * writes to the store. The check works on a snapshot instead of the live list, because its result
 * points at the notes. Its signature ties the front app to the store's generation, so a caller
 * that sends the last one back gets a short answer while neither has changed.
 */
#include "margin/routes.hpp"

#include <chrono>
#include <cmath>

#include "margin/margin.hpp"
#include "margin/parse.hpp"
#include "margin/words.hpp"
#include "models/text.hpp"
#include "provider/openai.hpp"
#include "receipt/row.hpp"

namespace margin {

namespace json = models::json;
using json::Sorted;

json::Read<PinRequest> PinRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<PinRequest>(v, path);
}
json::Read<AddRequest> AddRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<AddRequest>(v, path);
}
json::Read<RemoveRequest> RemoveRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<RemoveRequest>(v, path);
}
json::Read<CheckRequest> CheckRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<CheckRequest>(v, path);
}

Margin::Margin(std::shared_ptr<Store> store, std::shared_ptr<Eyes> eyes)
    : store_(std::move(store)), eyes_(std::move(eyes)), keys_(SignatureKeys::random()) {}

std::shared_ptr<Margin> Margin::open(const std::filesystem::path& data_dir) {
  return std::make_shared<Margin>(Store::open(data_dir), std::make_shared<NativeEyes>());
}

// The result holds pointers into snap, so the snapshot must outlive it. The cheap answers come
// first: with no notes the permission is not even asked about, and without the permission the
// front app is not read and no signature is set.
CheckResult check(const Snapshot& snap, Eyes& eyes, const CheckRequest& request,
                  const SignatureKeys& keys) {
  const std::string gen = std::to_string(snap.generation);
  CheckResult r;
  if (snap.notes.empty()) {
    r.signature = "empty-" + gen;
    return r;
  }
  if (!eyes.trusted()) {
    r.trusted = false;
    return r;
  }
  // The notes anchored in the front app, gathered in the one walk over the notes that picks the
  // roles to collect, so that they are not looked for again.
  std::vector<const Note*> in_app;
  std::optional<std::string> gathered_for;
  auto front = eyes.front([&](const Front& f) {
    Wanted w;
    in_app.clear();
    gathered_for.reset();
    // A match here hands back an empty Wanted, so neither roles nor a site are asked for when the
    // caller already has this answer.
    if (!request.force && !request.known.empty() &&
        signature(f, snap.generation, keys) == request.known)
      return w;
    const bool browser = is_browser(f.appId);
    in_app.reserve(snap.notes.size());
    for (const Note& n : snap.notes) {
      if (n.anchor && same_bytes(n.anchor->appId, f.appId)) {
        in_app.push_back(&n);
        const std::string& role = n.anchor->role;
        // In line: a call for each note's role cost more than the comparison.
        bool asked = false;
        for (const std::string& r : w.roles) asked = asked || same_bytes(r, role);
        if (!asked) w.roles.push_back(role);
      }
      if (browser && n.trigger && n.trigger->kind == When::site) w.site = true;
    }
    gathered_for = f.appId;
    return w;
  });
  if (!front) {
    r.signature = "none-" + gen;
    return r;
  }
  if (front->own) {
    r.own = true;
    r.signature = "own-" + gen;
    return r;
  }
  r.signature = signature(*front, snap.generation, keys);
  if (!request.force && !request.known.empty() && request.known == r.signature) {
    r.unchanged = true;
    return r;
  }
  // An unset gathered_for differs from every app id, so this also refills the list after an early
  // exit whose front then turned out to be different. Without it, notes of the app seen in the
  // callback could be paired with another app's controls.
  if (gathered_for != front->appId) {
    in_app.clear();
    for (const Note& n : snap.notes)
      if (n.anchor && same_bytes(n.anchor->appId, front->appId)) in_app.push_back(&n);
  }
  const FrontWords seen(*front);
  // Each list keeps the notes' order.
  r.pins.reserve(in_app.size());
  // locate yields an index into the front's controls. With three notes anchored in this app and
  // two of them located, there are two pins and elsewhere is 1; notes anchored in other apps are
  // not counted.
  for (const Note* n : in_app) {
    if (auto i = locate(*n->anchor, seen))
      r.pins.push_back(PinShown{n, front->controls[*i].frame});
    else
      ++r.elsewhere;
  }
  r.notes.reserve(snap.notes.size());
  for (const Note& n : snap.notes)
    if (n.trigger && trigger_matches(*n.trigger, seen)) r.notes.push_back(NoteShown{&n});
  // A window without a real area or position is left out. The finite tests are needed because an
  // infinite width passes the test against zero, and JSON has no number for infinity.
  const Frame& w = front->frame;
  if (std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.width) &&
      std::isfinite(w.height) && w.width > 0 && w.height > 0)
    r.window = w;
  return r;
}

namespace {

using Reply = models::Result<http::Response>;

// Dereferences without a test, so present has to succeed first.
Margin& margin_of(app::AppState& state) {
  return *state.margin;
}

// A state without the notes (a test's, say) serves none.
models::Status present(const app::AppState& state) {
  if (!state.margin)
    return std::unexpected(models::AppError::unavailable("Pinned notes are not available."));
  return {};
}

Reply note_answer(const Note& note, std::optional<std::string_view> parsed_by = std::nullopt) {
  Sorted out{{"note", json::write<Sorted>(note)}};
  if (parsed_by) out["parsedBy"] = std::string(*parsed_by);
  return app::answer(out);
}

Reply listing(app::AppState& state, const app::Incoming&) {
  TRY_STATUS(present(state));
  Margin& m = margin_of(state);
  // A file that is there but cannot be read is not shown as no notes at all.
  if (m.store().unreadable())
    return std::unexpected(models::AppError::unavailable(kListUnreadable));
  try {
    Sorted out{{"max", kMaxNotes},
               {"notes", json::write<Sorted>(m.store().list())},
               {"trusted", m.eyes().trusted()}};
    return app::answer(out);
  } catch (...) {
    return app::answer(Sorted{{"notes", Sorted::array()}, {"trusted", false}});
  }
}

Reply pin(app::AppState& state, const app::Incoming&, const PinRequest& request) {
  TRY_STATUS(present(state));
  try {
    Margin& m = margin_of(state);
    std::string text = TRY(note_text(request.text));
    // NaN needs the finite test, since comparing it with the limit gives false. The limit itself
    // is allowed: 100'000 passes and 100'000.5 is refused.
    if (!std::isfinite(request.x) || !std::isfinite(request.y) || std::fabs(request.x) > 100'000 ||
        std::fabs(request.y) > 100'000)
      return std::unexpected(models::AppError::bad_request(kPointerOutside));
    if (!m.eyes().trusted())
      return std::unexpected(models::AppError::unavailable(kTurnOnAccessibility));
    Pointed pointed = TRY(m.eyes().pointed(request.x, request.y));
    Anchor anchor = TRY(anchor_from(pointed));
    Note note = TRY(new_note(std::move(text), std::move(anchor), std::nullopt, Repeat::always, "",
                             static_cast<uint64_t>(std::max<int64_t>(
                                 0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()))));
    Note stored = TRY(m.store().add(std::move(note)));
    return note_answer(stored);
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kPinStopped));
  }
}

// Milliseconds since the epoch, held at zero for a clock set before 1970; the cast alone would
// turn -1 into 18446744073709551615.
uint64_t wall_now() {
  return static_cast<uint64_t>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()));
}

// Tries the model first and falls back to the local rules when there is no usable provider, the
// request fails or the answer cannot be read. Vague moments are turned away before that, so they
// cost no request.
Reply add(app::AppState& state, const app::Incoming&, const AddRequest& request) {
  TRY_STATUS(present(state));
  Margin& m = margin_of(state);
  std::string text = TRY(note_text(request.text));
  std::string when = TRY(when_text(request.when));
  if (parse::vague(when)) return std::unexpected(models::AppError::bad_request(parse::say_where()));
  std::optional<parse::Parsed> parsed;
  std::string_view parsed_by = "local";
  if (state.provider && (state.provider->key_present() || state.provider->is_hosted())) {
    provider::OpenAi client = state.provider->for_trigger(receipt::Trigger::app);
    provider::TimeLimits limits = client.time_limits();
    // The total is cut to 12 seconds and the connect limit to the total: limits of 60 and 20
    // seconds become 12 and 12, while 8 and 3 stay as they are.
    limits.total = std::min(limits.total, std::chrono::milliseconds(12'000));
    limits.connect = std::min(limits.connect, limits.total);
    client = client.with_time_limits(limits);
    if (auto reply = client.post("/responses", parse::body(state.models.chat, when))) {
      // Three outcomes: an error falls through to the local rules, a success holding nothing means
      // the moment is not supported and ends the request, and a success with a value is used.
      if (auto read = parse::read(*reply)) {
        if (!*read) return std::unexpected(models::AppError::bad_request(parse::kUnsupported));
        parsed = **read;
        parsed_by = "model";
      }
    }
  }
  if (!parsed) parsed = TRY(parse::local(when));
  Note note = TRY(new_note(std::move(text), std::nullopt, parsed->trigger, parsed->repeat,
                           std::move(when), wall_now()));
  Note stored = TRY(m.store().add(std::move(note)));
  return note_answer(stored, parsed_by);
}

// A well-formed id that no note has is not an error: the answer is removed false.
Reply remove(app::AppState& state, const app::Incoming&, const RemoveRequest& request) {
  TRY_STATUS(present(state));
  if (!note_id(request.id)) return std::unexpected(models::AppError::bad_request(kInvalidNoteId));
  const bool removed = TRY(margin_of(state).store().remove(request.id));
  return app::answer(Sorted{{"removed", removed}});
}

// The known signature may be empty, as on a first check, and is refused above 64 bytes before a
// snapshot is taken.
Reply check_route(app::AppState& state, const app::Incoming&, const CheckRequest& request) {
  TRY_STATUS(present(state));
  if (request.known.size() > 64)
    return std::unexpected(models::AppError::bad_request(kInvalidCheck));
  try {
    Margin& m = margin_of(state);
    // The answer points into the snapshot, which stays here until the answer is written.
    const Snapshot snapshot = m.store().snapshot();
    const CheckResult result = check(snapshot, m.eyes(), request, m.keys());
    return http::Response::json(200, json::dump(json::write(result)));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kCheckStopped));
  }
}

}  // namespace

app::Routes routes() {
  return {
      app::get("/margin/notes", listing),
      app::post_json<PinRequest>("/margin/pin", pin),
      app::post_json<AddRequest>("/margin/add", add),
      app::post_json<RemoveRequest>("/margin/remove", remove),
      app::post_json<CheckRequest>("/margin/check", check_route),
  };
}

}  // namespace margin
