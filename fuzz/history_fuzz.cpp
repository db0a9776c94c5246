// A task history file as found on disk: opening it either succeeds or refuses with a message, and
// a refused file is left exactly as it was. What the store writes when it opens a file reads back
// as the same history, and opening that again rewrites the very same bytes.
#include <string>
#include <vector>

#include "property.hpp"
#include "storage/history_store.hpp"
#include "support/temp_dir.hpp"

namespace {

struct Held {
  std::vector<models::AgentTask> tasks;
  std::vector<helpers::Helper> helpers;
  std::vector<helpers::HelperInterview> interviews;
  onboarding::OnboardingProfile onboarding;

  static Held of(const storage::HistoryStore& store) {
    return Held{store.snapshots(), store.helpers(), store.interviews(), store.onboarding()};
  }
  bool operator==(const Held&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  testing_support::TempDir dir;
  const auto file = dir / "tasks.json";
  testing_support::write_file(file, bytes);
  Held first;
  {
    auto store = storage::HistoryStore::open(dir.path());
    if (!store) {
      fuzz::check(testing_support::read_file(file) == bytes, "a refused file is left as it was");
      return 0;
    }
    first = Held::of(**store);
  }
  const std::string written = testing_support::read_file(file);
  auto reopened = storage::HistoryStore::open(dir.path());
  fuzz::check(reopened && Held::of(**reopened) == first,
              "what the store wrote reads back as the same history");
  fuzz::check(testing_support::read_file(file) == written,
              "opening what the store wrote writes the same bytes again");
  return 0;
}
