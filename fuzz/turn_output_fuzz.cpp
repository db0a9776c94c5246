// What a turn reads of a model's reply: the output items, the usage, the stop reasons, and the
// arguments of the tool calls it runs. The input is a name on the first line and the rest after
// it:
//   output     a whole reply: its function calls are exactly its items typed "function_call",
//              its texts exactly the string texts of the "output_text" parts of its messages, in
//              order; its usage counts are whole numbers within 32 bits and one request;
//   desktop    the tool name on the next line, then the arguments: an action that is taken keeps
//              the tool's limits, and its arguments written back as an object or as an array
//              read as the same action, while one member more is refused; every refusal is one
//              of the two sentences;
//   question   the arguments of ask_question, read like a body (fuzz/records.hpp);
//   timetable  the arguments of set_job_timetable, read like a body, then its time and days;
//   time, days a time text, or a JSON list of day texts: read exactly as the timetable's rules
//              say, into a time that reads as itself or weekdays that read as themselves.
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "agents/long_job/long_job.hpp"
#include "agents/records/job_state.hpp"
#include "agents/repeat/repeat.hpp"
#include "agents/turn/turn.hpp"
#include "desktop/actions.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace mt = models::text;
using models::json::Value;

// check_action compares the whole error with one of these two sentences, so a change of wording in
// the desktop tools must be made here too.
constexpr std::string_view kUnknownTool = "Unknown desktop tool. Shell execution is not available.";
constexpr std::string_view kBadArguments =
    "The desktop tool arguments are invalid or outside their limits.";
// The largest value of an unsigned 32-bit number; check_output holds each token count of a reply
// to it.
constexpr uint64_t kMaxCount = 4'294'967'295;

// Null stands both for a missing member and for one that is not a string. The pointer leads into
// `v`, so it lasts only as long as `v` does.
const std::string* string_at(const Value& v, std::string_view key) {
  const Value* m = models::json::member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

// Walks the reply by its own plain rules to build the expected lists, then compares them with what
// the agents' functions return.
void check_output(const Value& reply) {
  const Value* output = models::json::member(reply, "output");
  // Without an "output" member the two list checks are skipped, but usage and stop reasons are
  // still checked.
  if (output) {
    std::vector<Value> calls;
    std::vector<std::string> texts;
    // An output that is no array leaves both lists empty, so the functions under test must return
    // empty lists for it too.
    if (output->is_array()) {
      for (const Value& item : *output) {
        const std::string* type = string_at(item, "type");
        if (type && *type == "function_call") calls.push_back(item);
        const Value* content = models::json::member(item, "content");
        if (!type || *type != "message" || !content || !content->is_array()) continue;
        for (const Value& part : *content) {
          const std::string* part_type = string_at(part, "type");
          const std::string* text = string_at(part, "text");
          // An empty string still counts as a text. A part whose text is missing or not a string
          // is passed over, and the parts after it are still read.
          if (part_type && *part_type == "output_text" && text) texts.push_back(*text);
        }
      }
    }
    fuzz::check(agents::function_calls(*output) == calls,
                "the function calls are the items typed function_call, in order");
    fuzz::check(agents::output_texts(*output) == texts,
                "the texts are those of the output_text parts of the messages, in order");
  }
  const auto usage = agents::job::TokenUsage::from_response(reply);
  fuzz::check(usage.requests == 1 && usage.input <= kMaxCount && usage.cached_input <= kMaxCount &&
                  usage.output <= kMaxCount && usage.reasoning <= kMaxCount,
              "the usage of a reply is whole counts within 32 bits and one request");
  // Adding the usage to itself is the largest sum this reply can give. Two counts of 4294967295
  // would wrap to 4294967294 in 32 bits, less than either of them, which the comparison below
  // catches.
  auto total = usage;
  total.add(usage);
  fuzz::check(total.input >= usage.input && total.output >= usage.output && total.requests == 2,
              "usage adds without wrapping");
  // 0 means no reason to stop and 1 to 3 name one. check_stop must agree with it: a value exactly
  // for 0, otherwise an error of status 503.
  const int stop = agents::job::provider_stop(reply);
  auto checked = agents::long_job::check_stop(reply);
  fuzz::check(stop >= 0 && stop <= 3 && checked.has_value() == (stop == 0) &&
                  (checked || checked.error().status == 503),
              "a reply stops the job only for a reason the job names");
}

// Infinity would pass the comparisons with zero, so finiteness is asked for separately. There is
// no upper bound here.
bool usable_point(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0;
}

// The limit counts characters, not bytes, so text outside ASCII may take more than 2000 bytes.
// Empty text passes; the caller that needs some text asks for it itself.
bool short_text(const std::string& text) {
  return mt::char_count(text) <= 2000 && text.find('\0') == std::string::npos;
}

// The arguments of an action in their object form, the members in the tool's order.
Value arguments_of(const desktop::DesktopAction& action) {
  using A = desktop::DesktopAction;
  // check_action also passes these values as a bare list, where only their position tells them
  // apart, so the order in which members are set here matters.
  Value v = Value::object();
  if (const auto* c = std::get_if<A::Click>(&action.action)) {
    v["x"] = c->x;
    v["y"] = c->y;
    v["button"] = c->button == desktop::MouseButton::left ? "left" : "right";
  } else if (const auto* k = std::get_if<A::Key>(&action.action)) {
    v["key"] = k->key;
    v["modifiers"] = k->modifiers;
  } else if (const auto* s = std::get_if<A::Scroll>(&action.action)) {
    v["dx"] = s->dx;
    v["dy"] = s->dy;
  } else {
    // The last kind is taken with std::get, so a kind added to the variant without a branch of its
    // own throws here instead of being written as text.
    v["text"] = std::get<A::Type>(action.action).text;
  }
  return v;
}

Value arguments_of(const desktop::BackgroundAction& action) {
  using B = desktop::BackgroundAction;
  Value v = Value::object();
  if (const auto* p = std::get_if<B::Press>(&action.action)) {
    v["x"] = p->x;
    v["y"] = p->y;
  } else {
    const auto& s = std::get<B::SetText>(action.action);
    v["x"] = s.x;
    v["y"] = s.y;
    v["text"] = s.text;
  }
  return v;
}

// The limits are stated again here, apart from the parser, so that a parser that grows too lenient
// is noticed. The overload is picked by the action type check_action is used with.
bool keeps_limits(const desktop::DesktopAction& action) {
  using A = desktop::DesktopAction;
  if (const auto* c = std::get_if<A::Click>(&action.action)) return usable_point(c->x, c->y);
  if (const auto* k = std::get_if<A::Key>(&action.action)) {
    // The key must be one the platform has a code for. Repeated modifiers are not refused: four
    // times "shift" passes, a fifth does not.
    if (!desktop::platform::key_code(k->key) || k->modifiers.size() > 4) return false;
    for (const auto& m : k->modifiers)
      if (m != "alt" && m != "shift" && m != "meta" && m != "ctrl") return false;
    return true;
  }
  if (const auto* s = std::get_if<A::Scroll>(&action.action))
    return s->dx >= -1200 && s->dx <= 1200 && s->dy >= -1200 && s->dy <= 1200;
  const auto& t = std::get<A::Type>(action.action);
  // Typing needs at least one character, while the SetText action below may carry an empty text.
  return !t.text.empty() && short_text(t.text);
}

bool keeps_limits(const desktop::BackgroundAction& action) {
  using B = desktop::BackgroundAction;
  if (const auto* p = std::get_if<B::Press>(&action.action)) return usable_point(p->x, p->y);
  const auto& s = std::get<B::SetText>(action.action);
  return usable_point(s.x, s.y) && short_text(s.text);
}

// Runs one call through one of the two action types. A refusal is checked for its sentence and
// ends there; an action that is taken is written back and parsed three more times.
template <class Action>
void check_action(std::string_view tool, const Value& arguments, bool foreground_tool) {
  auto action = Action::parse(tool, arguments);
  if (!action) {
    // Only DesktopAction tells an unknown tool from bad arguments. For a tool named "foo" it must
    // answer kUnknownTool, while BackgroundAction must answer kBadArguments.
    const bool unknown = std::is_same_v<Action, desktop::DesktopAction> && !foreground_tool;
    fuzz::check(
        action.error() == models::AppError::bad_request(unknown ? kUnknownTool : kBadArguments),
        "a desktop call is refused with the sentence of its fault");
    return;
  }
  fuzz::check(keeps_limits(*action), "a desktop action that is taken keeps the tool's limits");
  const Value object = arguments_of(*action);
  auto again = Action::parse(tool, object);
  fuzz::check(again && *again == *action, "an action's arguments written back read the same");
  Value array = Value::array();
  // Drops the names and keeps the values in the object's order: a click at 3, 4 becomes a list of
  // 3, 4 and "left".
  for (const auto& [key, value] : object.items()) array.push_back(value);
  auto listed = Action::parse(tool, array);
  fuzz::check(listed && *listed == *action, "an action's arguments as a list read the same");
  Value more = object;
  // arguments_of writes no member of this name, so this adds one and never replaces one.
  more["clicks"] = 2;
  fuzz::check(!Action::parse(tool, more), "an action's arguments with another member are refused");
}

// The time a text gives by the timetable's rules, as "HH:MM".
std::optional<std::string> time_of(std::string_view input) {
  std::string s;
  // Blanks and dots go wherever they stand, not just around the suffix: "9:30 p.m." becomes
  // "9:30pm", "1 2" becomes "12" and reads as 12:00, and "9.30" becomes "930", which is refused
  // below as too long for an hour.
  for (char c : mt::to_lower_ascii(mt::trim(input)))
    if (c != ' ' && c != '.') s.push_back(c);
  int half = 0;  // 1 morning, 2 afternoon
  if (s.ends_with("am") || s.ends_with("pm")) {
    half = s.ends_with("am") ? 1 : 2;
    s.resize(s.size() - 2);
  }
  // At most nine digits are read, so the largest result, 999999999, fits an unsigned int and the
  // sum cannot wrap.
  auto digits = [](std::string_view t) -> std::optional<unsigned> {
    if (t.empty() || t.size() > 9) return std::nullopt;
    unsigned n = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
  };
  // One leading plus is allowed but counts towards the length limits: "7:+5" gives 07:05, while
  // "+12" is too long for an hour. A plus alone leaves no digits and is refused.
  auto plus = [&](std::string_view t) { return digits(t.starts_with('+') ? t.substr(1) : t); };
  std::string_view hours_text = s;
  // Without a colon the minutes stay 0, so "7pm" gives 19:00.
  std::optional<unsigned> minutes = 0;
  if (size_t colon = s.find(':'); colon != std::string::npos) {
    hours_text = std::string_view(s).substr(0, colon);
    std::string_view after = std::string_view(s).substr(colon + 1);
    // Minutes take exactly two characters, which refuses "7:5" and also "7:05:30", since
    // everything after the first colon counts.
    if (after.size() != 2) return std::nullopt;
    minutes = plus(after);
  }
  if (hours_text.empty() || hours_text.size() > 2) return std::nullopt;
  std::optional<unsigned> hours = plus(hours_text);
  if (!hours || !minutes || *minutes > 59) return std::nullopt;
  if (half == 0 && *hours > 23) return std::nullopt;
  if (half != 0) {
    // With a suffix the hour runs from 1 to 12, so "0am" and "13pm" are refused. Then 12 in the
    // morning becomes 0, 12 in the afternoon stays, and 1 to 11 in the afternoon gain 12.
    if (*hours < 1 || *hours > 12) return std::nullopt;
    if (half == 1 && *hours == 12) *hours = 0;
    if (half == 2 && *hours != 12) *hours += 12;
  }
  char out[8];
  std::snprintf(out, sizeof out, "%02u:%02u", *hours, *minutes);
  return std::string(out);
}

void check_time(std::string_view text) {
  namespace repeat = agents::repeat;
  auto time = repeat::parse_time(text);
  auto expected = time_of(text);
  // Both must accept or both refuse. The steps below rely on this: they cut the time at fixed
  // places, which needs the "HH:MM" form that time_of gives.
  fuzz::check(time.has_value() == expected.has_value() && (!time || *time == *expected),
              "a time reads exactly as the timetable's rules say");
  if (!time) {
    fuzz::check(time.error() == models::AppError::bad_request(repeat::kBadTime),
                "an unreadable time is refused with its sentence");
    return;
  }
  fuzz::check(repeat::parse_time(*time) == time, "a time read reads as itself");
  const int hours = std::stoi(time->substr(0, 2));
  // Hours 0 and 12 are both written as 12: "00:05" becomes "12:05 a.m." and "13:30" becomes "1:30
  // PM". The two halves are spelled differently, so dots, blanks and capitals are exercised as
  // well.
  const std::string twelve = std::to_string(hours % 12 == 0 ? 12 : hours % 12) + time->substr(2) +
                             (hours < 12 ? " a.m." : " PM");
  fuzz::check(repeat::parse_time(twelve) == time, "a time reads the same on the 12-hour clock");
}

// The weekdays a list of day texts gives by the timetable's rules, or the entry that is no day.
std::variant<std::vector<uint8_t>, std::string> days_of(const std::vector<std::string>& days) {
  // The place in this list is the weekday's number, from 0 for Sunday to 6 for Saturday.
  static constexpr std::array<std::string_view, 7> kPrefixes = {"sun", "mon", "tue", "wed",
                                                                "thu", "fri", "sat"};
  std::array<bool, 7> chosen{};
  // Entries after the fourteenth are not looked at, so even one that is no day is not refused
  // there.
  for (size_t n = 0; n < days.size() && n < 14; ++n) {
    std::string e = mt::to_lower_ascii(mt::trim(days[n]));
    while (!e.empty() && e.back() == '.') e.pop_back();
    // An empty list stands for every day. It is returned at once, so later entries are not read,
    // but a bad entry before this one has already been refused.
    if (e == "all" || e == "daily" || e == "everyday" || e == "every day")
      return std::vector<uint8_t>{};
    if (e == "weekday" || e == "weekdays" || e == "workdays") {
      for (int d = 1; d <= 5; ++d) chosen[d] = true;
      continue;
    }
    if (e == "weekend" || e == "weekends") {
      chosen[0] = chosen[6] = true;
      continue;
    }
    bool found = false;
    // Only the first three letters are compared, within a length of 3 to 9 characters: "tues" and
    // "wednesday" are taken, but "wednesdays", with ten, falls through to the number rule and is
    // refused.
    const size_t length = mt::char_count(e);
    for (size_t d = 0; d < 7 && length >= 3 && length <= 9; ++d)
      if (e.starts_with(kPrefixes[d])) {
        chosen[d] = found = true;
        break;
      }
    if (found) continue;
    std::string_view number = e;
    if (number.starts_with('+')) number.remove_prefix(1);
    const bool digits =
        !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
    // Leading zeros are cut and the rest is compared as text, so a number of any length is judged
    // without overflow: "+0005" gives 5, "000" gives 0 and "10" is refused.
    const size_t nonzero = number.find_first_not_of('0');
    const std::string_view value =
        nonzero == std::string_view::npos ? std::string_view("0") : number.substr(nonzero);
    // The digits test must come first: an empty entry also ends up with the value "0" and would
    // pass for Sunday. The entry is returned as given, not trimmed or lowered, because the refusal
    // quotes it.
    if (!digits || value.size() != 1 || value[0] > '6') return days[n];
    chosen[static_cast<size_t>(value[0] - '0')] = true;
  }
  std::vector<uint8_t> out;
  // Reading the flags in order sorts the days and drops repeats: "fri", "mon", "fri" gives 1, 5.
  for (uint8_t d = 0; d < 7; ++d)
    if (chosen[d]) out.push_back(d);
  // All seven days, such as "weekdays" with "weekend", take the same empty form as "daily". A list
  // without entries ends up empty too.
  if (out.size() == 7) out.clear();
  return out;
}

void check_days(const std::vector<std::string>& days) {
  namespace repeat = agents::repeat;
  auto parsed = repeat::parse_days(days);
  auto expected = days_of(days);
  if (const auto* bad = std::get_if<std::string>(&expected)) {
    // Must come before the error is read, since a result that holds days has none.
    fuzz::check(!parsed, "an entry that is no day refuses the days");
    fuzz::check(parsed.error() ==
                    models::AppError::bad_request("\"" + std::string(mt::first_chars(*bad, 20)) +
                                                  "\"" + std::string(repeat::kNotADaySuffix)),
                "the refusal quotes the first entry that is no day");
    return;
  }
  fuzz::check(parsed && *parsed == std::get<std::vector<uint8_t>>(expected),
              "days read exactly as the timetable's rules say");
  // When every day was chosen, this list is empty, so the check then asks that an empty list reads
  // as every day again.
  std::vector<std::string> numbers;
  for (uint8_t d : *parsed) numbers.push_back(std::to_string(d));
  fuzz::check(repeat::parse_days(numbers) == parsed, "weekdays read read as themselves");
}

// Either member may be absent, and each is checked without regard to the other.
void check_timetable(const agents::repeat::Arguments& arguments) {
  if (arguments.time) check_time(*arguments.time);
  if (arguments.days) check_days(*arguments.days);
}

}  // namespace

// The name picks the check. "time" and "desktop" are handled first because their text is not JSON
// as a whole; for the others it must parse as JSON or the input is passed over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "time") {
    check_time(input.text);
    return 0;
  }
  if (input.name == "desktop") {
    const size_t line = input.text.find('\n');
    if (line == std::string_view::npos) return 0;
    const std::string_view tool = input.text.substr(0, line);
    auto arguments = models::json::parse(input.text.substr(line + 1));
    if (!arguments) return 0;
    // The four names DesktopAction must know. Any other name, a background tool's included, must
    // be refused by it as unknown.
    const bool foreground = tool == "desktop_click" || tool == "desktop_key" ||
                            tool == "desktop_scroll" || tool == "desktop_type";
    // The same call goes to both parsers, so each is also tried with the tool names of the other.
    check_action<desktop::DesktopAction>(tool, *arguments, foreground);
    check_action<desktop::BackgroundAction>(tool, *arguments, foreground);
    return 0;
  }
  auto value = models::json::parse(input.text);
  if (!value) return 0;
  if (input.name == "output") {
    check_output(*value);
  } else if (input.name == "question") {
    (void)fuzz::read_record<agents::QuestionArguments>(*value);
  } else if (input.name == "timetable") {
    if (auto arguments = fuzz::read_record<agents::repeat::Arguments>(*value))
      check_timetable(*arguments);
  } else if (input.name == "days") {
    // Takes a bare JSON list, so check_days is reached without a whole timetable around it. A
    // value that does not read as a list of strings is passed over.
    auto days = models::json::read<std::vector<std::string>>(*value);
    if (days) check_days(*days);
  }
  return 0;
}
