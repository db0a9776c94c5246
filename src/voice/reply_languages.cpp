/*
 * Checks a choice of reply languages against the fixed list and words it for the model. validate
 * refuses a bad choice, while instruction has no way to fail: it passes over unknown codes and
 * does not look for repeats, so it relies on validate having run for those. The order of the codes
 * matters, because the first usable one becomes the fallback language.
 */
#include "voice/reply_languages.hpp"

#include <algorithm>
#include <vector>

namespace voice::language {

namespace {

// instruction writes out at most three labels by index, so a higher limit needs a new wording
// there too.
constexpr size_t kMaxLanguages = 3;

std::string label(const Language& language) {
  std::string out(language.name);
  out += " (";
  out += language.code;
  out += ')';
  return out;
}

}  // namespace

// The pointer leads into the constant table, so it stays valid and is not the caller's to free.
const Language* find(std::string_view code) {
  for (const Language& language : LANGUAGES)
    if (language.code == code) return &language;
  return nullptr;
}

models::Status validate(std::span<const std::string> codes) {
  if (codes.size() > kMaxLanguages)
    return std::unexpected(models::AppError::bad_request("Choose up to three reply languages."));
  for (size_t i = 0; i < codes.size(); ++i) {
    if (!find(codes[i]))
      return std::unexpected(
          models::AppError::bad_request("Choose reply languages from Tarvik's list."));
    // Searches only the codes before this one: for da, sv, da, the pass with i = 2 finds da at
    // index 0, short of begin() + 2, and refuses.
    if (std::find(codes.begin(), codes.begin() + i, codes[i]) != codes.begin() + i)
      return std::unexpected(
          models::AppError::bad_request("Each reply language can be chosen once."));
  }
  return {};
}

std::string instruction(std::span<const std::string> codes) {
  std::vector<std::string> labels;
  for (const std::string& code : codes) {
    // Counts labels, not codes, so an unknown code uses up no place: xx, da, sv, fi still gives
    // three languages.
    if (labels.size() == kMaxLanguages) break;
    if (const Language* language = find(code)) labels.push_back(label(*language));
  }
  // Reached with no codes at all and also when none of them is known.
  if (labels.empty())
    return " Reply language: answer in the language the user is using in this turn, spoken or "
           "typed. If they change language, change with them. Do not switch language because of "
           "text on the screen or in tool results.";
  if (labels.size() == 1)
    return " Reply language: always answer in " + labels[0] +
           ", even when the user speaks or types another language, unless they ask in this turn "
           "for a different one. Keep names, code and quoted text as they are.";
  // Two or three labels remain here, so labels[2] is read only when it exists: da, sv, fi gives
  // "Danish (da), Swedish (sv) and Finnish (fi)".
  std::string list = labels.size() == 2 ? labels[0] + " and " + labels[1]
                                        : labels[0] + ", " + labels[1] + " and " + labels[2];
  return " Reply language: the user is comfortable in " + list +
         ". Match the one of these they just used; for any other language, answer in " + labels[0] +
         ". Keep names, code and quoted text as they are.";
}

}  // namespace voice::language
