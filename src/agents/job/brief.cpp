/*
 * Turns a user's request into a brief of goal, tone and rules, and later into instruction text.
 * Headings such as "Goal:" are read line by line; only a request without any is split into
 * sentences, which are sorted by marker words. The setters bound each entry and refuse one that
 * secret_entry flags. A brief can then take over entries from an earlier one, lose those tied to
 * secret messages, and be written out, with the secret test applied again on the way.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_text.hpp"
#include "models/text.hpp"

namespace agents::job {

namespace {

namespace text = models::text;
using SV = std::string_view;

// Matched against a lower-cased sentence with a space added at each end, so "Never delete files"
// contains " never " although the word comes first. " tone" has no closing space and so also
// matches "tone," and "tones".
constexpr std::array<SV, 7> kToneMarkers = {
    " tone", " keep it ", " sound ", " in a friendly", " in a formal", " casual ", " formal "};
constexpr std::array<SV, 10> kRuleMarkers = {" don't ",   " dont ",      " do not ", " never ",
                                             " always ",  " make sure ", " avoid ",  " must ",
                                             " without ", " only use "};

bool is_alnum(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

size_t alnum_count(SV s) {
  size_t n = 0;
  // next_char moves i past a whole character, so the loop has no step of its own and a multi-byte
  // letter counts once.
  for (size_t i = 0; i < s.size();)
    if (is_alnum(text::next_char(s, i))) ++n;
  return n;
}

template <size_t N>
bool contains_any(SV padded, const std::array<SV, N>& markers) {
  return std::any_of(markers.begin(), markers.end(),
                     [&](SV m) { return padded.find(m) != SV::npos; });
}

// None and Refused both ignore lines until the next heading; Refused marks a goal or tone whose
// heading value was turned down, so the lines under it don't fill the gap.
enum class Section { None, Goal, Rules, Tone, Refused };

// The heading pass; whether any heading was seen.
bool read_headings(JobBrief& brief, SV request) {
  Section section = Section::None;
  bool seen = false;
  size_t start = 0;
  while (start < request.size()) {
    size_t lf = request.find('\n', start);
    SV line = request.substr(start, lf == SV::npos ? SV::npos : lf - start);
    start = lf == SV::npos ? request.size() : lf + 1;
    if (lf != SV::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const SV t = text::trim(line);
    if (t.empty()) continue;
    // Lowering only ASCII keeps byte positions, so the heading word's length can be cut from the
    // original t below.
    const std::string lower = text::to_lower_ascii(t);
    struct Heading {
      SV word;
      Section section;
    };
    static constexpr std::array<Heading, 6> kHeadings = {{{"goal:", Section::Goal},
                                                          {"rules:", Section::Rules},
                                                          {"rule:", Section::Rules},
                                                          {"constraints:", Section::Rules},
                                                          {"decisions:", Section::Rules},
                                                          {"tone:", Section::Tone}}};
    const Heading* heading = nullptr;
    for (const Heading& h : kHeadings)
      if (lower.starts_with(h.word)) heading = &h;
    if (heading) {
      // Set even when the value is empty or refused, which keeps brief_from_request from falling
      // back to sentences.
      seen = true;
      section = heading->section;
      const SV value = text::trim(t.substr(heading->word.size()));
      // A heading alone on its line opens the section, and the lines below supply the value.
      if (value.empty()) continue;
      if (section == Section::Goal && !set_goal(brief, value)) section = Section::Refused;
      if (section == Section::Tone && !set_tone(brief, value)) section = Section::Refused;
      if (section == Section::Rules) add_rule(brief, value);
      continue;
    }
    std::optional<SV> item;
    if (t.starts_with("- ") || t.starts_with("* ")) item = t.substr(2);
    // The bullet takes three bytes in UTF-8 and the space one, hence 4.
    if (t.starts_with("\u2022 ")) item = t.substr(4);
    switch (section) {
      case Section::Refused:
      case Section::None:
        break;
      case Section::Rules:
        if (item) {
          add_rule(brief, *item);
        } else {
          // Rules must be list items: the first plain line closes the section, while blank lines
          // were skipped earlier and don't.
          section = Section::None;
        }
        break;
      case Section::Goal:
        // Lines are joined to the goal while it is short enough: at 599 characters it still takes
        // one, at 600 the section closes. set_goal judges the joined text as a whole.
        if (text::char_count(brief.goal) <= 599) {
          set_goal(brief, brief.goal + " " + std::string(item ? *item : t));
        } else {
          section = Section::None;
        }
        break;
      case Section::Tone:
        // The tone takes a single entry, so a line after "Tone: calm" closes the section instead
        // of replacing it.
        if (brief.tone.empty()) {
          set_tone(brief, item ? *item : t);
        } else {
          section = Section::None;
        }
        break;
    }
  }
  return seen;
}

std::vector<std::string> sentences_of(SV request) {
  constexpr size_t kMaxSentences = 40;
  std::vector<std::string> out;
  size_t start = 0;
  // i runs one past the last character so that text without a closing mark is still taken. "Fix
  // it. OK! Never delete files" gives "Fix it" and "Never delete files"; "OK" has under three
  // letters or digits and is dropped.
  for (size_t i = 0; i <= request.size() && out.size() < kMaxSentences; ++i) {
    if (i < request.size() && request[i] != '\n' && request[i] != '!' && request[i] != '.' &&
        request[i] != '?')
      continue;
    const SV piece = text::trim(request.substr(start, i - start));
    if (alnum_count(piece) >= 3) out.emplace_back(piece);
    start = i + 1;
  }
  return out;
}

bool equal_ignoring_ascii_case(SV a, SV b) {
  return text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

}  // namespace

bool set_goal(JobBrief& brief, std::string_view goal) {
  std::string b = bounded(goal, kMaxGoalChars);
  // Judged both as given and as bounded, before the brief is touched, so a refused goal leaves the
  // earlier one in place.
  if (secret_entry(goal) || secret_entry(b)) return false;
  brief.goal = std::move(b);
  return true;
}

bool set_tone(JobBrief& brief, std::string_view tone) {
  std::string b = bounded(tone, kMaxToneChars);
  if (secret_entry(tone) || secret_entry(b)) return false;
  brief.tone = std::move(b);
  return true;
}

bool add_rule(JobBrief& brief, std::string_view rule) {
  std::string b = bounded(rule, kMaxRuleChars);
  if (b.empty()) return false;
  if (secret_entry(rule) || secret_entry(b)) return false;
  // A repeat that differs only in ASCII case is refused and the first spelling stays.
  for (const auto& r : brief.rules)
    if (equal_ignoring_ascii_case(r, b)) return false;
  // The oldest rules make room for the new one: a full list loses one, a list two over the limit
  // loses three, and the push below brings it back to the limit.
  if (brief.rules.size() >= kMaxBriefRules)
    brief.rules.erase(
        brief.rules.begin(),
        brief.rules.begin() + static_cast<long>(brief.rules.size() - kMaxBriefRules + 1));
  brief.rules.push_back(std::move(b));
  return true;
}

JobBrief brief_from_request(std::string_view request) {
  JobBrief brief;
  if (secret_entry(request)) return brief;
  if (read_headings(brief, request)) return brief;
  const auto sentences = sentences_of(request);
  if (sentences.empty()) return brief;
  // The first sentence becomes the goal, and the loop still visits it because it may also set the
  // tone.
  set_goal(brief, sentences.front());
  for (const std::string& sentence : sentences) {
    const std::string padded = " " + text::to_lower_ascii(sentence) + " ";
    if (brief.tone.empty() && contains_any(padded, kToneMarkers)) {
      set_tone(brief, sentence);
      // A sentence taken as the tone is not also a rule: "Keep it casual and never use slang" sets
      // only the tone. Once a tone is set, later sentences are tested as rules.
      continue;
    }
    // Compared in bounded form because that is how the goal was stored; otherwise a long first
    // sentence could come back as a rule.
    if (contains_any(padded, kRuleMarkers) && bounded(sentence, kMaxGoalChars) != brief.goal)
      add_rule(brief, sentence);
  }
  return brief;
}

void inherit(JobBrief& brief, const JobBrief& earlier) {
  // Earlier rules are added behind the brief's own, so in a full list the brief's oldest rules
  // give way to them. The goal is not carried over.
  for (const auto& rule : earlier.rules) add_rule(brief, rule);
  if (brief.tone.empty() && !secret_entry(earlier.tone)) brief.tone = earlier.tone;
}

bool drop_secrets_from(JobBrief& brief, const std::vector<std::string>& messages,
                       const std::vector<bool>& from_user,
                       const std::vector<std::string>& secret_words,
                       const std::vector<std::string>& further) {
  // Flags cover all messages, the user's or not, because a secret in anyone's message also affects
  // the user's next ones.
  std::vector<bool> secret(messages.size());
  for (size_t i = 0; i < messages.size(); ++i) secret[i] = secret_entry(messages[i]);
  // The user's messages that sit just after a secret, or repeat one: nothing of them may stay.
  std::vector<std::string> held;
  for (size_t i = 0; i < messages.size(); ++i) {
    // An index beyond from_user counts as the user's message.
    if (i < from_user.size() && !from_user[i]) continue;
    // With a secret in message 4, the user's messages 4, 5 and 6 are held back, and 7 is not
    // unless it mentions a secret word.
    const bool near_secret = secret[i] || (i >= 1 && secret[i - 1]) || (i >= 2 && secret[i - 2]);
    if (near_secret || mentions_any(messages[i], secret_words))
      held.push_back(text::to_lower(plain_words(messages[i])));
  }
  // The copy lets the return value tell whether anything was removed.
  const JobBrief before = brief;
  auto keeps = [&](const std::string& entry) {
    return keeps_rule(entry, secret_words, further, held);
  };
  if (!brief.goal.empty() && !keeps(brief.goal)) brief.goal.clear();
  if (!brief.tone.empty() && !keeps(brief.tone)) brief.tone.clear();
  std::erase_if(brief.rules, [&](const std::string& rule) { return !keeps(rule); });
  return brief != before;
}

std::optional<std::string> brief_instructions(const JobBrief& brief,
                                              const std::vector<std::string>& notes) {
  if (brief.empty() && notes.empty()) return std::nullopt;
  std::string s(kBriefPreamble);
  // Tested again here because the brief's fields can be filled without the setters.
  if (!brief.goal.empty() && !secret_entry(brief.goal)) s += "\nGoal: " + brief.goal;
  for (const auto& rule : brief.rules)
    if (!secret_entry(rule)) s += "\nRule: " + rule;
  if (!brief.tone.empty() && !secret_entry(brief.tone)) s += "\nTone: " + brief.tone;
  bool heading = false;
  for (const auto& note : notes) {
    if (secret_entry(note)) continue;
    // Written just before the first note that is kept, so notes that are all skipped leave no bare
    // heading.
    if (!heading) s += kNotesHeading;
    heading = true;
    s += "\n- " + note;
  }
  return s;
}

}  // namespace agents::job
