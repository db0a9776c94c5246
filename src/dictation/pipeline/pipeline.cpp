#include "dictation/pipeline/pipeline.hpp"

#include <memory>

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

// What the stages make of a lexicon before they walk a text: its cues and fixes made ready and its
// known spellings. One dictation's lexicon is mostly the one of the dictation before (only the use
// counts change), so what was made last on a thread is kept and taken again while the cues, fixes
// and spellings are the same; a lexicon too large to be worth keeping is made ready each time.
struct Prepared {
  std::vector<std::string> cues;
  std::vector<std::pair<std::string, std::string>> fix_pairs;
  std::vector<std::string> spellings;
  std::optional<Cues> phrase_cues;  // none when the lexicon has no quick phrases
  std::optional<Fixes> fixes;

  explicit Prepared(const lexicon::Lexicon& lexicon)
      : cues(pipeline::phrase_cues(lexicon)),
        fix_pairs(pipeline::fix_pairs(lexicon)),
        spellings(known_spellings(lexicon)) {
    if (!cues.empty()) phrase_cues.emplace(cues);
    fixes.emplace(fix_pairs);
  }

  // Made from a lexicon with these very cues, fixes and spellings.
  bool made_from(const lexicon::Lexicon& lexicon) const {
    if (lexicon.phrases.size() != cues.size() || lexicon.fixes.size() != fix_pairs.size() ||
        lexicon.words.size() + lexicon.fixes.size() != spellings.size())
      return false;
    for (size_t i = 0; i < cues.size(); ++i)
      if (lexicon.phrases[i].cue != cues[i]) return false;
    for (size_t i = 0; i < fix_pairs.size(); ++i)
      if (lexicon.fixes[i].heard != fix_pairs[i].first ||
          lexicon.fixes[i].write != fix_pairs[i].second)
        return false;
    for (size_t i = 0; i < lexicon.words.size(); ++i)
      if (lexicon.words[i].text != spellings[i]) return false;
    return true;
  }
};

// The most text a kept lexicon may hold.
constexpr size_t kMaxKeptLexiconBytes = 256 * 1024;

size_t text_bytes(const Prepared& p) {
  size_t n = 0;
  for (const auto& c : p.cues) n += c.size();
  for (const auto& [heard, write] : p.fix_pairs) n += heard.size() + write.size();
  for (const auto& s : p.spellings) n += s.size();
  return n;
}

// Shared with the holder, so that a dictation keeps what it started with whatever the thread does
// meanwhile.
std::shared_ptr<const Prepared> prepared(const lexicon::Lexicon& lexicon) {
  thread_local std::shared_ptr<const Prepared> kept;
  if (kept && kept->made_from(lexicon)) return kept;
  auto made = std::make_shared<const Prepared>(lexicon);
  kept = text_bytes(*made) <= kMaxKeptLexiconBytes ? made : nullptr;
  return made;
}

struct Found {
  std::vector<PhraseHit> hits;
  std::vector<std::string> expansions;
};

Found quick_phrases(std::string_view transcript, const lexicon::Lexicon& lexicon,
                    const Prepared& ready, const std::optional<Clock>& clock, Indexes& indexes) {
  Found f;
  if (!ready.phrase_cues) return f;
  f.hits = ready.phrase_cues->find(transcript, indexes);
  for (const PhraseHit& h : f.hits)
    f.expansions.push_back(expand_tokens(lexicon.phrases[h.phrase].text, clock));
  return f;
}

}  // namespace

Outcome process(std::string_view transcript, const Plan& plan, const lexicon::Lexicon& lexicon,
                const std::optional<Clock>& clock, const std::optional<Surroundings>& surroundings,
                const ModelCleanup& cleanup) {
  Outcome out;
  // Every text the stages go through is indexed once, and a stage that leaves its text as it was
  // hands the next one that text's index.
  Indexes indexes;
  const std::shared_ptr<const Prepared> ready = prepared(lexicon);
  const Found found = quick_phrases(transcript, lexicon, *ready, clock, indexes);
  for (const PhraseHit& h : found.hits) out.phrases_used.push_back(h.phrase);
  const std::vector<std::string>& spellings = ready->spellings;

  // A transcript that is only one cue is that phrase's text as stored, untouched by the stages.
  if (found.hits.size() == 1 && only_phrases(transcript, found.hits)) {
    out.text =
        finish(found.expansions[0], WritingMode::exact, plan.terminal, surroundings, spellings);
    return out;
  }

  std::string local = with_placeholders(transcript, found.hits);
  local = spoken_commands(local, plan.code, indexes);
  local = take_backs(local, plan.level != CleanupLevel::none, indexes);
  if (plan.level == CleanupLevel::polished) local = spoken_lists(local, indexes);

  std::string text = local;
  if (plan.level != CleanupLevel::none && cleanup && needs_model_cleanup(transcript)) {
    std::optional<std::string> reply = cleanup(local);
    if (!reply) {
      out.cleanup = CleanupOutcome::unavailable;
    } else {
      uint8_t code = check_cleanup(local, *reply, found.hits.size(), indexes);
      if (code == kCleanupPassed) {
        out.cleanup = CleanupOutcome::accepted;
        text = keep_breaks(local, keep_semicolons(local, *reply));
      } else {
        out.cleanup = CleanupOutcome::refused;
        out.fault = code;
      }
    }
  }

  const Fixes& fixes = *ready->fixes;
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
    return finish(fixes.apply(restored, indexes), plan.mode, plan.terminal, surroundings,
                  spellings);
  };

  const std::string restored = restore(text, out.kept_original);
  out.text = assemble(restored);
  if (out.cleaned()) {
    bool ignored = false;
    const std::string plain = restore(local, ignored);
    // A reply that came back as it was sent assembles to the same text: the stages are pure.
    out.plain = plain == restored ? out.text : assemble(plain);
  }
  return out;
}

std::string try_out(std::string_view text, bool code, const lexicon::Lexicon& lexicon,
                    const std::optional<Clock>& clock) {
  Indexes indexes;
  const std::shared_ptr<const Prepared> ready = prepared(lexicon);
  const Found found = quick_phrases(text, lexicon, *ready, clock, indexes);
  std::string local = with_placeholders(text, found.hits);
  local = spoken_commands(local, code, indexes);
  local = take_backs(local, true, indexes);
  local = spoken_lists(local, indexes);
  auto restored = restore_placeholders(local, found.expansions);
  return ready->fixes->apply(restored ? *restored : local, indexes);
}

}  // namespace dictation::pipeline
