/*
 * Turns model calls into ledger rows. Tap asks the ledger's gate, fills a Row with host, time,
 * trigger and measured content, and wraps it in a Call that the caller holds while the request is
 * out. The Call then ends in settle_with, which takes tokens and price from the reply, or in drop,
 * which estimates them for a responses call. Both empty row_ before recording, and that empty
 * state is what keeps a second ending from adding a second row. The Call keeps a plain pointer to
 * the ledger. outbound_call skips all this and records a finished row at once.
 */
#include "receipt/metering.hpp"

#include <algorithm>
#include <limits>

#include "receipt/measure.hpp"
#include "weburl/weburl.hpp"

namespace receipt {

namespace {

using models::json::Sorted;
using models::json::Value;

template <class J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end()) return nullptr;
  return &*it;
}

// The test divides instead of multiplying because the product itself could wrap. The check for a
// == 0 comes first to avoid dividing by zero.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
    return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Input tokens a request of these parts is likely to have been billed for.
uint64_t estimated_input(const std::vector<outbound::Part>& parts) {
  uint64_t total = 0;
  for (const auto& p : parts) {
    uint64_t tokens = 0;
    // Images cost a flat 1,500 tokens each; the other shares go by bytes, rounded down per share.
    // 4,000 bytes of text and one image give 1,000 + 1,500 = 2,500.
    switch (p.type) {
      case outbound::PartKind::image:
        tokens = saturating_mul(p.count, 1'500);
        break;
      case outbound::PartKind::audio:
        tokens = p.bytes / 400;
        break;
      case outbound::PartKind::reasoning:
        tokens = p.bytes / 8;
        break;
      default:
        tokens = p.bytes / 4;
        break;
    }
    total = saturating_add(total, tokens);
  }
  return total;
}

bool has_image(const std::vector<outbound::Part>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [](const outbound::Part& p) { return p.type == outbound::PartKind::image; });
}

// Gives 0 when the clock has been set back and at lies ahead of now; plain unsigned subtraction
// would wrap to a huge age.
uint64_t since(uint64_t now, uint64_t at) {
  return now > at ? now - at : 0;
}

}  // namespace

std::string host_of(std::string_view url) {
  const std::string unknown = "unknown";
  const std::string input = weburl::clean_input(url);
  auto split = weburl::split_scheme(input);
  if (!split) return unknown;

  if (split->scheme == "file") {
    // A file URL names a host only after two slashes; "localhost" there means this machine.
    const std::string_view rest = split->rest;
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1])) return unknown;
    // For a rest of "//srv/share" the next delimiter is at 5, so 5 - 2 = 3 characters are taken:
    // "srv". With no delimiter the count stays huge and substr stops at the end of the text.
    const std::string_view host_text = rest.substr(2, rest.find_first_of("/\\?#", 2) - 2);
    auto host = weburl::parse_host(host_text, true);
    if (!host || *host == "localhost") return unknown;
    return *host;
  }

  auto authority = weburl::parse_authority(split->scheme, split->rest);
  if (!authority || authority->host.empty()) return unknown;
  std::string host = authority->host;
  if (authority->port) host += ":" + std::to_string(*authority->port);
  return host;
}

// ---- Calls ----

Call::Call(Call&& other) noexcept : row_(std::move(other.row_)), ledger_(other.ledger_) {
  // A moved-from optional still holds a value, so without this reset the destructor of other would
  // record an emptied row as a dropped call.
  other.row_.reset();
}

// A call still pending in the target is recorded as dropped before it is overwritten. The operator
// is noexcept, so an exception from recording must be swallowed here or it would end the program.
Call& Call::operator=(Call&& other) noexcept {
  if (this != &other) {
    try {
      drop();
    } catch (...) {
    }
    row_ = std::move(other.row_);
    other.row_.reset();
    ledger_ = other.ledger_;
  }
  return *this;
}

Call::~Call() {
  try {
    drop();
  } catch (...) {
    // Recording happens on whatever thread drops the call; nothing may escape a destructor.
  }
}

void Call::drop() {
  if (!row_) return;
  Row row = std::move(*row_);
  // Emptied before record runs, so if that throws, the destructor finds no row and does not try
  // again.
  row_.reset();
  row.ok = false;
  // Other kinds get no estimate here: a dropped transcription or voice session is recorded as
  // failed with the tokens and price its row already had.
  if (row.kind == CallKind::responses) {
    row.tokens.input = estimated_input(row.content);
    row.apply_price(true);
  }
  ledger_->record(std::move(row));
}

template <class J>
void Call::finish_with_reply(Row& row, const J& reply) {
  const J* status = member(reply, "status");
  // Only the status "failed" marks the row as failed; a reply with no status or a different one
  // counts as ok.
  row.ok = !(status != nullptr && status->is_string() &&
             status->template get_ref<const std::string&>() == "failed");
  const J* usage = member(reply, "usage");
  // Stands in for a missing usage, so the code below needs no separate path: looking up a member
  // in a null value finds nothing.
  const J null_usage;
  const J& u = usage != nullptr ? *usage : null_usage;
  switch (row.kind) {
    case CallKind::responses:
      row.tokens = Tokens::from_usage(u);
      row.apply_price(false);
      break;
    case CallKind::transcription: {
      const J* reported = member(u, "seconds");
      const bool is_number = reported != nullptr && reported->is_number();
      double seconds = is_number ? reported->template get<double>() : -1;
      // Accepts 0 seconds up to one day. The condition is written as a negation so that NaN, which
      // fails both comparisons, is replaced as well, as is the -1 set when no number was reported.
      if (!(seconds >= 0 && seconds <= 86'400)) {
        uint64_t bytes = 0;
        for (const auto& p : row.content) bytes = saturating_add(bytes, p.bytes);
        // Assumes 4,000 bytes of audio per second, with one second as the least: 120,000 bytes
        // give 30 seconds, 400 bytes give 1.
        seconds = std::max(static_cast<double>(bytes) / 4'000.0, 1.0);
      }
      row.seconds = seconds;
      row.tokens = Tokens::from_usage(u);
      row.apply_price(!is_number);
      break;
    }
    default:
      break;
  }
}

template <class J>
models::Result<J> Call::settle_with(models::Result<J> outcome) {
  if (!row_) return outcome;
  Row row = std::move(*row_);
  row_.reset();
  if (outcome) {
    finish_with_reply(row, *outcome);
  } else {
    // An error settled here gets no token estimate, unlike a call that goes through drop.
    row.ok = false;
  }
  ledger_->record(std::move(row));
  return outcome;
}

models::Result<Value> Call::settle(models::Result<Value> outcome) {
  return settle_with(std::move(outcome));
}
models::Result<Sorted> Call::settle(models::Result<Sorted> outcome) {
  return settle_with(std::move(outcome));
}

models::Result<Value> Call::settle_stream(models::Result<Value> outcome, bool streamed) {
  // An error before anything was streamed goes to settle instead, and so is recorded without an
  // estimate.
  if (streamed && !outcome) {
    drop();
    return outcome;
  }
  return settle(std::move(outcome));
}
models::Result<Sorted> Call::settle_stream(models::Result<Sorted> outcome, bool streamed) {
  if (streamed && !outcome) {
    drop();
    return outcome;
  }
  return settle(std::move(outcome));
}

// Takes the call by value, so the caller must move it in and its own handle has no row left. The
// parameter's destructor then finds the row already recorded.
models::Result<Value> Call::settle(std::optional<Call> call, models::Result<Value> outcome) {
  if (!call) return outcome;
  return call->settle(std::move(outcome));
}
models::Result<Sorted> Call::settle(std::optional<Call> call, models::Result<Sorted> outcome) {
  if (!call) return outcome;
  return call->settle(std::move(outcome));
}
models::Result<Value> Call::settle_stream(std::optional<Call> call, models::Result<Value> outcome,
                                          bool streamed) {
  if (!call) return outcome;
  return call->settle_stream(std::move(outcome), streamed);
}
models::Result<Sorted> Call::settle_stream(std::optional<Call> call, models::Result<Sorted> outcome,
                                           bool streamed) {
  if (!call) return outcome;
  return call->settle_stream(std::move(outcome), streamed);
}

// ---- Taps ----

template <class J>
models::Result<std::optional<Call>> Tap::begin_with(std::string_view base_url,
                                                    std::string_view path, const J& body,
                                                    bool metered, Ledger& ledger) const {
  const bool voice = path.starts_with("/realtime");
  const CallKind kind = voice ? CallKind::voice_session : CallKind::responses;
  // A realtime path overrides the tap's own trigger, and the gate below is asked with the
  // overriding one.
  const Trigger asked_by = voice ? Trigger::voice : trigger;
  if (!metered) return std::optional<Call>{};
  // Comes before the Row is built: a refusal returns from here with no Call, and therefore leaves
  // no row.
  TRY_STATUS(ledger.gate(asked_by, kind, models::now_ms()));

  Row row;
  row.host = host_of(base_url);
  row.at = models::now_ms();
  row.trigger = asked_by;
  row.kind = kind;
  if (job) row.job = *job;
  const J* candidate = nullptr;
  if (voice) {
    row.content = outbound::voice_session(body);
    if (const J* session = member(body, "session")) candidate = member(*session, "model");
  } else {
    row.content = outbound::responses(body);
    candidate = member(body, "model");
  }
  // A model name that is_model_id does not accept leaves row.model empty; the call itself still
  // goes ahead.
  if (candidate != nullptr && candidate->is_string() &&
      is_model_id(candidate->template get_ref<const std::string&>()))
    row.model = candidate->template get<std::string>();
  // The note is asked for only when the request has an image, so a text request in between does
  // not use it up. One older than kVeilNoteMs is not recorded in the row.
  if (has_image(row.content)) {
    if (auto note = ledger.take_veil_note();
        note && since(models::now_ms(), note->at) <= kVeilNoteMs)
      row.veils = note->count;
  }
  return std::optional<Call>(Call(std::move(row), ledger));
}

models::Result<std::optional<Call>> Tap::begin(std::string_view base_url, std::string_view path,
                                               const Value& body, bool metered,
                                               Ledger& ledger) const {
  return begin_with(base_url, path, body, metered, ledger);
}

models::Result<std::optional<Call>> Tap::begin(std::string_view base_url, std::string_view path,
                                               const Sorted& body, bool metered,
                                               Ledger& ledger) const {
  return begin_with(base_url, path, body, metered, ledger);
}

models::Result<std::optional<Call>> Tap::begin_audio(std::string_view base_url,
                                                     uint64_t audio_bytes, std::string_view model,
                                                     bool metered, Ledger& ledger) const {
  // Only the default trigger becomes dictation; a tap that carries a different one keeps it.
  const Trigger asked_by = trigger == Trigger::app ? Trigger::dictation : trigger;
  if (!metered) return std::optional<Call>{};
  TRY_STATUS(ledger.gate(asked_by, CallKind::transcription, models::now_ms()));
  Row row;
  row.host = host_of(base_url);
  row.at = models::now_ms();
  row.trigger = asked_by;
  row.kind = CallKind::transcription;
  // The byte count is kept for later: finish_with_reply derives the duration from it when the
  // reply gives no usable seconds.
  row.content = {outbound::Part{outbound::PartKind::audio, 1, audio_bytes, 0}};
  if (is_model_id(model)) row.model = std::string(model);
  return std::optional<Call>(Call(std::move(row), ledger));
}

// The caller reports ok itself, so this belongs after the request has ended. A body of 0 bytes
// leaves the content list empty.
void outbound_call(Trigger trigger, CallKind kind, std::string_view url, uint64_t body_bytes,
                   bool ok, Ledger& ledger) {
  Row row;
  row.at = models::now_ms();
  row.trigger = trigger;
  row.kind = kind;
  row.host = host_of(url);
  row.content = outbound::data(body_bytes);
  row.ok = ok;
  ledger.record(std::move(row));
}

// Stamped with the same clock that begin_with later compares against, so call this before opening
// the request that carries the screenshot.
void note_veils(uint64_t count, Ledger& ledger) {
  ledger.note_veils(count, models::now_ms());
}

}  // namespace receipt
