/*
 * Turns a lexicon into JSON text and back, and answers read-only questions about it. Comparisons
 * go through one folded form, so case and outer white space do not tell two texts apart. Loading
 * first tries an exact reader for the text that saving produces and falls back to a JSON tree for
 * anything else; both routes give a version and a lexicon. Cutting the lists to their limits is a
 * separate step for the caller.
 */
#include "dictation/lexicon/lexicon.hpp"

#include <algorithm>

#include "models/text.hpp"
#include "store/compact_json.hpp"

namespace dictation::lexicon {

namespace mj = models::json;

namespace {

// The file's own member, its version. The lexicon's members sit beside it in the same object, and
// a table binds only its own record's members, so the file is read and written through two tables
// over that one object.
struct FileHead {
  // `file_text` writes a default FileHead, so this initial value is the version that lands in the
  // file.
  uint32_t version = 1;
};

constexpr auto fields(mj::Of<FileHead>) {
  std::tuple members{
      mj::required("version", &FileHead::version),
  };
  return mj::record<FileHead>(mj::UnknownKeys::skip, members);
}

// The file as `file_text` writes it: the version, then the lexicon's members. A file holding
// exactly that is read through this one table without a JSON tree.
struct WrittenFile {
  uint32_t version = 1;
  std::vector<Word> words;
  std::vector<Fix> fixes;
  std::vector<Phrase> phrases;
  std::vector<std::string> suppressed;
  bool legacy_migrated = false;
};

// A member added to Lexicon's table belongs here too, and in the braces of `parse_lexicon_file`,
// or the two routes stop reading the same file alike.
constexpr auto fields(mj::Of<WrittenFile>) {
  using R = WrittenFile;
  std::tuple members{
      mj::required("version", &R::version),
      mj::defaulted("words", &R::words),
      mj::defaulted("fixes", &R::fixes),
      mj::defaulted("phrases", &R::phrases),
      mj::defaulted("suppressed", &R::suppressed),
      mj::defaulted("legacyMigrated", &R::legacy_migrated),
  };
  return mj::record<R>(mj::UnknownKeys::skip, members);
}

}  // namespace

std::string fold(std::string_view text) {
  return models::text::to_lower(models::text::trim(text));
}

std::vector<std::string> Lexicon::hints() const {
  // Pointers are sorted instead of the words, so the list keeps its order. A starred word with 0
  // uses comes before an unstarred one with 9, and full ties stay in list order.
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

// The call on `list.front()` sits inside decltype and is never run, so an empty list is fine and
// gives an empty array.
template <class T, class F>
auto each(const std::vector<T>& list, F&& to_json) {
  using J = decltype(to_json(list.front()));
  J out = J::array();
  for (const T& item : list) out.push_back(to_json(item));
  return out;
}

}  // namespace

std::string file_text(const Lexicon& lexicon) {
  mj::Value o = mj::write(FileHead{});
  o.update(mj::write(lexicon));
  return mj::dump(o);
}

mj::Sorted view(const Word& w) {
  return mj::write<mj::Sorted>(w);
}
mj::Sorted view(const Fix& f) {
  return mj::write<mj::Sorted>(f);
}
mj::Sorted view(const Phrase& p) {
  return mj::write<mj::Sorted>(p);
}
mj::Sorted view(const Lexicon& lexicon) {
  return mj::write<mj::Sorted>(lexicon);
}

// Ids, uses, sources and times stay out. The entry keys are the ones the import tables require, so
// exported entries can be read back in.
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

mj::Read<LexiconFile> parse_lexicon_file(std::string_view text) {
  if (auto written = store::compact::read_exact<WrittenFile>(text))
    return LexiconFile{
        written->version,
        Lexicon{std::move(written->words), std::move(written->fixes), std::move(written->phrases),
                std::move(written->suppressed), written->legacy_migrated}};
  auto value = JTRY(mj::parse(text));
  // Both tables read the same object and each skips the other's keys, which is why neither may
  // refuse unknown ones.
  const FileHead head = JTRY(mj::read<FileHead>(value));
  return LexiconFile{head.version, JTRY(mj::read<Lexicon>(value))};
}

Lexicon within_limits(Lexicon lexicon) {
  auto cut = [](auto& list, size_t limit) {
    // Only ever shrinks: of 1,200 words the first 1,000 stay, and a shorter list is untouched.
    if (list.size() > limit) list.resize(limit);
  };
  cut(lexicon.words, kMaxWords);
  cut(lexicon.fixes, kMaxFixes);
  cut(lexicon.phrases, kMaxPhrases);
  cut(lexicon.suppressed, kMaxSuppressed);
  return lexicon;
}

}  // namespace dictation::lexicon
