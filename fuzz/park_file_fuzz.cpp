// `parks.json` as found on disk, put in an empty data folder and opened:
// - opening never fails and writes nothing;
// - what opened is at most twelve parks, each one the park check keeps as it is;
// - a save over what opened leaves the store's file and nothing else but, when the file could
//   not be kept whole, a copy aside with every byte it had;
// - what was saved opens as the same parks, and saving that again writes the same bytes.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "park/store.hpp"
#include "property.hpp"
#include "store_folders.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Whether the bytes read whole as at most twelve parks the check keeps unchanged.
bool whole(std::string_view bytes) {
  if (bytes.size() > park::kFileLimit) return false;
  auto value = models::json::parse(bytes);
  if (!value) return false;
  auto parks = models::json::read<std::vector<park::Park>>(*value);
  if (!parks || parks->size() > park::kMaxParks) return false;
  for (const park::Park& p : *parks)
    if (park::clean_park(p) != p) return false;
  return true;
}

// The parks in the order they were added: the list is newest first with ties in file order, so
// it is compared as written.
std::string content(const park::Store& store) {
  return models::json::dump(models::json::write(store.list()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::use_memory_folders();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TempDir dir;
  const fs::path file = dir / park::kFileName;
  write_file(file, bytes);

  auto store = park::Store::open(dir.path());
  fuzz::check_opened_untouched(dir.path(), park::kFileName, bytes);
  const std::vector<park::Park> opened = store->list();
  fuzz::check(opened.size() <= park::kMaxParks, "at most twelve parks open");
  for (const park::Park& p : opened)
    fuzz::check(park::clean_park(p) == p, "every park opened passes the check unchanged");
  const std::string before = content(*store);

  // A remove of no park writes the list as it is (or deletes the file of an empty one).
  fuzz::check(store->remove("-").has_value(), "the store saves what it opened");
  fuzz::check_kept_aside(dir.path(), park::kFileName, bytes, whole(bytes));
  fuzz::check(fs::exists(file) == !opened.empty(), "no park left: no file");
  if (opened.empty()) return 0;
  const std::string saved = read_file(file);

  auto reopened = park::Store::open(dir.path());
  fuzz::check(content(*reopened) == before, "what the store saved opens as the same parks");
  fuzz::check(reopened->remove("-").has_value() && read_file(file) == saved,
              "saving what was saved writes the same bytes");
  return 0;
}
