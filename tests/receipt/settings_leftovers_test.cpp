// The ledger's folder when it is attached: copies of the settings left by saves that were cut
// short go, everything else stays.

#include <filesystem>

#include <gtest/gtest.h>

#include "receipt/ledger.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

constexpr uint64_t kMay = 1'778'846'400'000;  // 2026-05-15, midday

TEST(SettingsFile, AttachingRemovesTheCopiesOfInterruptedSaves) {
  testing_support::TempDir dir;
  const fs::path folder = dir / "receipt";
  fs::create_directory(folder);
  const std::string settings = R"({"monthlyBudgetCents":500,"pauseAtBudget":true})";
  write_file(folder / "settings.json", settings);
  // The removed name is ".tmp" followed by six characters. The next file has only five, and the
  // folder and the link fit the pattern but are not regular files, so those three stay.
  write_file(folder / ".tmpR3c1pt", R"({"monthlyBudgetCents":900,"pauseAtBudget":false})");
  write_file(folder / ".tmpR3c1p", "not the writer's name");
  fs::create_directory(folder / ".tmpF0lder");
  fs::create_symlink(folder / "settings.json", folder / ".tmpL1nked");

  receipt::Ledger ledger(kMay);
  ledger.attach(folder, kMay);
  EXPECT_EQ(ledger.settings().monthly_budget_cents, 500u);
  // symlink_status looks at the entry itself instead of following it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".tmpR3c1pt")));
  EXPECT_TRUE(fs::is_regular_file(folder / ".tmpR3c1p"));
  EXPECT_TRUE(fs::is_directory(folder / ".tmpF0lder"));
  EXPECT_TRUE(fs::is_symlink(folder / ".tmpL1nked"));
  // The link above points at this file, so unchanged text also shows that nothing was removed or
  // written through the link.
  EXPECT_EQ(read_file(folder / "settings.json"), settings);
}

}  // namespace
