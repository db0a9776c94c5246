/*
 * Decides from the wording alone whether a screen question needs a picture or can be answered from
 * text, and whether it concerns one window or the display. route turns the question into plain
 * words with single blanks between them, then looks for phrases, first in the display table and
 * then in the look table. The phrase found becomes the reason; with none, the question goes to the
 * read lane. Matching works only while the table entries have the same form that words_of gives
 * the question.
 */
#include "look/router.hpp"

#include <unicode/uchar.h>

#include <array>
#include <string>

#include "models/text.hpp"

namespace look::router {

namespace {

// Entries must be in lower case with single blanks and no punctuation but the apostrophe. A hyphen
// in the question becomes a blank, so "side by side" also matches "side-by-side", while an entry
// written with a hyphen would match nothing. Whole words are compared, which is why singular and
// plural forms each have an entry. The array size must grow with the list, or the initializer does
// not compile.
constexpr std::array<std::string_view, 27> kDisplayPhrases = {"whole screen",
                                                              "entire screen",
                                                              "full screen",
                                                              "all of my screen",
                                                              "all my screens",
                                                              "all my windows",
                                                              "all the windows",
                                                              "both windows",
                                                              "both screens",
                                                              "every window",
                                                              "everything on my screen",
                                                              "my desktop",
                                                              "the desktop",
                                                              "menu bar",
                                                              "menubar",
                                                              "the dock",
                                                              "other window",
                                                              "other windows",
                                                              "other app",
                                                              "other apps",
                                                              "side by side",
                                                              "second monitor",
                                                              "second screen",
                                                              "second display",
                                                              "other monitor",
                                                              "other screen",
                                                              "other display"};

// Table order, not the order in the question, decides which phrase is reported: "Show me the
// chart" gives "chart", which stands before "show me". The lane is the same whichever entry
// matches, so order affects only the reason.
constexpr std::array<std::string_view, 66> kLookPhrases = {"look like",
                                                           "looks like",
                                                           "looking like",
                                                           "colour",
                                                           "color",
                                                           "colours",
                                                           "colors",
                                                           "red",
                                                           "green",
                                                           "blue",
                                                           "yellow",
                                                           "orange",
                                                           "purple",
                                                           "pink",
                                                           "grey",
                                                           "gray",
                                                           "chart",
                                                           "graph",
                                                           "plot",
                                                           "diagram",
                                                           "image",
                                                           "images",
                                                           "picture",
                                                           "pictures",
                                                           "photo",
                                                           "photos",
                                                           "icon",
                                                           "icons",
                                                           "logo",
                                                           "map",
                                                           "video",
                                                           "layout",
                                                           "design",
                                                           "font",
                                                           "fonts",
                                                           "spacing",
                                                           "aligned",
                                                           "alignment",
                                                           "blurry",
                                                           "screenshot",
                                                           "where is",
                                                           "where's",
                                                           "where are",
                                                           "where do i",
                                                           "where can i",
                                                           "where should i",
                                                           "which button",
                                                           "what button",
                                                           "point",
                                                           "point to",
                                                           "point at",
                                                           "draw",
                                                           "circle",
                                                           "highlight",
                                                           "underline",
                                                           "arrow",
                                                           "arrows",
                                                           "show me",
                                                           "walk me through",
                                                           "what do you see",
                                                           "what can you see",
                                                           "can you see",
                                                           "see my screen",
                                                           "look at",
                                                           "visible",
                                                           "emoji"};

// The question's words in lower case (A to Z only), one space between and at each end.
std::string words_of(std::string_view question) {
  // The leading blank gives the first word a boundary on its left, as matches needs, and makes
  // w.back() valid from the first character on.
  std::string w = " ";
  for (size_t i = 0; i < question.size();) {
    // The loop header has no increment; next_char moves i past the character it decodes.
    const char32_t c = models::text::next_char(question, i);
    // Curly quotation marks become the plain apostrophe, so "where's" matches however it was
    // typed. The apostrophe stays part of the word and does not split it.
    if (c == 0x2018 || c == 0x2019 || c == U'\'') {
      w.push_back('\'');
    } else if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
               u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
      // Other letters are kept as they are, in UTF-8. That is enough for the tables, whose phrases
      // are plain ASCII, and a non-ASCII letter still joins its neighbours into one word.
      if (c >= U'A' && c <= U'Z')
        w.push_back(static_cast<char>(c - U'A' + U'a'));
      else
        models::text::append_utf8(w, c);
    } else if (w.back() != ' ') {
      // Reached only when the last character is not a blank, so a run of punctuation and spaces
      // gives a single blank: "Is the icon RED, or blue?" becomes " is the icon red or blue ".
      w.push_back(' ');
    }
  }
  // The last word needs its blank too, or a phrase at the very end would not match. A question
  // without letters, digits or apostrophes is left as the one blank it began with.
  if (w.back() != ' ') w.push_back(' ');
  return w;
}

bool matches(const std::string& w, std::string_view phrase) {
  // The blanks on both sides make this a whole-word search: " red " is found in " is it red " but
  // not in " reduced price ". It also holds for phrases of several words, which must stand next to
  // each other in the question.
  std::string needle = " ";
  needle.append(phrase);
  needle.push_back(' ');
  return w.find(needle) != std::string::npos;
}

template <size_t N>
std::optional<std::string_view> first_match(const std::string& w,
                                            const std::array<std::string_view, N>& table) {
  // The result is a view into the table, which has static storage, so it stays valid after the
  // question's words are gone.
  for (std::string_view phrase : table)
    if (matches(w, phrase)) return phrase;
  return std::nullopt;
}

}  // namespace

Route route(std::string_view question) {
  const std::string w = words_of(question);
  // Looked up before anything else because the scope goes into every return below.
  const auto display = first_match(w, kDisplayPhrases);
  const Scope scope = display ? Scope::display : Scope::window;
  // An empty question, or one such as "?!", has no words to judge by and goes to look. The display
  // table cannot have matched then, so the scope is window.
  if (w.find_first_not_of(' ') == std::string::npos) return {"no question", Lane::look, scope};
  // A display phrase settles the lane without the look table, since read_with takes text from the
  // front window's group alone. "What is in the menu bar?" gives the reason "menu bar", the look
  // lane and the display scope.
  if (display) return {*display, Lane::look, scope};
  if (auto look = first_match(w, kLookPhrases)) return {*look, Lane::look, scope};
  // The default when no phrase matches: "Summarise this email" is read as text. read_with may
  // still turn it back to look when the window yields too little text.
  return {"words", Lane::read, scope};
}

}  // namespace look::router
