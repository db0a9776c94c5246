/*
 * Reads the lexicon requests from JSON and carries them to the store. The store's results come
 * back through two small adapters: entry renders a stored item, done turns a bare status into an
 * ok reply, and both hand errors on unchanged. Time comes in as an argument, so the functions that
 * take it read no wall clock themselves. The learning routes share the filter at the end.
 */
#include "dictation/routes/lexicon_routes.hpp"

#include <algorithm>

#include "dictation/cleanup/dictated_text.hpp"
#include "dictation/pipeline/pipeline.hpp"
#include "models/text.hpp"

namespace dictation {

namespace json = models::json;

// The fields overload beside the record in the header lists its members, so a new member has to be
// added there as well as in the struct.
json::Read<Migrate> Migrate::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Migrate>(v, path);
}
json::Read<TryText> TryText::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<TryText>(v, path);
}
json::Read<AddWord> AddWord::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<AddWord>(v, path);
}
json::Read<UpdateWord> UpdateWord::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<UpdateWord>(v, path);
}
json::Read<AddFix> AddFix::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<AddFix>(v, path);
}
json::Read<AddPhrase> AddPhrase::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<AddPhrase>(v, path);
}
json::Read<UpdatePhrase> UpdatePhrase::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<UpdatePhrase>(v, path);
}

namespace routes {

using json::Sorted;
using models::Result;

namespace {

Sorted ok() {
  Sorted reply = Sorted::object();
  reply["ok"] = true;
  return reply;
}

// Lets words, fixes and phrases share one path: the type of Entry selects the matching
// lexicon::view overload.
template <class Entry>
Result<Sorted> entry(Result<Entry> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return lexicon::view(*result);
}

Result<Sorted> done(models::Status status) {
  if (!status) return std::unexpected(std::move(status).error());
  return ok();
}

// The view points into the request's own string, so the request must outlive the store call. An
// empty string stays a given value and reaches the store, while only an absent one becomes
// nullopt.
std::optional<std::string_view> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

Sorted lexicon_view(const lexicon::LexiconStore& store) {
  return lexicon::view(store.get());
}

Sorted lexicon_export(const lexicon::LexiconStore& store) {
  return store.get().export_document();
}

Result<Sorted> import_lexicon(lexicon::LexiconStore& store, const lexicon::ImportRequest& request,
                              uint64_t now) {
  const lexicon::ImportSummary summary = TRY(store.import(request, now));
  return lexicon::view(summary);
}

Result<Sorted> migrate_lexicon(lexicon::LexiconStore& store, const Migrate& request, uint64_t now) {
  // Exactly kMaxLegacyWords words still pass; one more refuses the whole request, and no word is
  // moved.
  if (request.words.size() > lexicon::kMaxLegacyWords)
    return std::unexpected(models::AppError::bad_request(std::string(kTooManyWords)));
  const size_t added = TRY(store.migrate_legacy(request.words, now));
  Sorted reply = Sorted::object();
  reply["added"] = added;
  return reply;
}

Result<Sorted> try_lexicon(const lexicon::LexiconStore& store, const TryText& request) {
  TRY_STATUS(validate_text(request.text));
  // Counts characters, not bytes: 4,000 two-byte letters take 8,000 bytes and are still accepted.
  if (models::text::char_count(request.text) > kMaxTryChars)
    return std::unexpected(models::AppError::bad_request(std::string(kTryTooLong)));
  // One copy serves both the cue search and the try-out, so the count and the text describe the
  // same lexicon even if the store changes in between.
  const lexicon::Lexicon copy = store.get();
  const std::vector<std::string> cues = pipeline::phrase_cues(copy);
  // Hits are counted in the text as typed, before try_out has changed anything.
  const size_t hits = pipeline::find_phrases(request.text, cues).size();
  Sorted reply = Sorted::object();
  reply["phrases"] = hits;
  reply["text"] = pipeline::try_out(request.text, request.code, copy, pipeline::Clock::now());
  return reply;
}

Result<Sorted> suppress_lexicon(lexicon::LexiconStore& store, std::string_view text) {
  return done(store.suppress(text));
}

Result<Sorted> add_word(lexicon::LexiconStore& store, const AddWord& request, uint64_t now) {
  return entry(store.add_word(request.text, request.starred, lexicon::Source::manual, now));
}

Result<Sorted> update_word(lexicon::LexiconStore& store, const UpdateWord& request) {
  // Both optional members are handed on as they are, so the store sees which parts were left out.
  return entry(store.update_word(request.id, given(request.text), request.starred));
}

Result<Sorted> add_fix(lexicon::LexiconStore& store, const AddFix& request, uint64_t now) {
  return entry(store.add_fix(request.heard, request.write, lexicon::Source::manual, now));
}

Result<Sorted> add_phrase(lexicon::LexiconStore& store, const AddPhrase& request, uint64_t now) {
  return entry(store.add_phrase(request.cue, request.text, now));
}

Result<Sorted> update_phrase(lexicon::LexiconStore& store, const UpdatePhrase& request) {
  return entry(store.update_phrase(request.id, given(request.cue), given(request.text)));
}

Result<Sorted> remove_word(lexicon::LexiconStore& store, std::string_view id) {
  return done(store.remove_word(id));
}

Result<Sorted> remove_fix(lexicon::LexiconStore& store, std::string_view id) {
  return done(store.remove_fix(id));
}

Result<Sorted> remove_phrase(lexicon::LexiconStore& store, std::string_view id) {
  return done(store.remove_phrase(id));
}

std::vector<learn::Suggestion> drop_known(std::vector<learn::Suggestion> suggestions,
                                          const lexicon::Lexicon& lexicon) {
  // Only the written form decides; a suggestion whose heard form is new is still dropped when its
  // written form is known.
  std::erase_if(suggestions, [&](const learn::Suggestion& s) {
    return lexicon.knows(s.write) || lexicon.is_suppressed(s.write);
  });
  return suggestions;
}

}  // namespace routes

}  // namespace dictation
