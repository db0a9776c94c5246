// The screen watches' outside input. The input is a name on the first line and the rest after it:
//   condition  a condition in the user's words: its texts keep their 160-character limit and its
//              label never fails;
//   sample     text read from a watched area: its numbers are at most 64, and its label is at
//              most 80 characters and an ellipsis;
//   answer     a model reply to a watch check: what is taken has a `seen` with no control
//              characters;
//   body       any request body of the /ping-me routes: each record that reads it, written
//              again, reads back as the same record.
#include <cstdint>
#include <string>
#include <string_view>

#include "models/json.hpp"
#include "models/text.hpp"
#include "ping_me/condition.hpp"
#include "ping_me/judge.hpp"
#include "ping_me/requests.hpp"
#include "ping_me/sample.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace text = models::text;

bool no_controls(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (text::is_control(text::next_char(s, i))) return false;
  return true;
}

void check_condition(std::string_view input) {
  auto c = ping_me::condition::parse(input);
  fuzz::check(text::char_count(c.text) <= 160, "condition texts keep their limit");
  (void)c.label();
  (void)models::json::dump(c.to_json());
}

void check_sample(std::string_view input) {
  fuzz::check(ping_me::condition::numbers(input).size() <= 64, "at most 64 numbers");
  (void)ping_me::condition::says_done(input);
  ping_me::Sample s;
  s.text = std::string(input);
  if (auto label = ping_me::value_label(s))
    fuzz::check(text::char_count(*label) <= 81, "a label of at most 80 characters and a mark");
}

void check_answer(std::string_view input) {
  auto value = models::json::parse(input);
  if (!value) return;
  auto answer = ping_me::judge::answer(*value);
  if (!answer) return;
  fuzz::check(no_controls(answer->seen), "seen holds no control characters");
}

void check_body(std::string_view input) {
  auto value = models::json::parse(input);
  if (!value) return;
  (void)fuzz::read_record<ping_me::StartRequest>(*value);
  (void)fuzz::read_record<ping_me::StopRequest>(*value);
  (void)fuzz::read_record<ping_me::ForgetRequest>(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [name, rest] = fuzz::named(data, size);
  if (name == "condition") check_condition(rest);
  if (name == "sample") check_sample(rest);
  if (name == "answer") check_answer(rest);
  if (name == "body") check_body(rest);
  return 0;
}
