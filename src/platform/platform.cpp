/*
 * Keeps the process-wide platform in one mutex-guarded slot, filled with the unavailable platform
 * on first use or a null install, and hands out shared handles to it.
 */
#include "platform/platform.hpp"

#include <mutex>

namespace platform {

namespace {

std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Platform>& slot() {
  static std::shared_ptr<Platform> p;
  return p;
}

}  // namespace

std::shared_ptr<Platform> current() {
  std::lock_guard lock(slot_mutex());
  if (!slot()) slot() = unavailable_platform();
  return slot();
}

void install(std::shared_ptr<Platform> platform) {
  if (!platform) platform = unavailable_platform();
  std::lock_guard lock(slot_mutex());
  slot() = std::move(platform);
}

}  // namespace platform
