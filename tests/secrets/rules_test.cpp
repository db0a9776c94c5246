#include "secrets/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Every entry of the tables and the words next to them: each in the plural, without its last
// byte, with an A to Z upper-cased, longer than the lengths the set keeps apart, and empty.
std::vector<std::string> probes() {
  std::vector<std::string> out = {"", "s", std::string(70, 'p'), std::string(64, 'a'),
                                  std::string(63, 'a')};
  const auto add = [&](const auto& table) {
    for (std::string_view w : table) {
      const std::string word(w);
      out.push_back(word);
      out.push_back(word + "s");
      out.push_back(word.substr(0, word.size() - 1));
      out.push_back(std::string(1, 'x') + word);
      std::string upper = word;
      if (!upper.empty() && upper[0] >= 'a' && upper[0] <= 'z') upper[0] -= 'a' - 'A';
      out.push_back(upper);
    }
  };
  using namespace secrets;
  add(kSecretWords);
  add(kKeywords);
  add(kSecretPhrases);
  add(kStopWords);
  add(kUseVerbs);
  add(kTypeVerbs);
  add(kForeignWords);
  add(kUnits);
  add(kLabelPrefixes);
  add(kPossessives);
  return out;
}

}  // namespace

TEST(SecretRules, WordSetsHoldTheEntriesOfTheirTables) {
  const auto words = probes();
  const auto check = [&](const auto& table) {
    const secrets::WordSet set(table);
    for (const std::string& w : words) EXPECT_EQ(set.contains(w), secrets::in(table, w)) << w;
  };
  using namespace secrets;
  check(kSecretWords);
  check(kKeywords);
  check(kSecretPhrases);
  check(kStopWords);
  check(kUseVerbs);
  check(kTypeVerbs);
  check(kForeignWords);
  check(kUnits);
  check(kLabelPrefixes);
  const std::vector<std::string_view> with_empty = {"", "a", "ab"};
  const secrets::WordSet set(with_empty);
  EXPECT_TRUE(set.contains(""));
  EXPECT_TRUE(set.contains("ab"));
  EXPECT_FALSE(set.contains("b"));
}

TEST(SecretRules, StopWordsAreTheTableEntries) {
  for (const std::string& w : probes())
    EXPECT_EQ(secrets::is_secret_stop_word(w), secrets::in(secrets::kStopWords, w)) << w;
}
