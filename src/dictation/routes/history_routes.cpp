/*
 * Answers the history routes: a listing with its retention and statistics, the removal of one
 * entry, and the clearing of all. The listing reads the retention preference from the preferences
 * store and hands it to the history store, which does the filtering and counting. Removal and
 * clearing reply ok only after the store reports success.
 */
#include "dictation/routes/history_routes.hpp"

#include <algorithm>
#include <charconv>

#include "models/text.hpp"

namespace dictation::routes {

using models::json::Sorted;

namespace {

Sorted ok() {
  Sorted reply = Sorted::object();
  reply["ok"] = true;
  return reply;
}

}  // namespace

models::json::Read<HistoryQuery> HistoryQuery::from_json(const models::json::Value& v,
                                                         const std::string& path) {
  return models::json::read_record<HistoryQuery>(v, path);
}

models::json::Read<uint64_t> read_count(const models::json::Value& v, const std::string& path) {
  // A JSON number passes only if unsigned; -1 or 1.5 is neither that nor a string and gets the
  // type error.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (!v.is_string()) return std::unexpected(models::json::type_error(path, v, "u64"));
  const std::string& text = v.get_ref<const std::string&>();
  uint64_t n = 0;
  const char* end = text.data() + text.size();
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  // Parsing stops early at the "a" of "12a", and 18446744073709551616, one past the 64-bit
  // maximum, gives a range error; both are refused.
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  if (!digits || stop != end || error != std::errc{})
    return std::unexpected(models::json::shape_error(path, "invalid digit found in string"));
  return n;
}

Sorted history_listing(const history::HistoryStore& history, const prefs::PrefsStore& prefs,
                       const HistoryQuery& query, uint64_t now) {
  std::optional<std::string_view> search;
  // The limit counts characters, not bytes. The view points into the query, which outlives the
  // calls below.
  if (query.query && models::text::char_count(*query.query) <= kMaxQueryChars)
    search = *query.query;
  // Read once, so the entries, the reported retention and the statistics agree even if the
  // preference changes meanwhile.
  const prefs::Retention retention = prefs.get().history;
  const size_t limit = query.limit ? static_cast<size_t>(*query.limit) : kDefaultHistoryLimit;
  Sorted reply = Sorted::object();
  reply["entries"] = models::json::write<Sorted>(history.list(search, limit, retention, now));
  reply["retention"] = models::json::write<Sorted>(retention);
  reply["stats"] = models::json::write<Sorted>(history.stats(retention, now));
  return reply;
}

models::Result<Sorted> delete_history(history::HistoryStore& history, std::string_view id) {
  TRY_STATUS(history.remove(id));
  return ok();
}

models::Result<Sorted> clear_history(history::HistoryStore& history) {
  TRY_STATUS(history.clear());
  return ok();
}

}  // namespace dictation::routes
