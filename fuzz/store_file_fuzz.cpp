// The settings and store files as found on disk. The input is the file's name on the first line
// ("lexicon", "preferences", "history", "job-settings", "oneway", "budget" or "meta") and its
// bytes after it. For the stores, the file is put in an empty data folder and its store opened:
// - opening never fails and writes nothing;
// - a save of what was loaded leaves the store's file and nothing else but, when the file could
//   not be read as the store's record, that file moved aside with every byte it had;
// - what was saved opens as the same content, and saving that again writes the same bytes.
// The budget settings and a recording's `meta.json` are read by their own readers: what is taken
// is written to a form that reads back as the same.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/job/job_settings_store.hpp"
#include "dictation/history/entry.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/lexicon/lexicon.hpp"
#include "dictation/lexicon/lexicon_store.hpp"
#include "dictation/prefs/prefs_store.hpp"
#include "dictation/session/spool.hpp"
#include "models/json.hpp"
#include "oneway/oneway.hpp"
#include "property.hpp"
#include "receipt/budget.hpp"
#include "store_folders.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::string file_or_none(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) ? read_file(path) : std::string("<none>");
}

// The newest stamp of the entries a history file holds, as the time its views are seen from.
uint64_t newest_stamp(std::string_view bytes) {
  uint64_t newest = 0;
  auto value = models::json::parse(bytes, models::json::Duplicates::keep_last);
  const auto* entries = value ? models::json::member(*value, "entries") : nullptr;
  if (entries && entries->is_array())
    for (const auto& entry : *entries)
      if (const auto* at = models::json::member(entry, "at"); at && at->is_number_unsigned())
        newest = std::max(newest, at->get<uint64_t>());
  return newest;
}

// One store: how to open it on a folder, what it holds (seen at a time its file gives), and a
// save that changes nothing.
template <class Store>
struct Kind {
  std::string_view file;
  Store (*open)(const fs::path&);
  std::string (*content)(const Store&, uint64_t now);
  bool (*save)(Store&);
  bool (*readable)(std::string_view bytes);  // the bytes read whole as the store's record
};

template <class Store>
void check_store(const Kind<Store>& kind, std::string_view bytes) {
  TempDir dir;
  const fs::path file = dir / kind.file;
  write_file(file, bytes);

  const uint64_t now = newest_stamp(bytes);
  Store store = kind.open(dir.path());
  const std::string loaded = kind.content(store, now);
  fuzz::check_opened_untouched(dir.path(), kind.file, bytes);

  fuzz::check(kind.save(store), "a store saves what it loaded");
  fuzz::check_kept_aside(dir.path(), kind.file, bytes, kind.readable(bytes));
  const std::string saved = file_or_none(file);

  Store reopened = kind.open(dir.path());
  fuzz::check(kind.content(reopened, now) == loaded,
              "what a store saved opens as the same content");
  fuzz::check(kind.save(reopened) && file_or_none(file) == saved,
              "saving what was saved writes the same bytes");
}

template <class R>
bool reads_as(std::string_view bytes) {
  auto value = models::json::parse(bytes);
  if (!value) return false;
  auto record = models::json::read<R>(*value);
  return record.has_value();
}

const Kind<dictation::lexicon::LexiconStore> kLexicon{
    dictation::lexicon::kLexiconFileName,
    &dictation::lexicon::LexiconStore::open,
    [](const dictation::lexicon::LexiconStore& s, uint64_t) {
      return dictation::lexicon::file_text(s.get());
    },
    [](dictation::lexicon::LexiconStore& s) { return s.suppress("").has_value(); },
    [](std::string_view bytes) {
      return bytes.size() <= dictation::lexicon::kLexiconFileLimit &&
             dictation::lexicon::parse_lexicon_file(bytes).has_value();
    },
};

const Kind<dictation::prefs::PrefsStore> kPreferences{
    dictation::prefs::kPrefsFileName,
    &dictation::prefs::PrefsStore::open,
    [](const dictation::prefs::PrefsStore& s, uint64_t) {
      return models::json::dump(models::json::write(s.get()));
    },
    [](dictation::prefs::PrefsStore& s) { return s.update({}).has_value(); },
    [](std::string_view bytes) { return reads_as<dictation::prefs::Preferences>(bytes); },
};

const Kind<dictation::history::HistoryStore> kHistory{
    dictation::history::kHistoryFileName,
    &dictation::history::HistoryStore::open,
    [](const dictation::history::HistoryStore& s, uint64_t now) {
      // Every entry a view can show: the widest retention, seen from the newest stamp.
      return models::json::dump(
          models::json::write(s.list(std::nullopt, 1000, dictation::prefs::Retention::month, now)));
    },
    [](dictation::history::HistoryStore& s) { return s.remove("no-such-entry").has_value(); },
    [](std::string_view bytes) { return reads_as<dictation::history::HistoryFile>(bytes); },
};

const Kind<agents::job::JobSettingsStore> kJobSettings{
    agents::job::kJobSettingsFileName,
    &agents::job::JobSettingsStore::open,
    [](const agents::job::JobSettingsStore& s, uint64_t) {
      return models::json::dump(s.get().to_json());
    },
    [](agents::job::JobSettingsStore& s) { return s.save(s.get()).has_value(); },
    [](std::string_view bytes) {
      auto value = models::json::parse(bytes);
      if (bytes.size() > agents::job::kJobSettingsFileLimit || !value) return false;
      auto settings = agents::job::JobSettings::from_json(*value);
      return settings && settings->validate();
    },
};

const Kind<oneway::OneWay> kOneWay{
    oneway::kFileName,
    &oneway::OneWay::open,
    [](const oneway::OneWay& s, uint64_t) {
      return models::json::dump(models::json::write(s.settings()));
    },
    [](oneway::OneWay& s) { return s.store(s.settings()).has_value(); },
    [](std::string_view bytes) {
      auto value = models::json::parse(bytes);
      if (bytes.size() > oneway::kFileLimit || !value) return false;
      auto settings = oneway::Settings::from_json(*value);
      return settings && settings->check();
    },
};

void check_budget(std::string_view text) {
  auto settings = receipt::parse_settings(text);
  if (!settings) return;
  const std::string written = receipt::settings_file_text(*settings);
  auto again = receipt::parse_settings(written);
  fuzz::check(again && *again == *settings, "budget settings read back as they are written");
  fuzz::check(receipt::settings_file_text(*again) == written,
              "budget settings written again give the same text");
}

void check_meta(std::string_view bytes) {
  namespace session = dictation::session;
  TempDir dir;
  write_file(dir / session::kMetaFileName, bytes);
  auto meta = session::read_meta(dir.path());
  if (!meta) return;
  fuzz::check(bytes.size() <= session::kMetaReadLimit, "a recording's meta is read within 4 KiB");
  TempDir other;
  write_file(other / session::kMetaFileName, models::json::dump(models::json::write(*meta)));
  fuzz::check(session::read_meta(other.path()) == meta,
              "a recording's meta reads back as it is written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::use_memory_folders();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  if (line == std::string_view::npos) return 0;
  const std::string_view name = input.substr(0, line);
  const std::string_view bytes = input.substr(line + 1);
  if (name == "lexicon") check_store(kLexicon, bytes);
  if (name == "preferences") check_store(kPreferences, bytes);
  if (name == "history") check_store(kHistory, bytes);
  if (name == "job-settings") check_store(kJobSettings, bytes);
  if (name == "oneway") check_store(kOneWay, bytes);
  if (name == "budget") check_budget(bytes);
  if (name == "meta") check_meta(bytes);
  return 0;
}
