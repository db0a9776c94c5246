/*
 * Keeps the switch in one atomic flag, so threads may set and read it without a lock.
 */
#include "app/desktop_input.hpp"

#include <atomic>

namespace app {

namespace {
std::atomic<bool> desktop_input{false};
}

void enable_desktop_input() {
  desktop_input.store(true, std::memory_order_seq_cst);
}
bool desktop_input_enabled() {
  return desktop_input.load(std::memory_order_seq_cst);
}

}  // namespace app
