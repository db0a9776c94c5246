#include "secrets/shapes.hpp"

#include <gtest/gtest.h>

#include <cstddef>

TEST(SecretShapes, ShapesOfPieces) {
  struct Case {
    const char* piece;
    bool secret_shaped;
    bool token_shaped;
  } cases[] = {
      {"p@ss", true, false},
      {"jane@example.com", false, false},
      {"US$1,000", false, false},
      {"a1b2c3d4e5f6g7h8i9j0", true, true},  // 20 letters and digits
      {"docs/intro/setup/page2/more", false, false},
      {"docs/intro/setup/guide2024", true, false},  // a code run, though a path
      {"sk-abcdefghij12", true, true},
      {"data:image/png;base64,AAAA", true, true},
      {"python3", false, false},
      {"4k", false, false},
      {"100mbps", false, false},
      {"ab12cd", true, false},
      {"room101", false, false},
      {"abcdefghijklmnopqrstuvwxyzABCDEF", true, false},  // 32 with a capital after the first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secrets::secret_shaped(c.piece), c.secret_shaped) << c.piece;
    EXPECT_EQ(secrets::token_shaped(c.piece), c.token_shaped) << c.piece;
  }
}

TEST(SecretShapes, NumberDigits) {
  struct Case {
    const char* piece;
    size_t digits;
  } cases[] = {
      {"+44", 2}, {"2024-05-17", 0}, {"123-4567", 7}, {"12a", 0}, {"+", 0}, {"42.!", 2}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(secrets::number_digits(c.piece), c.digits) << c.piece;
}
