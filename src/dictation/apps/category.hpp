#pragma once
// The seven kinds of app that dictation treats differently: the writing mode is chosen per
// category, a terminal gets code handling, and the category is shown and kept in the history.

#include <optional>
#include <string_view>

#include "models/codec.hpp"

namespace dictation::apps {

enum class Category { messages, teamChat, email, documents, code, terminal, other };

constexpr models::json::EnumTable<Category, 7> spellings(Category) {
  return {{{Category::messages, "messages"},
           {Category::teamChat, "teamChat"},
           {Category::email, "email"},
           {Category::documents, "documents"},
           {Category::code, "code"},
           {Category::terminal, "terminal"},
           {Category::other, "other"}}};
}

// The category of the app with this bundle identifier (or executable name): a fixed table of
// known apps compared whole and without regard to ASCII case, then two prefixes of code tools;
// other for anything else, a missing or a blank identifier included.
Category categorize(std::optional<std::string_view> bundle_id);

}  // namespace dictation::apps
