#include "dictation/pipeline/pipeline.hpp"

namespace dictation::pipeline {

std::vector<std::string> phrase_cues(const lexicon::Lexicon& lexicon) {
  std::vector<std::string> out;
  out.reserve(lexicon.phrases.size());
  for (const auto& p : lexicon.phrases) out.push_back(p.cue);
  return out;
}

std::vector<std::pair<std::string, std::string>> fix_pairs(const lexicon::Lexicon& lexicon) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(lexicon.fixes.size());
  for (const auto& f : lexicon.fixes) out.emplace_back(f.heard, f.write);
  return out;
}

std::vector<std::string> known_spellings(const lexicon::Lexicon& lexicon) {
  std::vector<std::string> out;
  out.reserve(lexicon.words.size() + lexicon.fixes.size());
  for (const auto& w : lexicon.words) out.push_back(w.text);
  for (const auto& f : lexicon.fixes) out.push_back(f.write);
  return out;
}

namespace {

struct Found {
  std::vector<PhraseHit> hits;
  std::vector<std::string> expansions;
};

Found quick_phrases(std::string_view transcript, const lexicon::Lexicon& lexicon,
                    const std::optional<Clock>& clock) {
  Found f;
  if (lexicon.phrases.empty()) return f;
  f.hits = find_phrases(transcript, phrase_cues(lexicon));
  for (const PhraseHit& h : f.hits)
    f.expansions.push_back(expand_tokens(lexicon.phrases[h.phrase].text, clock));
  return f;
}

}  // namespace

Outcome process(std::string_view transcript, const Plan& plan, const lexicon::Lexicon& lexicon,
                const std::optional<Clock>& clock, const std::optional<Surroundings>& surroundings,
                const ModelCleanup& cleanup) {
  Outcome out;
  const Found found = quick_phrases(transcript, lexicon, clock);
  for (const PhraseHit& h : found.hits) out.phrases_used.push_back(h.phrase);
  const auto spellings = known_spellings(lexicon);

  // A transcript that is only one cue is that phrase's text as stored, untouched by the stages.
  if (found.hits.size() == 1 && only_phrases(transcript, found.hits)) {
    out.text =
        finish(found.expansions[0], WritingMode::exact, plan.terminal, surroundings, spellings);
    return out;
  }

  std::string local = with_placeholders(transcript, found.hits);
  local = spoken_commands(local, plan.code);
  local = take_backs(local, plan.level != CleanupLevel::none);
  if (plan.level == CleanupLevel::polished) local = spoken_lists(local);

  std::string text = local;
  if (plan.level != CleanupLevel::none && cleanup && needs_model_cleanup(transcript)) {
    std::optional<std::string> reply = cleanup(local);
    if (!reply) {
      out.cleanup = CleanupOutcome::unavailable;
    } else {
      uint8_t code = check_cleanup(local, *reply, found.hits.size());
      if (code == kCleanupPassed) {
        out.cleanup = CleanupOutcome::accepted;
        text = keep_breaks(local, keep_semicolons(local, *reply));
      } else {
        out.cleanup = CleanupOutcome::refused;
        out.fault = code;
      }
    }
  }

  const auto fixes = fix_pairs(lexicon);
  // The quick phrases put back; when the markers did not survive, the earlier texts in turn.
  auto restore = [&](const std::string& from, bool& fell_back) {
    if (auto r = restore_placeholders(from, found.expansions)) return std::move(*r);
    fell_back = true;
    if (auto r = restore_placeholders(local, found.expansions)) return std::move(*r);
    if (auto r = restore_placeholders(with_placeholders(transcript, found.hits), found.expansions))
      return std::move(*r);
    return std::string(transcript);
  };
  auto assemble = [&](const std::string& restored) {
    return finish(apply_fixes(restored, fixes), plan.mode, plan.terminal, surroundings, spellings);
  };

  out.text = assemble(restore(text, out.kept_original));
  if (out.cleaned()) {
    bool ignored = false;
    out.plain = assemble(restore(local, ignored));
  }
  return out;
}

std::string try_out(std::string_view text, bool code, const lexicon::Lexicon& lexicon,
                    const std::optional<Clock>& clock) {
  const Found found = quick_phrases(text, lexicon, clock);
  std::string local = with_placeholders(text, found.hits);
  local = spoken_commands(local, code);
  local = take_backs(local, true);
  local = spoken_lists(local);
  auto restored = restore_placeholders(local, found.expansions);
  return apply_fixes(restored ? *restored : local, fix_pairs(lexicon));
}

}  // namespace dictation::pipeline
