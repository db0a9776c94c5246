// Replays a fuzz target's seed corpus, then feeds it deterministic mutations of the seeds
// (bit flips, byte insertions and deletions, splices of two seeds). A crash or a sanitizer report
// fails the test; the target itself asserts the properties it checks. Only the files of the folder
// itself are seeds: a sub-folder (pending/) holds inputs that are not replayed.
//   usage: <target> CORPUS_DIR [MUTATIONS]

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

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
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
