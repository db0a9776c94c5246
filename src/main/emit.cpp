#include "main/emit.hpp"

#include "stdout_lines/stdout_lines.hpp"

namespace main_entry {

std::expected<void, std::string> write_line(std::FILE* out, const models::json::Sorted& object) {
  if (!stdout_lines::write_line(out, object)) return std::unexpected(std::string(kParentClosed));
  return {};
}

std::expected<void, std::string> emit(const models::json::Sorted& object) {
  if (!stdout_lines::emit(object)) return std::unexpected(std::string(kParentClosed));
  return {};
}

}  // namespace main_entry
