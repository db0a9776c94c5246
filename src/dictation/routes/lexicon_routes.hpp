#pragma once
// The lexicon routes: the request records and what each route does, as plain functions over the
// lexicon store. Every content rule lives in the store; the routes add only the migration's size
// check and the try-out's length check. Also the filter that drops learning suggestions the
// lexicon already covers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/learn/learn.hpp"
#include "dictation/lexicon/lexicon_store.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation {

// The desktop app's older word list, moved over once.
struct Migrate {
  std::vector<std::string> words;
  static models::json::Read<Migrate> from_json(const models::json::Value& v,
                                               const std::string& path);
};

constexpr auto fields(models::json::Of<Migrate>) {
  namespace json = models::json;
  std::tuple members{json::required("words", &Migrate::words)};
  return json::record<Migrate>(json::UnknownKeys::refuse_naming, members);
}

// Typed text to run through the local stages; `code` makes spoken commands work as for code.
struct TryText {
  std::string text;
  bool code = false;
  static models::json::Read<TryText> from_json(const models::json::Value& v,
                                               const std::string& path);
};

constexpr auto fields(models::json::Of<TryText>) {
  namespace json = models::json;
  std::tuple members{
      json::required("text", &TryText::text),
      json::defaulted("code", &TryText::code),
  };
  return json::record<TryText>(json::UnknownKeys::refuse_naming, members);
}

struct AddWord {
  std::string text;
  bool starred = false;
  static models::json::Read<AddWord> from_json(const models::json::Value& v,
                                               const std::string& path);
};

constexpr auto fields(models::json::Of<AddWord>) {
  namespace json = models::json;
  std::tuple members{
      json::required("text", &AddWord::text),
      json::defaulted("starred", &AddWord::starred),
  };
  return json::record<AddWord>(json::UnknownKeys::refuse_naming, members);
}

// Absent or null members leave that part of the word as it is.
struct UpdateWord {
  std::string id;
  std::optional<std::string> text;
  std::optional<bool> starred;
  static models::json::Read<UpdateWord> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

constexpr auto fields(models::json::Of<UpdateWord>) {
  namespace json = models::json;
  std::tuple members{
      json::required("id", &UpdateWord::id),
      json::optional("text", &UpdateWord::text),
      json::optional("starred", &UpdateWord::starred),
  };
  return json::record<UpdateWord>(json::UnknownKeys::refuse_naming, members);
}

struct AddFix {
  std::string heard;
  std::string write;
  static models::json::Read<AddFix> from_json(const models::json::Value& v,
                                              const std::string& path);
};

constexpr auto fields(models::json::Of<AddFix>) {
  namespace json = models::json;
  std::tuple members{
      json::required("heard", &AddFix::heard),
      json::required("write", &AddFix::write),
  };
  return json::record<AddFix>(json::UnknownKeys::refuse_naming, members);
}

struct AddPhrase {
  std::string cue;
  std::string text;
  static models::json::Read<AddPhrase> from_json(const models::json::Value& v,
                                                 const std::string& path);
};

constexpr auto fields(models::json::Of<AddPhrase>) {
  namespace json = models::json;
  std::tuple members{
      json::required("cue", &AddPhrase::cue),
      json::required("text", &AddPhrase::text),
  };
  return json::record<AddPhrase>(json::UnknownKeys::refuse_naming, members);
}

// Absent or null members leave that part of the quick phrase as it is.
struct UpdatePhrase {
  std::string id;
  std::optional<std::string> cue;
  std::optional<std::string> text;
  static models::json::Read<UpdatePhrase> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

constexpr auto fields(models::json::Of<UpdatePhrase>) {
  namespace json = models::json;
  std::tuple members{
      json::required("id", &UpdatePhrase::id),
      json::optional("cue", &UpdatePhrase::cue),
      json::optional("text", &UpdatePhrase::text),
  };
  return json::record<UpdatePhrase>(json::UnknownKeys::refuse_naming, members);
}

namespace routes {

inline constexpr std::string_view kTooManyWords = "Too many words to move.";
inline constexpr std::string_view kTryTooLong = "Try up to 4,000 characters.";
// Most characters (Unicode scalar values) the try-out takes.
inline constexpr size_t kMaxTryChars = 4000;

// GET /dictation/lexicon: the lexicon as the app reads it.
models::json::Sorted lexicon_view(const lexicon::LexiconStore& store);
// GET /dictation/lexicon/export: the document a user saves.
models::json::Sorted lexicon_export(const lexicon::LexiconStore& store);
// The summary of what was added and skipped.
models::Result<models::json::Sorted> import_lexicon(lexicon::LexiconStore& store,
                                                    const lexicon::ImportRequest& request,
                                                    uint64_t now);
// {"added": n}; more than 1,000 words are refused before the store is asked.
models::Result<models::json::Sorted> migrate_lexicon(lexicon::LexiconStore& store,
                                                     const Migrate& request, uint64_t now);
// {"phrases": hits, "text": what the local stages make of the text}; changes nothing.
models::Result<models::json::Sorted> try_lexicon(const lexicon::LexiconStore& store,
                                                 const TryText& request);
// {"ok": true} once saved.
models::Result<models::json::Sorted> suppress_lexicon(lexicon::LexiconStore& store,
                                                      std::string_view text);

// The new or changed entry in its JSON form. Entries made here are `manual`.
models::Result<models::json::Sorted> add_word(lexicon::LexiconStore& store, const AddWord& request,
                                              uint64_t now);
models::Result<models::json::Sorted> update_word(lexicon::LexiconStore& store,
                                                 const UpdateWord& request);
models::Result<models::json::Sorted> add_fix(lexicon::LexiconStore& store, const AddFix& request,
                                             uint64_t now);
models::Result<models::json::Sorted> add_phrase(lexicon::LexiconStore& store,
                                                const AddPhrase& request, uint64_t now);
models::Result<models::json::Sorted> update_phrase(lexicon::LexiconStore& store,
                                                   const UpdatePhrase& request);
// {"ok": true}, or 404 for an id that names no entry.
models::Result<models::json::Sorted> remove_word(lexicon::LexiconStore& store, std::string_view id);
models::Result<models::json::Sorted> remove_fix(lexicon::LexiconStore& store, std::string_view id);
models::Result<models::json::Sorted> remove_phrase(lexicon::LexiconStore& store,
                                                   std::string_view id);

// The suggestions whose written form the lexicon neither knows nor has suppressed, in order.
std::vector<learn::Suggestion> drop_known(std::vector<learn::Suggestion> suggestions,
                                          const lexicon::Lexicon& lexicon);

}  // namespace routes

}  // namespace dictation
