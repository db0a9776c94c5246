#include <string>
#include <vector>

#include "main/modes.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return main_entry::process_entry(args);
}
