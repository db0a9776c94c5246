/*
 * Decides from its words whether a dialog reports an error or asks for something. `message` joins
 * the title and lines into one text, `error_words` counts known phrases in it, and `is_error`
 * weighs where those phrases stand against question phrases and input fields. The phrase tables
 * are matched as plain substrings of lower-cased text, so new entries must be lower case.
 * `valid_rect` stands apart and filters screen frames.
 */
#include "error_whisper/dialog/dialog.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "models/text.hpp"
#include "secrets/tokens.hpp"

namespace error_whisper::dialog {

namespace mt = models::text;

namespace {

// Apostrophes here must be straight, since curly ones are converted before the search. Phrases may
// overlap: "quit unexpectedly" also contains "unexpectedly" and so counts as two. The callers here
// test the count against zero, so such overlaps do not change the verdict.
constexpr std::array<std::string_view, 55> kErrorPhrases = {"error",
                                                            "failed",
                                                            "failure",
                                                            "fails",
                                                            "couldn't",
                                                            "couldnt",
                                                            "could not",
                                                            "can't be",
                                                            "cannot be",
                                                            "can't open",
                                                            "cannot open",
                                                            "can't find",
                                                            "cannot find",
                                                            "unable to",
                                                            "not permitted",
                                                            "permission",
                                                            "denied",
                                                            "unexpectedly",
                                                            "went wrong",
                                                            "problem",
                                                            "exception",
                                                            "fatal",
                                                            "crash",
                                                            "timed out",
                                                            "timeout",
                                                            "damaged",
                                                            "corrupt",
                                                            "not found",
                                                            "doesn't exist",
                                                            "does not exist",
                                                            "invalid",
                                                            "not supported",
                                                            "unsupported",
                                                            "incompatible",
                                                            "no space",
                                                            "not enough",
                                                            "out of memory",
                                                            "refused",
                                                            "rejected",
                                                            "isn't available",
                                                            "is not available",
                                                            "unavailable",
                                                            "errno",
                                                            "osstatus",
                                                            "code=",
                                                            "domain=",
                                                            "lost connection",
                                                            "connection was lost",
                                                            "offline",
                                                            "not responding",
                                                            "is not responding",
                                                            "quit unexpectedly",
                                                            "verification failed",
                                                            "expired",
                                                            "missing"};

// One of these in the message makes the dialog a question, which then needs an error phrase in its
// title or first line to count as an error.
constexpr std::array<std::string_view, 10> kQuestionPhrases = {
    "do you want to save",    "would like to access", "wants to access", "wants to use",
    "would like to send you", "are you sure",         "do you want to",  "is now available",
    "update available",       "would like to control"};

constexpr std::string_view kChangeRequest = "wants to make changes";
// Letters and digits needed before a message is judged. "Error -50" has 7 and is not reported,
// however clear its wording.
constexpr size_t kLeastLetters = 12;
constexpr double kFrameLimit = 100'000;

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

size_t letters_and_digits(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();)
    if (secrets::is_alnum(mt::next_char(s, i))) ++n;
  return n;
}

}  // namespace

std::optional<Rect> valid_rect(double x, double y, double width, double height) {
  // NaN compares false with everything, so without this test a NaN `x` would pass the `>=`
  // comparisons that follow.
  bool finite =
      std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
  if (!finite || std::abs(x) >= kFrameLimit || std::abs(y) >= kFrameLimit) return std::nullopt;
  // A frame with zero width or height is refused here. Negative positions are fine: x = -1440
  // passes, as on a display left of the main one.
  if (!(width > 0 && width < kFrameLimit && height > 0 && height < kFrameLimit))
    return std::nullopt;
  return Rect{x, y, width, height};
}

// An absent rectangle and one outside the limits both give none, so a caller cannot tell them
// apart.
std::optional<Rect> valid_rect(const std::optional<Rect>& rect) {
  if (!rect) return std::nullopt;
  return valid_rect(rect->x, rect->y, rect->width, rect->height);
}

std::string message(const Dialog& dialog) {
  // These views point into `dialog`, and the text is copied once the list is complete.
  std::vector<std::string_view> parts;
  if (auto title = mt::trim(dialog.title); !title.empty()) parts.push_back(title);
  for (const Line& line : dialog.lines) {
    std::string_view text = mt::trim(line.text);
    // The title is already in the list, so a line repeating it is dropped too. Title "Save failed"
    // with lines "Save failed" and "Disk full" gives two lines of text. The comparison is exact,
    // including case.
    if (text.empty() || std::find(parts.begin(), parts.end(), text) != parts.end()) continue;
    parts.push_back(text);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\n';
    out += parts[i];
  }
  return out;
}

size_t error_words(std::string_view text) {
  std::string lower = mt::to_lower(text);
  replace_all(lower, "\u2018", "'");
  replace_all(lower, "\u2019", "'");
  return static_cast<size_t>(std::count_if(
      kErrorPhrases.begin(), kErrorPhrases.end(),
      [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; }));
}

bool is_error(const Dialog& dialog) {
  const std::string text = message(dialog);
  // Too little text, or no error phrase anywhere, settles the verdict before the position of the
  // phrases matters.
  if (text.empty() || letters_and_digits(text) < kLeastLetters || error_words(text) == 0)
    return false;
  // The title and the first line serve as the heading, because a dialog without a title has its
  // main statement in the first line. A phrase in both counts twice, but the tests that follow ask
  // whether the sum is above zero.
  size_t header = error_words(dialog.title) +
                  (dialog.lines.empty() ? 0 : error_words(dialog.lines.front().text));
  std::string lower = mt::to_lower(text);
  replace_all(lower, "\u2019", "'");
  bool asks = std::any_of(kQuestionPhrases.begin(), kQuestionPhrases.end(),
                          [&](std::string_view p) { return lower.find(p) != std::string::npos; });
  // "Update failed" with the line "Do you want to try again?" is an error, since "failed" stands
  // in the heading. A question that mentions a problem further down is not.
  if (asks) return header > 0;
  // A request to make changes is treated like a question: an error phrase in the heading overrules
  // it.
  if (lower.find(kChangeRequest) != std::string::npos && header == 0) return false;
  // An error phrase found below the heading is enough unless the dialog has an input field, as a
  // password prompt may mention a failure while still asking for input.
  return header > 0 || !dialog.has_input;
}

}  // namespace error_whisper::dialog
