#pragma once
// Getting bytes through a descriptor and onto the device. Both report 0 or the errno of the call
// that failed, like the rest of the file helpers.

#include <string_view>

namespace store {

// Writes every byte, going on after short writes and interrupted calls. EIO when the descriptor
// takes no byte at all (a write that returns 0), so that the loop cannot spin.
int write_all(int fd, std::string_view bytes);

// fsync, tried again when a signal interrupts it.
int sync_fd(int fd);

}  // namespace store
