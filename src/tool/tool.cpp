/*
 * Holds the merged fragments of the features in one table and serves a turn from it. Merge order
 * decides the order of entries and contexts, and which tool wins when two share a name. A call
 * passes through here twice: read_arguments bounds and parses its text, then run takes the parsed
 * value and checks no size itself.
 */
#include "tool/tool.hpp"

#include <algorithm>

#include "tool/turn.hpp"

namespace tool {

models::json::Sorted failure(std::string_view message) {
  return models::json::Sorted{{"ok", false}, {"error", message}};
}

models::json::Sorted failure(const models::AppError& error) {
  return failure(error.message);
}

// Merging may move the stored tools, so a pointer got from find must not be kept across it.
void Table::merge(Tools tools) {
  for (auto& t : tools.tools) tools_.push_back(std::move(t));
  for (auto& c : tools.contexts) contexts_.push_back(std::move(c));
  if (!others_) others_ = std::move(tools.others);
}

const Tool* Table::find(std::string_view name) const {
  auto it = std::ranges::find(tools_, name, &Tool::name);
  return it == tools_.end() ? nullptr : &*it;
}

size_t Table::argument_limit(std::string_view name) const {
  if (const Tool* t = find(name)) return t->argument_limit;
  return kArgumentBytes;
}

models::Result<models::json::Value> Table::read_arguments(std::string_view name,
                                                          std::string_view text) const {
  // The size is checked before parsing, so oversized text is never parsed. With the default limit,
  // 16,384 bytes pass and 16,385 are refused.
  if (text.size() > argument_limit(name)) {
    return std::unexpected(models::AppError::bad_request(kArgumentsTooLong));
  }
  auto parsed = models::json::parse(text, models::json::Duplicates::keep_last);
  if (!parsed) return std::unexpected(models::AppError::bad_request(kMalformedArguments));
  return std::move(*parsed);
}

std::optional<models::Result<Outcome>> Table::run(Turn& turn, std::string_view name,
                                                  const Call& call) const {
  // A tool without a run falls through to others_, as an unknown name does. The empty optional
  // means nobody took the call; an error inside a filled one is a call that ran and failed.
  if (const Tool* t = find(name); t && t->run) return t->run(turn, call);
  if (others_) return others_(turn, name, call);
  return std::nullopt;
}

std::vector<models::json::Sorted> Table::entries(const Turn& turn) const {
  std::vector<models::json::Sorted> out;
  for (const auto& t : tools_) {
    // A tool without an entry function is left out of the list but can still be found and run by
    // name.
    if (!t.entry) continue;
    if (auto entry = t.entry(turn)) out.push_back(std::move(*entry));
  }
  return out;
}

void Table::add_context(const Turn& turn, std::vector<models::json::Sorted>& input) const {
  // Each context must hold a callable: an empty std::function would throw here.
  for (const auto& context : contexts_) context(turn, input);
}

}  // namespace tool
