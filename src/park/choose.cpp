/*
 * Picks the parked work a request means, by id or by the words of a query. An id settles the
 * matter alone; otherwise the query loses its filler words and each park is scored on its name and
 * contents. A query with no words left means the newest park. When no park scores, the answer is
 * an error naming a few of them.
 */
#include "park/choose.hpp"

#include <algorithm>
#include <array>

#include "models/text.hpp"
#include "park/text.hpp"

namespace park {

namespace {

constexpr std::array<std::string_view, 41> kStopWords = {
    "the",   "a",     "an",    "my",     "our",    "this",   "that",   "these",   "those",
    "it",    "its",   "of",    "on",     "in",     "for",    "to",     "and",     "with",
    "work",  "stuff", "thing", "things", "park",   "parked", "unpark", "back",    "please",
    "again", "where", "was",   "i",      "me",     "from",   "before", "earlier", "what",
    "bring", "put",   "get",   "open",   "restore"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> out;
  for (std::string& word : models::text::collect_words(query))
    if (!is_stop_word(word)) out.push_back(std::move(word));
  return out;
}

// Here t is a word of the text and w one of the query. Either may be the start of the other if the
// shorter has over three characters: "plan" matches "planning", but "car" does not match "cart".
bool word_matches(std::string_view t, std::string_view w) {
  if (t == w) return true;
  if (models::text::char_count(w) > 3 && t.starts_with(w)) return true;
  return models::text::char_count(t) > 3 && w.starts_with(t);
}

// The park's name is left out because score weighs it separately.
std::string contents_of(const Park& park) {
  std::vector<std::string> pieces{park.note};
  for (const ParkedApp& app : park.apps) {
    pieces.push_back(app.name);
    for (const ParkedWindow& w : app.windows) {
      pieces.push_back(w.title);
      if (w.document) pieces.push_back(file_name(*w.document));
      if (w.url) pieces.push_back(host_of(*w.url));
    }
  }
  for (const ParkedTab& tab : park.tabs) {
    pieces.push_back(tab.title);
    pieces.push_back(host_of(tab.url));
  }
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += ' ';
    out += pieces[i];
  }
  return out;
}

}  // namespace

// Counts query words that match, not matches: a query word found five times in the text still adds
// one.
size_t count_matches(const std::vector<std::string>& query, std::string_view text) {
  std::vector<std::string> text_words = models::text::collect_words(text);
  if (text_words.empty()) return 0;
  size_t hits = 0;
  for (const std::string& w : query)
    if (std::any_of(text_words.begin(), text_words.end(),
                    [&](const std::string& t) { return word_matches(t, w); }))
      ++hits;
  return hits;
}

size_t score(const Park& park, std::string_view query) {
  std::vector<std::string> wanted = query_words(query);
  if (wanted.empty()) return 0;
  // A hit in the name weighs three times one in the contents. For "invoice draft", a park named
  // "invoice" with "draft" only in its note scores 1 + 3 = 4.
  return count_matches(wanted, contents_of(park)) + 3 * count_matches(wanted, park.name);
}

models::Result<Park> choose(const std::vector<Park>& parks, const std::optional<std::string>& id,
                            std::string_view query) {
  if (parks.empty())
    return std::unexpected(models::AppError::bad_request("Nothing is parked right now."));
  // An unknown id is an error even when the query would match something; an empty id counts as
  // none given.
  if (id && !id->empty()) {
    for (const Park& park : parks)
      if (park.id == *id) return park;
    return std::unexpected(models::AppError::bad_request("That parked work is gone."));
  }
  if (query_words(query).empty()) {
    const Park* newest = &parks.front();
    // With equal times the later park in the list wins, as it also does among equal scores below.
    for (const Park& park : parks)
      if (park.createdAt >= newest->createdAt) newest = &park;
    return *newest;
  }
  const Park* best = nullptr;
  size_t best_score = 0;
  for (const Park& park : parks) {
    size_t s = score(park, query);
    // Without this skip, the first park would become the best with no match at all and the error
    // below would never be reached.
    if (s == 0) continue;
    if (!best || s > best_score || (s == best_score && park.createdAt >= best->createdAt)) {
      best = &park;
      best_score = s;
    }
  }
  if (best) return *best;
  std::string names;
  for (size_t i = 0; i < parks.size() && i < 5; ++i) {
    if (i > 0) names += ", ";
    names += "\u201C" + parks[i].name + "\u201D";
  }
  return std::unexpected(
      models::AppError::bad_request("Nothing parked matches that. Parked now: " + names + "."));
}

}  // namespace park
