/*
 * Condenses earlier days of the voice memory with one model call. compact drives it: it claims an
 * attempt, plans the days, takes the shared folding flag, posts the body built from the plan,
 * reads the reply and hands the summaries back to the memory with the same plan. A reason not to
 * fold is a successful outcome with a skipped text. A failed call or an unusable reply is an
 * error, and the planned lines then stay in the memory.
 */
#include "voice_memory/fold.hpp"

#include <ctime>

#include <cstdint>
#include <cstdio>

#include "app/local_date.hpp"
#include "models/text.hpp"
#include "provider/openai.hpp"
#include "receipt/row.hpp"
#include "records/json_readers.hpp"

namespace voice_memory {

namespace json = models::json;

namespace {

constexpr std::string_view kNotFinished[] = {"failed", "cancelled", "incomplete"};

// Clears the flag when the fold's model call is over, also when the fold is abandoned.
class Folding {
 public:
  explicit Folding(std::atomic<bool>& flag) : flag_(flag) {}
  Folding(const Folding&) = delete;
  Folding& operator=(const Folding&) = delete;
  ~Folding() { flag_.store(false); }

 private:
  std::atomic<bool>& flag_;
};

FoldOutcome skipped(std::string_view reason) {
  return FoldOutcome{0, 0, std::string(reason)};
}

}  // namespace

std::optional<std::string> local_day(uint64_t ms) {
  // Times past the signed range lie hundreds of millions of years ahead: no day of a line.
  if (ms > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  // The cast cannot overflow, since larger values were turned away above.
  return app::local_date(static_cast<int64_t>(ms));
}

std::string local_time(uint64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return {};
  char out[32];
  // The remainders bound both numbers to two digits for the buffer; real hours and minutes pass
  // through unchanged.
  std::snprintf(out, sizeof out, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
  return out;
}

bool low_effort(std::string_view model) {
  return model.starts_with("gpt-6");
}

bool finished(const json::Value& reply) {
  const json::Value* status = json::member(reply, "status");
  // A reply with no status, or one that is not a string, counts as finished.
  if (!status || !status->is_string()) return true;
  const auto& word = status->get_ref<const std::string&>();
  for (std::string_view refused : kNotFinished)
    if (word == refused) return false;
  return true;
}

std::string output_text(const json::Value& reply) {
  const json::Value* output = json::member(reply, "output");
  return output ? models::joined_output_texts(*output) : std::string();
}

// Malformed items are passed over one by one, so one bad item does not cost the others. An answer
// without a days array gives an empty list, with which apply removes no lines.
std::vector<FoldedDay> folded_days(const json::Value& answer) {
  std::vector<FoldedDay> out;
  const json::Value* days = json::member(answer, "days");
  if (!days || !days->is_array()) return out;
  for (const json::Value& item : *days) {
    const json::Value* day = json::member(item, "day");
    const json::Value* summary = json::member(item, "summary");
    if (!day || !day->is_string() || !summary || !summary->is_string()) continue;
    out.push_back({day->get<std::string>(), summary->get<std::string>()});
  }
  return out;
}

json::Sorted fold_input(const PlannedDay& day) {
  json::Sorted lines = json::Sorted::array();
  for (const MemoryEntry& entry : day.entries) {
    json::Sorted line = json::Sorted::object();
    line["speaker"] = entry.role == Role::User ? "user" : "Tarvik";
    line["text"] = entry.text;
    line["time"] = local_time(entry.at);
    lines.push_back(std::move(line));
  }
  json::Sorted out = json::Sorted::object();
  out["day"] = day.day;
  out["lines"] = std::move(lines);
  // A day without an earlier summary still carries the member, as null, so every day has the same
  // shape.
  out["previousSummary"] = day.previous ? json::Sorted(*day.previous) : json::Sorted(nullptr);
  return out;
}

json::Sorted fold_body(std::string_view model, const FoldPlan& plan) {
  json::Sorted days = json::Sorted::array();
  for (const PlannedDay& day : plan.days) days.push_back(fold_input(day));
  json::Sorted input = json::Sorted::object();
  input["days"] = std::move(days);

  json::Sorted message = json::Sorted::object();
  message["role"] = "user";
  // The days travel as JSON text inside one user message, apart from the instructions.
  message["content"] = json::dump(input);
  json::Sorted body = json::Sorted::object();
  body["model"] = std::string(model);
  body["store"] = false;
  body["max_output_tokens"] = kFoldOutputTokens;
  body["instructions"] = std::string(kFoldInstructions);
  body["input"] = json::Sorted::array({std::move(message)});
  if (low_effort(model)) body["reasoning"] = json::Sorted{{"effort", "low"}};
  return body;
}

models::Result<std::vector<FoldedDay>> read_fold_reply(const json::Value& reply) {
  const auto invalid = [] { return std::unexpected(models::AppError::unavailable(kInvalidFold)); };
  if (!finished(reply)) return invalid();
  const std::string text = output_text(reply);
  // The limit counts bytes and is checked before parsing; a text of exactly 16,000 bytes still
  // passes.
  if (text.size() > kLongestFoldReply) return invalid();
  auto answer = json::parse(models::text::trim(text), json::Duplicates::keep_last);
  if (!answer) return invalid();
  return folded_days(*answer);
}

models::Result<FoldOutcome> compact(VoiceMemory memory, const provider::OpenAi& client,
                                    std::string_view model, const models::Clock& clock,
                                    std::stop_token stop) {
  const provider::OpenAi tagged = client.for_trigger(receipt::Trigger::memory);
  const uint64_t now = clock.wall_ms();
  if (!tagged.key_present()) return skipped("no provider");
  // The attempt is recorded before planning, so ending with "nothing earlier" or "busy" also uses
  // up the ten minutes. A missing key is tested first and does not.
  if (!memory.begin_attempt(now)) return skipped("recent");
  std::optional<FoldPlan> plan = memory.plan(now, local_day);
  if (!plan) return skipped("nothing earlier");
  // exchange returns the earlier value: true means another fold holds the flag. The guard is made
  // only after this test, so a refused fold never clears a flag it did not set.
  if (memory.folding().exchange(true)) return skipped("busy");

  // The inner scope ends the guard as soon as the call returns, so reading and applying the reply
  // happen with the flag already cleared.
  models::Result<json::Value> reply = [&] {
    Folding in_flight(memory.folding());
    return tagged.post("/responses", fold_body(model, *plan), stop);
  }();
  if (!reply) return std::unexpected(std::move(reply).error());
  std::vector<FoldedDay> folded = TRY(read_fold_reply(*reply));
  // The clock is read again because the call may have taken long, and the trim in apply should use
  // the present time.
  return memory.apply(*plan, folded, clock.wall_ms());
}

}  // namespace voice_memory
