/*
 * Reads each request record from a JSON value by handing it to the shared record reader. The
 * template argument is the only thing that differs between the functions: it selects the matching
 * fields overload, which holds the keys and their rules, so a new key needs no change here.
 */
#include "receipt/requests.hpp"

namespace receipt::api {

namespace json = models::json;

using json::Read;
using json::Value;

Read<MonthQuery> MonthQuery::from_json(const Value& v, const std::string& path) {
  return json::read_record<MonthQuery>(v, path);
}

Read<DayQuery> DayQuery::from_json(const Value& v, const std::string& path) {
  return json::read_record<DayQuery>(v, path);
}

Read<SettingsUpdate> SettingsUpdate::from_json(const Value& v, const std::string& path) {
  return json::read_record<SettingsUpdate>(v, path);
}

Read<TopUp> TopUp::from_json(const Value& v, const std::string& path) {
  return json::read_record<TopUp>(v, path);
}

Read<VoiceUsage> VoiceUsage::from_json(const Value& v, const std::string& path) {
  return json::read_record<VoiceUsage>(v, path);
}

Read<Allowance> Allowance::from_json(const Value& v, const std::string& path) {
  return json::read_record<Allowance>(v, path);
}

Read<JobCap> JobCap::from_json(const Value& v, const std::string& path) {
  return json::read_record<JobCap>(v, path);
}

}  // namespace receipt::api
