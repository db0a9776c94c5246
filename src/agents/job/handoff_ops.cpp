/*
 * Checks the hand-off packet of a request, reduces it to what the job keeps, and writes a kept
 * packet out as context lines for the model. Sizes are tested on the raw texts first; the plan and
 * the turns then pass through one cut-and-filter helper, and their replaced secrets add up in one
 * count. The context text prints the stored plan and turns unchanged, so it relies on that
 * filtering having been done.
 */
#include "agents/job/handoff_ops.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "agents/job/job_text.hpp"
#include "models/text.hpp"

namespace agents::job {

namespace {

namespace text = models::text;
using models::AppError;

// Goes by Unicode properties, so letters of other scripts and characters such as ½ count too.
bool is_alnum(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

size_t alnum_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();)
    if (is_alnum(text::next_char(s, i))) ++n;
  return n;
}

// Tidied, cut to the limit, then the secrets replaced.
FilteredText kept_text(std::string_view s, size_t limit) {
  return filter_secrets(bounded(s, limit));
}

uint32_t add_saturating(uint32_t a, uint32_t b) {
  // Compares before adding, because the unsigned sum would wrap to a small number.
  return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

}  // namespace

models::Result<Handoff> handoff_from_request(const HandoffRequest& request) {
  const bool too_large = text::char_count(request.plan) > kMaxHandoffPlanChars ||
                         request.turns.size() > kMaxHandoffTurns ||
                         std::ranges::any_of(request.turns, [](const HandoffTurn& t) {
                           return text::char_count(t.text) > kMaxHandoffTurnChars;
                         });
  if (too_large) return std::unexpected(AppError::bad_request(kHandoffTooLarge));

  Handoff packet;
  FilteredText plan = kept_text(request.plan, kKeptPlanChars);
  // Counts in the filtered plan, not the raw one: "ok" has 2 and is refused, "go 1" has 3 and
  // passes.
  if (alnum_count(plan.text) < 3) return std::unexpected(AppError::bad_request(kHandoffNeedsPlan));
  packet.plan = std::move(plan.text);
  packet.left_out = plan.count;

  // Newest first until eight are kept; an empty turn is skipped and does not count.
  for (auto it = request.turns.rbegin();
       it != request.turns.rend() && packet.turns.size() < kKeptTurns; ++it) {
    FilteredText kept = kept_text(it->text, kKeptTurnChars);
    if (kept.text.empty()) continue;
    // Runs after the empty check, so a skipped turn adds nothing to the count.
    packet.left_out = add_saturating(packet.left_out, kept.count);
    packet.turns.push_back(HandoffTurn{it->role, std::move(kept.text)});
  }
  // The loop collected the newest turn first; the packet is stored oldest first.
  std::ranges::reverse(packet.turns);
  return packet;
}

std::string context_text(const Handoff& packet, std::string_view lead) {
  std::string s(lead);
  s += ' ';
  s += kHandoffContextSentence;
  s += "\nAgreed plan: ";
  s += packet.plan;
  for (const auto& turn : packet.turns) {
    s += '\n';
    s += turn.role == models::Role::User ? "User" : "Tarvik";
    s += ": ";
    s += turn.text;
  }
  return s;
}

}  // namespace agents::job
