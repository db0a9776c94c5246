// The bodies of the agent and job routes, and the hand-off packet. The input is a record's name
// on the first line and its body after it (fuzz/records.hpp): every body refuses with a path that
// is in it or reads back the same when written. Past the reading:
// - a hand-off packet is too large exactly when its plan, its number of turns or one turn is
//   over its limit; any other refusal is the plan's; a kept packet has at most eight turns, none
//   empty, holds no secret that the filter would take out again, reads back as stored, and shows
//   its count of secrets left out in its row text; kept again it stays the same;
// - job settings pass their check exactly when every limit holds, and the first broken limit is
//   the answer; an answer style passes exactly when its tidied note is short enough.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/answer_style/answer_style.hpp"
#include "agents/api/job_requests.hpp"
#include "agents/drive_pause/routes/routes.hpp"
#include "agents/job/handoff_ops.hpp"
#include "agents/job/job_settings.hpp"
#include "agents/records/brief_update.hpp"
#include "agents/records/handoff.hpp"
#include "agents/registry/registry.hpp"
#include "models/text.hpp"
#include "oneway/api/routes.hpp"
#include "oneway/settings.hpp"
#include "property.hpp"
#include "records.hpp"
#include "records/agent_requests.hpp"

namespace {

namespace job = agents::job;
namespace mt = models::text;
using models::json::Value;

bool roles_in_order(const std::vector<job::HandoffTurn>& kept,
                    const std::vector<job::HandoffTurn>& sent) {
  size_t at = 0;
  for (const auto& turn : kept) {
    while (at < sent.size() && sent[at].role != turn.role) ++at;
    if (at == sent.size()) return false;
    ++at;
  }
  return true;
}

void check_packet(const job::HandoffRequest& request) {
  auto packet = job::handoff_from_request(request);
  bool too_large = mt::char_count(request.plan) > job::kMaxHandoffPlanChars ||
                   request.turns.size() > job::kMaxHandoffTurns;
  for (const auto& turn : request.turns)
    too_large = too_large || mt::char_count(turn.text) > job::kMaxHandoffTurnChars;
  if (!packet) {
    fuzz::check(packet.error() == models::AppError::bad_request(too_large ? job::kHandoffTooLarge
                                                                          : job::kHandoffNeedsPlan),
                "a packet is too large exactly when a limit is passed, else its plan is refused");
    return;
  }
  fuzz::check(!too_large, "a packet over its limits is refused");
  fuzz::check(packet->turns.size() <= job::kKeptTurns, "a kept packet has at most eight turns");
  for (const auto& turn : packet->turns) fuzz::check(!turn.text.empty(), "no kept turn is empty");
  fuzz::check(roles_in_order(packet->turns, request.turns), "kept turns keep their order");

  auto stored = job::Handoff::from_json(packet->to_json());
  fuzz::check(stored && *stored == *packet, "a kept packet reads back as stored");

  const std::string row = packet->row_text();
  const std::string head = "Passed along from our conversation\nAgreed plan: " + packet->plan;
  fuzz::check(row.starts_with(head), "the row text shows the plan");
  const std::string left_out =
      packet->left_out == 0 ? std::string()
                            : "\n(" + std::to_string(packet->left_out) +
                                  (packet->left_out == 1 ? " secret" : " secrets") + " left out.)";
  fuzz::check(left_out.empty() || row.ends_with(left_out),
              "the row text says how many secrets were left out");

  // Kept again: a marker may make a text longer than its bound, and then the second keeping cuts
  // it anew; within the bounds nothing is left for the filter.
  bool within = mt::char_count(packet->plan) <= job::kKeptPlanChars;
  for (const auto& turn : packet->turns)
    within = within && mt::char_count(turn.text) <= job::kKeptTurnChars;
  auto again = job::handoff_from_request(job::HandoffRequest{packet->plan, packet->turns});
  fuzz::check(again.has_value(), "a kept packet is a packet that is kept");
  if (within) {
    fuzz::check(again->left_out == 0, "a kept packet holds no secret that the filter takes out");
    fuzz::check(again->plan == packet->plan && again->turns == packet->turns,
                "a kept packet is kept as it was kept before");
  }
}

// The sentence of the first limit the settings break, or none.
std::optional<std::string> settings_fault(const job::JobSettings& s) {
  if (s.segment_steps < 5 || s.segment_steps > 200)
    return "Steps before asking must be between 5 and 200.";
  if (s.segment_minutes < 2 || s.segment_minutes > 240)
    return "Minutes before asking must be between 2 and 240.";
  if (s.not_now_minutes > 240) return "A Not now can hold for at most 240 minutes.";
  bool sites = s.upload_sites.size() <= 64;
  for (const auto& site : s.upload_sites) sites = sites && job::normalize_origin(site) == site;
  if (!sites) return "The list of upload sites is invalid.";
  return std::nullopt;
}

void check_settings(const job::JobSettings& settings) {
  auto checked = settings.validate();
  auto fault = settings_fault(settings);
  fuzz::check(checked.has_value() == !fault.has_value(),
              "job settings pass exactly when every limit holds");
  if (!checked)
    fuzz::check(checked.error() == models::AppError::bad_request(*fault),
                "the first limit broken is the answer");
  for (const auto& site : settings.upload_sites)
    if (auto origin = job::normalize_origin(site))
      fuzz::check(job::normalize_origin(*origin) == origin, "an origin is its own origin");
}

void check_style(const agents::answer_style::AnswerStyle& style) {
  namespace as = agents::answer_style;
  const std::string tidied = as::tidy_note(style.answer_note);
  fuzz::check(as::tidy_note(tidied) == tidied, "a tidied note stays as it is");
  auto checked = style.checked();
  fuzz::check(checked.has_value() == (mt::char_count(tidied) <= as::kMaxNoteChars),
              "an answer style passes exactly when its tidied note is short enough");
  if (checked) fuzz::check(checked->answer_note == tidied, "the note is kept tidied");
}

void body(std::string_view name, const Value& v) {
  if (name == "start") {
    if (auto r = fuzz::read_record<models::StartAgent>(v))
      if (auto checked = r->validate(); !checked)
        fuzz::check(checked.error().status == 400, "a start that fails its checks is a 400");
  } else if (name == "followup") {
    (void)fuzz::read_record<models::FollowupAgent>(v);
  } else if (name == "answer") {
    (void)fuzz::read_record<models::AnswerAgent>(v);
  } else if (name == "cancel") {
    (void)fuzz::read_record<models::CancelAgent>(v);
  } else if (name == "retry") {
    (void)fuzz::read_record<agents::api::RetryAgent>(v);
  } else if (name == "brief") {
    (void)fuzz::read_record<agents::api::BriefUpdate>(v);
  } else if (name == "run-to-finish") {
    (void)fuzz::read_record<agents::api::RunToFinish>(v);
  } else if (name == "hand-off") {
    if (auto r = fuzz::read_record<agents::api::FollowupHandedOff>(v)) check_packet(r->packet);
  } else if (name == "start-hand-off") {
    if (auto r = fuzz::read_record<agents::api::StartHandedOff>(v)) check_packet(r->packet);
  } else if (name == "packet") {
    if (auto r = fuzz::read_record<job::HandoffRequest>(v)) check_packet(*r);
  } else if (name == "stored-packet") {
    (void)fuzz::read_record<job::Handoff>(v);
  } else if (name == "settings") {
    if (auto r = fuzz::read_record<job::JobSettings>(v)) check_settings(*r);
  } else if (name == "answer-style") {
    if (auto r = fuzz::read_record<agents::answer_style::AnswerStyle>(v)) check_style(*r);
  } else if (name == "drive-settings") {
    (void)fuzz::read_record<agents::drive_pause::SettingsRequest>(v);
  } else if (name == "door") {
    (void)fuzz::read_record<oneway::api::DoorRequest>(v);
  } else if (name == "oneway-settings") {
    (void)fuzz::read_record<oneway::api::SettingsChange>(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  auto value = models::json::parse(input.text);
  if (value) body(input.name, *value);
  return 0;
}
