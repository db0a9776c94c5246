#include "dictation/lexicon/lexicon.hpp"

#include <algorithm>

#include "models/text.hpp"

namespace dictation::lexicon {

namespace mj = models::json;

namespace {

constexpr mj::EnumTable<Source, 4> kSourceNames{{
    {Source::manual, "manual"},
    {Source::learned, "learned"},
    {Source::imported, "imported"},
    {Source::migrated, "migrated"},
}};

}  // namespace

std::string_view source_name(Source source) {
  return mj::enum_name(kSourceNames, source);
}

std::optional<Source> parse_source(std::string_view name) {
  return mj::enum_value(kSourceNames, name);
}

std::string fold(std::string_view text) {
  return models::text::to_lower(models::text::trim(text));
}

std::vector<std::string> Lexicon::hints() const {
  std::vector<const Word*> order;
  order.reserve(words.size());
  for (const Word& w : words) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(), [](const Word* a, const Word* b) {
    if (a->starred != b->starred) return a->starred;
    if (a->uses != b->uses) return a->uses > b->uses;
    return a->added_at > b->added_at;
  });
  std::vector<std::string> out;
  for (size_t i = 0; i < order.size() && i < kMaxHints; ++i) out.push_back(order[i]->text);
  return out;
}

bool Lexicon::knows(std::string_view text) const {
  const std::string key = fold(text);
  for (const Word& w : words)
    if (fold(w.text) == key) return true;
  for (const Fix& f : fixes)
    if (fold(f.write) == key) return true;
  return false;
}

bool Lexicon::is_suppressed(std::string_view text) const {
  const std::string key = fold(text);
  for (const std::string& s : suppressed)
    if (fold(s) == key) return true;
  return false;
}

namespace {

mj::Value file_json(const Word& w) {
  mj::Value o = mj::Value::object();
  o["id"] = w.id;
  o["text"] = w.text;
  o["starred"] = w.starred;
  o["uses"] = w.uses;
  o["source"] = source_name(w.source);
  o["addedAt"] = w.added_at;
  return o;
}

mj::Value file_json(const Fix& f) {
  mj::Value o = mj::Value::object();
  o["id"] = f.id;
  o["heard"] = f.heard;
  o["write"] = f.write;
  o["source"] = source_name(f.source);
  o["addedAt"] = f.added_at;
  return o;
}

mj::Value file_json(const Phrase& p) {
  mj::Value o = mj::Value::object();
  o["id"] = p.id;
  o["cue"] = p.cue;
  o["text"] = p.text;
  o["uses"] = p.uses;
  o["addedAt"] = p.added_at;
  return o;
}

template <class T, class F>
auto each(const std::vector<T>& list, F&& to_json) {
  using J = decltype(to_json(list.front()));
  J out = J::array();
  for (const T& item : list) out.push_back(to_json(item));
  return out;
}

}  // namespace

std::string file_text(const Lexicon& lexicon) {
  mj::Value o = mj::Value::object();
  o["version"] = 1;
  o["words"] = each(lexicon.words, [](const Word& w) { return file_json(w); });
  o["fixes"] = each(lexicon.fixes, [](const Fix& f) { return file_json(f); });
  o["phrases"] = each(lexicon.phrases, [](const Phrase& p) { return file_json(p); });
  o["suppressed"] = lexicon.suppressed;
  o["legacyMigrated"] = lexicon.legacy_migrated;
  return mj::dump(o);
}

mj::Sorted view(const Word& w) {
  return mj::Sorted(file_json(w));
}
mj::Sorted view(const Fix& f) {
  return mj::Sorted(file_json(f));
}
mj::Sorted view(const Phrase& p) {
  return mj::Sorted(file_json(p));
}

mj::Sorted view(const Lexicon& lexicon) {
  mj::Sorted o = mj::Sorted::object();
  o["words"] = each(lexicon.words, [](const Word& w) { return view(w); });
  o["fixes"] = each(lexicon.fixes, [](const Fix& f) { return view(f); });
  o["phrases"] = each(lexicon.phrases, [](const Phrase& p) { return view(p); });
  o["suppressed"] = lexicon.suppressed;
  o["legacyMigrated"] = lexicon.legacy_migrated;
  return o;
}

mj::Sorted Lexicon::export_document() const {
  mj::Sorted o = mj::Sorted::object();
  o["app"] = "Tarvik";
  o["kind"] = "dictation-words";
  o["version"] = 1;
  o["words"] = each(words, [](const Word& w) {
    return mj::Sorted{{"text", w.text}, {"starred", w.starred}};
  });
  o["fixes"] = each(fixes, [](const Fix& f) {
    return mj::Sorted{{"heard", f.heard}, {"write", f.write}};
  });
  o["phrases"] = each(phrases, [](const Phrase& p) {
    return mj::Sorted{{"cue", p.cue}, {"text", p.text}};
  });
  return o;
}

mj::Read<Source> read_source(const mj::Value& v, const std::string& path) {
  return mj::read_enum(kSourceNames, v, path);
}

mj::Read<Word> read_word(const mj::Value& v, const std::string& path) {
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  Word w;
  w.id = JTRY(o.str("id"));
  w.text = JTRY(o.str("text"));
  w.starred = JTRY(o.bool_or("starred", false));
  w.uses = JTRY(o.u32_or("uses", 0));
  w.source = JTRY(o.req("source", read_source));
  w.added_at = JTRY(o.u64("addedAt"));
  JTRY(o.finish());
  return w;
}

mj::Read<Fix> read_fix(const mj::Value& v, const std::string& path) {
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  Fix f;
  f.id = JTRY(o.str("id"));
  f.heard = JTRY(o.str("heard"));
  f.write = JTRY(o.str("write"));
  f.source = JTRY(o.req("source", read_source));
  f.added_at = JTRY(o.u64("addedAt"));
  JTRY(o.finish());
  return f;
}

mj::Read<Phrase> read_phrase(const mj::Value& v, const std::string& path) {
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  Phrase p;
  p.id = JTRY(o.str("id"));
  p.cue = JTRY(o.str("cue"));
  p.text = JTRY(o.str("text"));
  p.uses = JTRY(o.u32_or("uses", 0));
  p.added_at = JTRY(o.u64("addedAt"));
  JTRY(o.finish());
  return p;
}

mj::Read<LexiconFile> read_lexicon_file(const mj::Value& v, const std::string& path) {
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  LexiconFile file;
  file.version = JTRY(o.u32("version"));
  file.lexicon.words = JTRY(o.list("words", false, read_word));
  file.lexicon.fixes = JTRY(o.list("fixes", false, read_fix));
  file.lexicon.phrases = JTRY(o.list("phrases", false, read_phrase));
  file.lexicon.suppressed = JTRY(o.list("suppressed", false, mj::as_string));
  file.lexicon.legacy_migrated = JTRY(o.bool_or("legacyMigrated", false));
  JTRY(o.finish());
  return file;
}

mj::Read<LexiconFile> parse_lexicon_file(std::string_view text) {
  auto value = JTRY(mj::parse(text));
  return read_lexicon_file(value, "");
}

Lexicon within_limits(Lexicon lexicon) {
  auto cut = [](auto& list, size_t limit) {
    if (list.size() > limit) list.resize(limit);
  };
  cut(lexicon.words, kMaxWords);
  cut(lexicon.fixes, kMaxFixes);
  cut(lexicon.phrases, kMaxPhrases);
  cut(lexicon.suppressed, kMaxSuppressed);
  return lexicon;
}

}  // namespace dictation::lexicon
