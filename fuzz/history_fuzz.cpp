// A task history file as found on disk: opening it either succeeds or refuses with a message, and a
// refused file is left exactly as it was.
#include <cstdlib>
#include <string>

#include "storage/history_store.hpp"
#include "support/temp_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  testing_support::TempDir dir;
  testing_support::write_file(dir / "tasks.json", bytes);
  auto store = storage::HistoryStore::open(dir.path());
  if (!store && testing_support::read_file(dir / "tasks.json") != bytes) std::abort();
  return 0;
}
