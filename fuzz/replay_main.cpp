// Replays a fuzz target's seed corpus, then feeds it deterministic mutations of the seeds
// (bit flips, byte insertions and deletions, splices of two seeds). A crash or a sanitizer report
// fails the test; the target itself asserts the properties it checks. Only the files of the folder
// itself are seeds: a sub-folder (pending/) holds inputs that are not replayed.
//   usage: <target> CORPUS_DIR [MUTATIONS]
// When an input fails a property, the driver writes that input to standard error before the test
// ends, so that a failure seen in a test log can be kept as a corpus file.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::string* current = nullptr;  // the input being run

// On the abort of a failed property: the input, its bytes escaped as a C string would write them.
extern "C" void show_failing_input(int) {
  if (current) {
    std::fprintf(stderr, "failing input (%zu bytes): \"", current->size());
    for (unsigned char c : *current) {
      if (c == '\\' || c == '"')
        std::fprintf(stderr, "\\%c", c);
      else if (c >= 0x20 && c < 0x7f)
        std::fputc(c, stderr);
      else
        std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
  }
  std::signal(SIGABRT, SIG_DFL);
}

void run(const std::string& input) {
  current = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  current = nullptr;
}

std::string mutate(std::mt19937_64& rng, const std::vector<std::string>& seeds) {
  std::string s = seeds[rng() % seeds.size()];
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 5) {
      case 0:
        if (!s.empty()) s[rng() % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        s.insert(s.begin() + static_cast<long>(rng() % (s.size() + 1)),
                 static_cast<char>(rng() % 256));
        break;
      case 2:
        if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 8);
        break;
      case 3: {
        const std::string& other = seeds[rng() % seeds.size()];
        size_t cut = s.empty() ? 0 : rng() % s.size();
        size_t from = other.empty() ? 0 : rng() % other.size();
        s = s.substr(0, cut) + other.substr(from);
        break;
      }
      default: {
        static const char* tokens[] = {"{", "}",    "[",       "]",  "\"",  ":",
                                       ",", "null", "\\u0000", "\n", "\xff"};
        s.insert(rng() % (s.size() + 1), tokens[rng() % (sizeof tokens / sizeof *tokens)]);
      }
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS]\n", argv[0]);
    return 2;
  }
  std::signal(SIGABRT, show_failing_input);
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    seeds.push_back(s.str());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  for (const auto& seed : seeds) run(seed);
  long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  std::mt19937_64 rng(20261221);
  for (long i = 0; i < mutations; ++i) run(mutate(rng, seeds));
  std::printf("%zu seeds, %ld mutations\n", seeds.size(), mutations);
  return 0;
}
