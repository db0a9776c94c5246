#pragma once
// The stages in the order a finished dictation goes through them: quick phrases, spoken commands,
// take-backs, spoken lists, the optional model clean-up and its check, the quick phrases put back,
// lexicon fixes and the final assembly. Pure apart from the model clean-up, which the caller
// hands in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/lexicon/lexicon.hpp"
#include "dictation/pipeline/cleanup_check.hpp"
#include "dictation/pipeline/commands.hpp"
#include "dictation/pipeline/finish.hpp"
#include "dictation/pipeline/fixes.hpp"
#include "dictation/pipeline/lists.hpp"
#include "dictation/pipeline/phrases.hpp"
#include "dictation/pipeline/surroundings.hpp"
#include "dictation/pipeline/take_backs.hpp"
#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::pipeline {

// How much the text may be tidied, in the order the dictation preferences list the levels.
enum class CleanupLevel { none, light, polished };

// What the dictation service decided before the stages run.
struct Plan {
  WritingMode mode = WritingMode::polished;
  CleanupLevel level = CleanupLevel::none;  // the service makes it none for the exact mode
  bool code = false;                        // the mode is code or the target app is a terminal
  bool terminal = false;                    // the target app is a terminal
};

// The model clean-up: given the locally processed text (with its quick-phrase markers), the
// model's reply, or nothing when the clean-up failed or took too long. Retries and any checks of
// its own are its business; the pipeline checks every reply it is given.
using ModelCleanup = std::function<std::optional<std::string>(std::string_view sent)>;

enum class CleanupOutcome {
  not_run,      // level none, a quick-phrase-only transcript, or not worth it
  accepted,     // the reply passed the check
  refused,      // the reply failed the check (see `fault`)
  unavailable,  // the clean-up gave nothing
};

inline constexpr std::string_view kKeptOriginalWarning =
    "Cleanup changed more than it should, so your original words were kept.";

struct Outcome {
  std::string text;
  CleanupOutcome cleanup = CleanupOutcome::not_run;
  std::optional<uint8_t> fault;  // the check's code when the reply was refused
  // The quick-phrase markers could not be put back, so the words fell back to an earlier text;
  // the result carries kKeptOriginalWarning and counts as not cleaned.
  bool kept_original = false;
  // The result without the model clean-up, offered beside an accepted one.
  std::optional<std::string> plain;
  // The lexicon's quick phrases that were used, one entry per hit.
  std::vector<size_t> phrases_used;

  bool cleaned() const { return cleanup == CleanupOutcome::accepted && !kept_original; }
};

// The pieces of the lexicon that the stages read.
std::vector<std::string> phrase_cues(const lexicon::Lexicon& lexicon);
std::vector<std::pair<std::string, std::string>> fix_pairs(const lexicon::Lexicon& lexicon);
// The lexicon's word texts followed by its fixes' written forms.
std::vector<std::string> known_spellings(const lexicon::Lexicon& lexicon);

// One finished dictation. `cleanup` may be empty (no model clean-up available).
Outcome process(std::string_view transcript, const Plan& plan, const lexicon::Lexicon& lexicon,
                const std::optional<Clock>& clock, const std::optional<Surroundings>& surroundings,
                const ModelCleanup& cleanup);

// The lexicon try-out: the local stages on typed text, with corrections and lists always on,
// without the model clean-up and without the final assembly.
std::string try_out(std::string_view text, bool code, const lexicon::Lexicon& lexicon,
                    const std::optional<Clock>& clock);

}  // namespace dictation::pipeline
