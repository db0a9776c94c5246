#pragma once
// GET /dictation/history, POST /dictation/history/delete and POST /dictation/history/clear.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/history/history_store.hpp"
#include "dictation/prefs/prefs_store.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::routes {

// The query string of GET /dictation/history; parameters of other names are ignored, and a
// `limit` that is not an unsigned whole number is refused.
struct HistoryQuery {
  std::optional<std::string> query;
  std::optional<uint64_t> limit;

  static models::json::Read<HistoryQuery> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

// A query value is text; `limit` must be decimal digits only, within 64 bits.
models::json::Read<uint64_t> read_count(const models::json::Value& v, const std::string& path);

constexpr auto fields(models::json::Of<HistoryQuery>) {
  namespace json = models::json;
  using R = HistoryQuery;
  std::tuple members{
      json::optional("query", &R::query),
      json::optional("limit", &R::limit).read_with(read_count),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

inline constexpr size_t kDefaultHistoryLimit = 100;
// A longer search text is answered as if none had been given.
inline constexpr size_t kMaxQueryChars = 200;

// {entries, retention, stats} for the current retention preference.
models::json::Sorted history_listing(const history::HistoryStore& history,
                                     const prefs::PrefsStore& prefs, const HistoryQuery& query,
                                     uint64_t now);

// {"ok":true}, or the store's error.
models::Result<models::json::Sorted> delete_history(history::HistoryStore& history,
                                                    std::string_view id);
models::Result<models::json::Sorted> clear_history(history::HistoryStore& history);

}  // namespace dictation::routes
