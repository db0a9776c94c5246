#pragma once
// A test of the task registry over a temporary history: the registry, held in `agents` once the
// test makes it, sends its runs to the test's gate, which holds them until the test lets them
// end; they are interrupted when the test ends. The history's writes can be made to fail.

#include <gtest/gtest.h>

#include <memory>

#include "agents/registry/registry.hpp"
#include "storage/history_store.hpp"
#include "store/atomic_write.hpp"
#include "support/full_disk.hpp"
#include "support/model_client_fixture.hpp"
#include "support/run_gate.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

template <class AgentsHolder>
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(opened);
    history = *opened;
  }
  void TearDown() override {
    if (agents) agents->interrupt_all();
  }

  void fail_writes() { history->replace_writer(full_disk); }
  void restore_writes() { history->replace_writer(store::write_atomic); }

  TempDir dir;
  TestLedger ledger;
  std::shared_ptr<storage::HistoryStore> history;
  RunGate gate;
  AgentsHolder agents;
};

}  // namespace testing_support
