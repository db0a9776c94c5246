#include "receipt/summaries.hpp"

#include <algorithm>

#include "receipt/prices.hpp"

namespace receipt::api {

namespace {

using models::json::Sorted;

Sorted group_entry(const Totals& totals, std::string_view key, std::string_view name) {
  Sorted entry = assembled(to_json(totals));
  entry[std::string(key)] = name;
  return entry;
}

template <class Map>
Sorted named_groups(const Map& groups, std::string_view key) {
  Sorted list = Sorted::array();
  for (const auto& [name, totals] : groups) list.push_back(group_entry(totals, key, name));
  return list;
}

// A model is uncertain when its cost this month rests on a price nobody has checked: no table
// row at all (priced at a fallback) or a row whose prices are assumed.
bool uncertain(std::string_view model) {
  const prices::Price* price = prices::find(model);
  return price == nullptr || price->basis != PriceBasis::checked;
}

}  // namespace

Sorted assembled(const models::json::Value& value) {
  return Sorted(value);
}

Sorted summary(const Month& month, const std::vector<std::string>& months, bool current) {
  Sorted out = Sorted::object();
  out["month"] = month.month;
  out["current"] = current;
  out["months"] = months;
  out["totals"] = assembled(to_json(month.totals));

  Sorted by_trigger = Sorted::array();
  for (const auto& [trigger, totals] : month.by_trigger)
    by_trigger.push_back(group_entry(totals, "trigger", spelling(trigger)));
  out["byTrigger"] = std::move(by_trigger);
  out["byDay"] = named_groups(month.by_day, "day");
  out["byHost"] = named_groups(month.by_host, "host");
  out["byModel"] = named_groups(month.by_model, "model");

  Sorted recent = Sorted::array();
  for (auto it = month.recent.rbegin(); it != month.recent.rend() && recent.size() < kSummaryRows;
       ++it)
    recent.push_back(assembled(to_json(*it)));
  out["recent"] = std::move(recent);

  std::vector<std::string> unsure;
  for (const auto& [model, totals] : month.by_model)
    if (uncertain(model)) unsure.push_back(model);
  std::sort(unsure.begin(), unsure.end());
  out["uncertainPrices"] = unsure;
  out["note"] = kPriceNote;
  return out;
}

}  // namespace receipt::api
