// The error journal's outside input. The input is a name on the first line and the rest after it:
//   journal  the text of error-journal.json: what is read is a repaired journal within its caps,
//            and written again it reads back as the same journal, as the same bytes;
//   redact   any text read from a dialog: its redaction and signature never fail, the signature
//            is at most 64 tokens joined by single blanks, and whatever word follows "password: "
//            (unless it is a placeholder) is hidden;
//   answer   a model reply to an explanation: what is taken keeps the explanation's limits;
//   explain  a request body of POST /whisper/explain: one that reads is checked without fail;
//   body     any request body of the /whisper routes: each record that reads it, written again,
//            reads back as the same record;
//   search   a query on the first line and the journal's signatures on the others: the search
//            reads each signature within its bytes (each is held in a block of its own size), a
//            score for every entry, and a match names an entry, an equal one only if it is equal.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error_whisper/explain/explain.hpp"
#include "error_whisper/journal/book.hpp"
#include "error_whisper/journal/store.hpp"
#include "error_whisper/routes.hpp"
#include "error_whisper/text/redact.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace journal = error_whisper::journal;
namespace explain = error_whisper::explain;
constexpr uint64_t kNow = 1'800'000'000'000;

void check_journal(std::string_view text) {
  auto book = error_whisper::read_journal(text, kNow);
  if (!book) return;
  fuzz::check(book->entries.size() <= journal::kMaxEntries, "at most 200 entries");
  fuzz::check(book->snoozed.size() <= journal::kMaxSnoozes, "at most 40 snoozes");
  for (const auto& e : book->entries) {
    fuzz::check(journal::valid_id(e.id) && !e.signature.empty(), "entries keep valid ids");
    fuzz::check(e.count >= 1 && e.last_seen >= e.first_seen, "counts and times repaired");
    fuzz::check(e.steps.size() <= journal::kMaxSteps, "at most three steps");
  }
  for (const auto& s : book->snoozed) fuzz::check(s.until > kNow, "only snoozes in force");
  std::string written = error_whisper::journal_text(*book);
  auto again = error_whisper::read_journal(written, kNow);
  fuzz::check(again && *again == *book, "a written journal reads back the same");
  fuzz::check(error_whisper::journal_text(*again) == written, "and writes the same bytes");
}

void check_redact(std::string_view text) {
  std::string redacted = error_whisper::text::redact(text);
  std::string sig = error_whisper::text::signature(redacted);
  fuzz::check(sig.empty() || (sig.front() != ' ' && sig.back() != ' '), "no blank at the ends");
  fuzz::check(sig.find("  ") == std::string::npos, "single blanks");
  fuzz::check(std::count(sig.begin(), sig.end(), ' ') < 64, "at most 64 tokens");
  std::string word(text.substr(0, std::min<size_t>(text.size(), 40)));
  // Digits may make a card number or a code of it, hidden under a placeholder of their own.
  bool plain = !word.empty() && word.front() != '[' && models::text::is_valid_utf8(word) &&
               std::none_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  for (size_t i = 0; plain && i < word.size();) {
    if (models::text::is_white_space(models::text::next_char(word, i))) plain = false;
  }
  if (plain)
    fuzz::check(error_whisper::text::redact("password: " + word) == "password: [hidden]",
                "the word after a secret's name is hidden");
}

void check_answer(std::string_view text) {
  auto reply = models::json::parse(text);
  if (!reply) return;
  explain::ExplainRequest request;
  request.lines = {{1, "a"}, {2, "b"}, {3, "c"}};
  request.buttons = {{0, "OK"}};
  auto explanation = explain::parse(request, *reply);
  if (!explanation) {
    fuzz::check(explanation.error().status == 503, "an unusable answer is a 503");
    return;
  }
  fuzz::check(
      !explanation->summary.empty() && models::text::char_count(explanation->summary) <= 401,
      "a summary within its limit");
  fuzz::check(explanation->steps.size() <= 3 && explanation->focus.size() <= 2,
              "at most three steps and two lines");
  for (uint32_t id : explanation->focus) fuzz::check(id >= 1 && id <= 3, "focus names lines");
  fuzz::check(!explanation->press || *explanation->press == 0, "press names a button");
  fuzz::check(!explanation->caption.empty(), "a caption");
}

void check_explain(std::string_view text) {
  auto value = models::json::parse(text);
  if (!value) return;
  auto request = explain::ExplainRequest::from_json(*value);
  if (!request) return;
  if (request->validate()) (void)explain::body("gpt-6-luna", *request);
}

void check_body(std::string_view text) {
  auto value = models::json::parse(text);
  if (!value) return;
  (void)fuzz::read_record<error_whisper::PollRequest>(*value);
  (void)fuzz::read_record<error_whisper::ReadRequest>(*value);
  (void)fuzz::read_record<error_whisper::Empty>(*value);
  (void)fuzz::read_record<error_whisper::FixedRequest>(*value);
  (void)fuzz::read_record<error_whisper::IdRequest>(*value);
  (void)fuzz::read_record<error_whisper::SnoozeRequest>(*value);
  (void)fuzz::read_record<explain::ExplainRequest>(*value);
}

void check_search(std::string_view text) {
  const size_t line = text.find('\n');
  const std::string_view query = text.substr(0, line);
  std::vector<journal::Entry> entries;
  for (size_t at = line; at != std::string_view::npos && entries.size() < 300;) {
    const size_t next = text.find('\n', at + 1);
    journal::Entry entry;
    entry.signature = std::string(text.substr(at + 1, next - at - 1));
    entry.signature.shrink_to_fit();
    entries.push_back(std::move(entry));
    at = next;
  }
  const auto scores = journal::bm25(entries, query);
  fuzz::check(scores.size() == entries.size(), "a score for every entry");
  for (const auto& [score, share] : scores)
    fuzz::check(score >= 0 && share >= 0 && share <= 1 + 1e-9, "scores and shares in range");
  const auto match = journal::find(entries, query);
  if (!match) return;
  fuzz::check(match->index < entries.size(), "a match names an entry");
  if (match->exact) fuzz::check(entries[match->index].signature == query, "an equal one is equal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [name, rest] = fuzz::named(data, size);
  if (name == "journal") check_journal(rest);
  if (name == "redact") check_redact(rest);
  if (name == "answer") check_answer(rest);
  if (name == "explain") check_explain(rest);
  if (name == "body") check_body(rest);
  if (name == "search") check_search(rest);
  return 0;
}
