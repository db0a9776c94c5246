#pragma once
// The writer of the process's JSON lines on standard output. Every writer of a line (the start-up,
// the hosted sign-in notice, the watcher mode) goes through here, so lines never interleave.

#include <cstdio>
#include <mutex>

#include "models/json.hpp"

namespace stdout_lines {

// The lock that keeps every line on standard output whole, whoever writes it.
std::mutex& lock();

// Writes the object as one compact line and a newline, and flushes. False when the write or the
// flush failed; what was left of the line is then dropped, never sent later. The caller holds
// whatever lock the stream needs.
bool write_line(std::FILE* out, const models::json::Sorted& object);

// The same on standard output, under its lock.
bool emit(const models::json::Sorted& object);

}  // namespace stdout_lines
