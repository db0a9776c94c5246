/*
 * Makes a uniquely named folder under the system's temporary path and deletes it with its contents
 * on destruction, beside helpers that read and write whole files as raw bytes.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in the buffer, so path_ is taken only afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Filesystem errors land in ec, since a throw here would end the test process.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable again before removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  // The iterator enters a folder on increment, after the body has restored its permissions.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
