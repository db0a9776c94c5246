/*
 * Checks how an optional application identifier becomes a category, and how a category travels to
 * and from its JSON word. The first test feeds a table of identifiers through categorize; the
 * second writes the categories as words, reads them back and pins the error for a word outside the
 * set.
 */
#include "dictation/apps/category.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "dictation/cleanup/cleanup.hpp"

using dictation::apps::categorize;
using dictation::apps::Category;

// Were these two distinct types, a result of categorize could not be handed to the clean-up
// without a conversion.
static_assert(std::is_same_v<dictation::cleanup::Category, Category>,
              "the clean-up speaks of the same categories");

// White space is trimmed and case ignored, so " COM.APPLE.TERMINAL " matches. com.apple.mail has
// to match whole, since com.apple.mail.extra is other, while com.jetbrains.pycharm.ce matches by
// its beginning; bare com.jetbrains is too short for that.
TEST(AppCategories, MapsIdentifiersByTheTableThenByPrefix) {
  struct Case {
    std::optional<std::string_view> id;
    Category expected;
  } cases[] = {
      {std::nullopt, Category::other},
      {"", Category::other},
      {"  \t ", Category::other},
      {" COM.APPLE.TERMINAL ", Category::terminal},
      {"com.apple.mail", Category::email},
      {"com.apple.mail.extra", Category::other},
      {"com.jetbrains.intellij", Category::code},
      {"com.jetbrains.pycharm.ce", Category::code},
      {"com.jetbrains", Category::other},
      {"com.google.android.studio-EAP", Category::code},
      {"com.microsoft.teams2", Category::teamChat},
      {"com.microsoft.Word", Category::documents},
      {"org.whispersystems.signal-desktop", Category::messages},
      {"com.todesktop.230313mzl4w4u92", Category::code},
      {"Thunderbird.EXE", Category::email},
      {"wezterm-gui.exe", Category::terminal},
      {"whatsapp.exe", Category::messages},
      {"notion.id", Category::documents},
      {"com.example.unknown", Category::other},
  };
  for (const Case& c : cases) EXPECT_EQ(categorize(c.id), c.expected) << (c.id ? *c.id : "<none>");
}

TEST(AppCategories, ReadAndWriteTheirWords) {
  namespace json = models::json;
  const std::pair<Category, const char*> words[] = {
      {Category::messages, "messages"}, {Category::teamChat, "teamChat"},
      {Category::email, "email"},       {Category::documents, "documents"},
      {Category::code, "code"},         {Category::terminal, "terminal"},
      {Category::other, "other"},
  };
  for (const auto& [category, word] : words) {
    EXPECT_EQ(json::write(category), json::Value(word));
    EXPECT_EQ(json::read<Category>(json::Value(word)), category);
  }
  // The second argument is put before the message as the place of the error.
  EXPECT_EQ(json::read<Category>(json::Value("chat"), "category").error().text(),
            "category: unknown variant `chat`, expected one of `messages`, `teamChat`, `email`, "
            "`documents`, `code`, `terminal`, `other`");
}
