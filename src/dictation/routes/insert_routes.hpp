#pragma once
// POST /dictation/target, POST /dictation/insert and POST /dictation/paste-last: the capture of
// the field that has the keyboard, and the placing of a text into a captured field, both done by
// the target worker.

#include <cstdint>

#include "dictation/dictation.hpp"
#include "dictation/history/entry.hpp"
#include "dictation/target/insert_request.hpp"
#include "dictation/target/ticket.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::routes {

inline constexpr std::string_view kNothingToPaste = "There are no recent words to paste yet.";

// How a text was placed: the reply of an insertion, and with the word count of paste-last.
struct Inserted {
  bool confirmed = false;  // the text was seen arriving in the field
  bool inserted = true;
  history::Method method = history::Method::direct;
  std::optional<uint64_t> words;  // paste-last only

  bool operator==(const Inserted&) const = default;
};

constexpr auto fields(models::json::Of<Inserted>) {
  namespace json = models::json;
  using R = Inserted;
  std::tuple members{
      json::required("confirmed", &R::confirmed),
      json::required("inserted", &R::inserted),
      json::required("method", &R::method),
      json::optional("words", &R::words),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The ticket of the field that has the keyboard now, or the capture's refusal. `gone` tells
// whether the caller has gone away: a capture or insert it still waits for in the worker's queue
// is then dropped without being done (each of these functions takes it so).
models::Result<target::TargetTicket> capture_target(Dictation& service,
                                                    const target::CaptureRequest& request,
                                                    const target::CallerGone& gone = {});

// Places the text in the ticket's field (directly, else by a paste unless the preferences say copy
// only) and, once placed, marks the named history entry with the way it went in. A refusal marks
// nothing.
models::Result<Inserted> insert_text(Dictation& service, target::InsertRequest request,
                                     const target::CallerGone& gone = {});

// The last dictated text once more, into the field that has the keyboard now: a capture and an
// insertion of its own ticket. Marks no history entry and keeps the last text as it was, so it
// can be asked for again after a refusal.
models::Result<Inserted> paste_last(Dictation& service, const target::CallerGone& gone = {});

}  // namespace dictation::routes
