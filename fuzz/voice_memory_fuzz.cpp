// `voice-memory.json` as found on disk, put in an empty data folder and opened:
// - opening never fails and writes nothing;
// - what opened keeps every rule of its records (lines of 1 to 600 characters that are not blank,
//   day summaries with a 10-byte day, screen notes of at most 300 characters that may be kept)
//   and the limits of the trim;
// - saving what opened leaves the store's file and nothing else but, when the file could not be
//   read whole as the store's record, a copy aside with every byte it had;
// - what was saved opens as the same memory, and saving that again writes the same bytes.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "store_folders.hpp"
#include "support/temp_dir.hpp"
#include "voice_memory/memory.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = voice_memory;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::string content(const vm::VoiceMemory& memory) {
  const vm::Memory m = memory.snapshot();
  return models::json::dump(vm::MemoryView{m.entries, m.days, m.screens}.to_json());
}

// Whether the bytes read whole as the file's record with nothing to drop.
bool whole(std::string_view bytes) {
  if (bytes.size() > vm::kFileLimit) return false;
  auto value = models::json::parse(bytes);
  if (!value) return false;
  auto file = models::json::read<vm::MemoryFile>(*value);
  return file && !vm::drop_broken(*file);
}

void check_rules(const vm::Memory& m) {
  namespace text = models::text;
  fuzz::check(m.entries.size() <= vm::kMaxEntries && m.days.size() <= vm::kMaxDays &&
                  m.screens.size() <= vm::kMaxScreens,
              "the trim's counts hold after opening");
  for (const auto& e : m.entries)
    fuzz::check(!text::is_blank(e.text) && text::char_count(e.text) <= vm::kEntryChars,
                "every line opened is 1 to 600 characters and not blank");
  for (size_t i = 0; i < m.days.size(); ++i) {
    fuzz::check(m.days[i].day.size() == 10 && !text::is_blank(m.days[i].text) &&
                    text::char_count(m.days[i].text) <= vm::kSummaryChars,
                "every day summary opened keeps its rule");
    fuzz::check(i == 0 || m.days[i - 1].day <= m.days[i].day, "day summaries open in day order");
  }
  for (const auto& s : m.screens)
    fuzz::check(text::char_count(s.text) <= vm::kScreenChars && vm::screen_text_ok(s.text),
                "every screen note opened may be kept");
  fuzz::check(!m.last_fold && m.generation == 0, "opening starts without a fold and a clear");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::use_memory_folders();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TempDir dir;
  const fs::path file = dir / vm::kFileName;
  write_file(file, bytes);

  vm::VoiceMemory memory = vm::VoiceMemory::open(dir.path());
  fuzz::check_opened_untouched(dir.path(), vm::kFileName, bytes);
  check_rules(memory.snapshot());
  const std::string opened = content(memory);

  fuzz::check(memory.persist(memory.snapshot()).has_value(), "the store saves what it opened");
  fuzz::check_kept_aside(dir.path(), vm::kFileName, bytes, whole(bytes));
  const std::string saved = read_file(file);

  vm::VoiceMemory reopened = vm::VoiceMemory::open(dir.path());
  fuzz::check(content(reopened) == opened, "what the store saved opens as the same memory");
  fuzz::check(reopened.persist(reopened.snapshot()).has_value() && read_file(file) == saved,
              "saving what was saved writes the same bytes");
  return 0;
}
