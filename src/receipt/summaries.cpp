#include "receipt/summaries.hpp"

#include <algorithm>

#include "models/codec.hpp"
#include "receipt/prices.hpp"

namespace receipt::api {

namespace {

using models::json::Sorted;

// The answer of the month summary. A group entry is a row of totals with its name beside them, so
// it stays an assembled object.
struct MonthSummary {
  std::string month;
  bool current = false;
  std::vector<std::string> months;
  Sorted totals;
  Sorted by_trigger;
  Sorted by_day;
  Sorted by_host;
  Sorted by_model;
  Sorted recent;
  std::vector<std::string> uncertain_prices;
  std::string note{kPriceNote};
};

constexpr auto fields(models::json::Of<MonthSummary>) {
  namespace json = models::json;
  using R = MonthSummary;
  std::tuple members{
      json::required("byDay", &R::by_day),
      json::required("byHost", &R::by_host),
      json::required("byModel", &R::by_model),
      json::required("byTrigger", &R::by_trigger),
      json::required("current", &R::current),
      json::required("month", &R::month),
      json::required("months", &R::months),
      json::required("note", &R::note),
      json::required("recent", &R::recent),
      json::required("totals", &R::totals),
      json::required("uncertainPrices", &R::uncertain_prices),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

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
  MonthSummary out;
  out.month = month.month;
  out.current = current;
  out.months = months;
  out.totals = assembled(to_json(month.totals));

  out.by_trigger = Sorted::array();
  for (const auto& [trigger, totals] : month.by_trigger)
    out.by_trigger.push_back(group_entry(totals, "trigger", spelling(trigger)));
  out.by_day = named_groups(month.by_day, "day");
  out.by_host = named_groups(month.by_host, "host");
  out.by_model = named_groups(month.by_model, "model");

  out.recent = Sorted::array();
  for (auto it = month.recent.rbegin();
       it != month.recent.rend() && out.recent.size() < kSummaryRows; ++it)
    out.recent.push_back(assembled(to_json(*it)));

  for (const auto& [model, totals] : month.by_model)
    if (uncertain(model)) out.uncertain_prices.push_back(model);
  std::sort(out.uncertain_prices.begin(), out.uncertain_prices.end());
  return models::json::write<Sorted>(out);
}

}  // namespace receipt::api
