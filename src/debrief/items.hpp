#pragma once
// What the model makes of a recap: the Responses request under the strict schema
// "debrief_items", the reading of its reply, and the tidying of its raw items into what the
// desktop app shows. Pure computation on values; nothing is stored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debrief/request.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace debrief {

inline constexpr size_t kMaxItems = 12;
inline constexpr size_t kMaxPeople = 8;
inline constexpr uint64_t kDebriefOutputTokens = 3000;
inline constexpr std::string_view kUnreadable = "The debrief came back unreadable. Try again.";

enum class Kind { task, decision, followup, hold };

constexpr models::json::EnumTable<Kind, 4> spellings(Kind) {
  return {{{Kind::task, "task"},
           {Kind::decision, "decision"},
           {Kind::followup, "followup"},
           {Kind::hold, "hold"}}};
}

// An item's ten members, its length in minutes kept as `Minutes`.
template <class Minutes>
struct ItemOf {
  Kind kind = Kind::task;
  std::string title;
  std::string owner;
  std::string due;
  std::string start;
  Minutes minutes = 0;
  std::vector<std::string> people;
  std::string subject;
  std::string body;
  std::string quote;
  bool operator==(const ItemOf&) const = default;
};

// One item as the model writes it: all ten members, no other; its minutes as written.
using RawItem = ItemOf<int64_t>;

// The model's whole answer.
struct Answer {
  std::string summary;
  std::vector<RawItem> items;
};

// One tidied item; a member its kind does not use holds the empty text, 0 or an empty list.
using Item = ItemOf<uint32_t>;

struct Tidied {
  std::string summary;
  std::vector<Item> items;
};

template <class Minutes>
constexpr auto fields(models::json::Of<ItemOf<Minutes>>) {
  namespace json = models::json;
  using R = ItemOf<Minutes>;
  std::tuple members{
      json::required("kind", &R::kind),     json::required("title", &R::title),
      json::required("owner", &R::owner),   json::required("due", &R::due),
      json::required("start", &R::start),   json::required("minutes", &R::minutes),
      json::required("people", &R::people), json::required("subject", &R::subject),
      json::required("body", &R::body),     json::required("quote", &R::quote),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(models::json::Of<Answer>) {
  namespace json = models::json;
  std::tuple members{
      json::required("summary", &Answer::summary),
      json::required("items", &Answer::items),
  };
  return json::record<Answer>(json::UnknownKeys::refuse, members);
}

// The instructions of the debrief request, line by line.
extern const std::string_view kInstructions;

// The Responses request for a cleaned transcript of the request's recording.
models::json::Sorted extract_body(std::string_view model, const ExtractRequest& request,
                                  std::string_view transcript);
// The summary and items of a completed reply with exactly one text part holding the answer; 503
// "The debrief came back unreadable. Try again." for anything else.
models::Result<Tidied> read_answer(const models::json::Value& reply,
                                   const std::vector<std::string>& already);
// The model's items made one-line, clipped, checked and deduplicated; at most 12.
Tidied tidy(const Answer& answer, const std::vector<std::string>& already);

}  // namespace debrief
