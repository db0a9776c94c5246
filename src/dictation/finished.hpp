#pragma once
// The result of one dictation: the reply of the transcribe route, and later of session finishing
// and recovery.

#include <optional>
#include <string>

#include "dictation/apps/category.hpp"
#include "dictation/prefs/preferences.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation {

struct Finished {
  std::string original;  // the transcript exactly as it was given to finishing
  std::string text;      // the text to insert
  bool cleanup_applied = false;
  std::optional<std::string> warning;  // why the model clean-up was not used
  std::optional<std::string> history_id;
  prefs::WritingMode mode = prefs::WritingMode::exact;
  apps::Category category = apps::Category::other;
  // The text without the model clean-up, when the clean-up was used and changed it.
  std::optional<std::string> plain;
  bool cancelled = false;

  bool operator==(const Finished&) const = default;
  // The reply: members sorted by name, the optional ones left out, `cancelled` only when true.
  models::json::Sorted to_json() const;
};

constexpr auto fields(models::json::Of<Finished>) {
  namespace json = models::json;
  using R = Finished;
  std::tuple members{
      json::required("original", &R::original),
      json::required("text", &R::text),
      json::required("cleanupApplied", &R::cleanup_applied),
      json::optional("warning", &R::warning),
      json::optional("historyId", &R::history_id),
      json::required("mode", &R::mode),
      json::required("category", &R::category),
      json::optional("plain", &R::plain),
      json::defaulted("cancelled", &R::cancelled).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace dictation
