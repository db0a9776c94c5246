/*
 * Shortens job text, decides whether a brief rule may stay, and gives the conversation's messages
 * to the secret screening. The screening works on plain strings, so texts_of copies the text out
 * of each message first, in the same order. Nothing here keeps state between calls.
 */
#include "agents/job/job_text.hpp"

#include <algorithm>

#include "agents/job/job_ops.hpp"
#include "models/text.hpp"
#include "records/shared_readers.hpp"

namespace agents::job {

namespace {

namespace text = models::text;

std::vector<std::string> texts_of(const std::vector<ConversationText>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(t.text);
  return out;
}

}  // namespace

std::string bounded(std::string_view text_in, size_t limit) {
  const std::string blanked = models::blank_controls(text_in);
  std::string joined;
  std::string word;
  for (size_t i = 0; i < blanked.size();) {
    const size_t at = i;
    char32_t c = text::next_char(blanked, i);
    if (text::is_white_space(c)) {
      if (!word.empty()) {
        if (!joined.empty()) joined += ' ';
        joined += word;
        word.clear();
      }
    } else {
      // Copies the character's whole byte range, so a multi-byte character is never split.
      word.append(blanked, at, i - at);
    }
  }
  // The loop stores a word only on reaching white space, so the last one is added here.
  if (!word.empty()) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (text::char_count(joined) <= limit) return joined;
  // One character is kept free for the ellipsis. With limit 10, "hello wonderful" is first cut to
  // "hello won"; the blank at 5 is not below 10 / 2, so the result is "hello…".
  std::string piece(text::first_chars(joined, limit == 0 ? 0 : limit - 1));
  const size_t space = piece.rfind(' ');
  if (space != std::string::npos && space >= limit / 2) piece.resize(space);
  piece = std::string(text::trim_end(piece));
  piece += "\u2026";
  return piece;
}

bool keeps_rule(std::string_view rule, const std::vector<std::string>& words,
                const std::vector<std::string>& exact, const std::vector<std::string>& containing) {
  constexpr std::string_view kEllipsis = "\u2026";
  std::string_view r = rule;
  while (r.ends_with(kEllipsis)) r.remove_suffix(kEllipsis.size());
  const std::string lp = text::to_lower(plain_words(r));
  if (secret_entry(rule) || mentions_any(rule, words)) return false;
  if (std::find(exact.begin(), exact.end(), lp) != exact.end()) return false;
  // An empty rule must leave here: an empty string is found in every string, so the search below
  // would refuse it.
  if (lp.empty()) return true;
  return std::none_of(containing.begin(), containing.end(),
                      [&](const std::string& t) { return t.find(lp) != std::string::npos; });
}

std::vector<std::string> secret_words(const std::vector<ConversationText>& texts) {
  return secret_words_of(texts_of(texts));
}

bool held_back(std::string_view s, const std::vector<ConversationText>& texts) {
  return secrets::held_back_after(s, texts_of(texts), texts.size());
}

std::string question_with_options(const models::PendingQuestion& question) {
  std::string text = question.prompt;
  if (question.options.empty()) return text;
  text += "\nOptions: ";
  for (size_t i = 0; i < question.options.size(); ++i) {
    if (i > 0) text += "; ";
    text += question.options[i].label;
  }
  return text;
}

}  // namespace agents::job
