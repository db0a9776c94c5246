/*
 * Serves the header's word tables; stop words match exactly, through a set built on first use.
 */
#include "secrets/rules.hpp"

namespace secrets {

std::span<const std::string_view> foreign_secret_words() {
  return kForeignWords;
}

bool is_secret_stop_word(std::string_view lower) {
  static const WordSet words(kStopWords);
  return words.contains(lower);
}

}  // namespace secrets
