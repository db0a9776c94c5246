// What a helper-setup model call reads out of the model's reply. The input is a reply text, and
// also, when it reads as JSON, a whole Responses reply:
//   - the pieces that the fence and the first object give are pieces of the text: the fence's is
//     the text itself when it holds no fence, and the object runs from an opening to a closing
//     brace of the text;
//   - a record read from the text reads back equal from its own JSON, so the three tries accept
//     nothing that the strict reader would not;
//   - the diagnostic line names the text's length and never carries the text;
//   - the reply text of a Responses reply is its output_text parts joined, so it is never longer
//     than the reply itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "helpers/reply.hpp"
#include "helpers/routing.hpp"
#include "helpers/setup_call.hpp"
#include "models/json.hpp"
#include "onboarding/records/replies.hpp"
#include "property.hpp"

namespace {

namespace json = models::json;

bool inside(std::string_view piece, std::string_view whole) {
  return piece.empty() || (piece.data() >= whole.data() &&
                           piece.data() + piece.size() <= whole.data() + whole.size());
}

json::Value decision_json(const helpers::Decision& d) {
  json::Value v = json::Value::object();
  if (d.question) v["question"] = *d.question;
  if (d.helper) v["helper"] = d.helper->to_json();
  v["welcomeMessages"] = d.welcome_messages;
  v["starterPrompts"] = d.starter_prompts;
  return v;
}

void check_pieces(std::string_view text) {
  const std::string_view fenced = helpers::unfence(text);
  fuzz::check(inside(fenced, text), "the fence's piece is a piece of the text");
  if (text.find("```") == std::string_view::npos)
    fuzz::check(fenced.data() == text.data() && fenced.size() == text.size(),
                "a text without a fence is its own piece");
  if (auto object = helpers::first_object(text)) {
    fuzz::check(inside(*object, text), "the object is a piece of the text");
    fuzz::check(object->front() == '{' && object->back() == '}', "the object is braced");
    fuzz::check(object->data() == text.data() + text.find('{'),
                "the object opens at the first brace");
  }
}

void check_records(std::string_view text) {
  if (auto d = helpers::parse_reply<helpers::Decision>(text)) {
    auto again = helpers::read_strict<helpers::Decision>(json::dump(decision_json(*d)));
    fuzz::check(again && again->question == d->question && again->helper == d->helper &&
                    again->welcome_messages == d->welcome_messages &&
                    again->starter_prompts == d->starter_prompts,
                "a decision reads back from its own JSON");
  }
  if (auto r = helpers::parse_reply<helpers::RouteDecision>(text))
    fuzz::check(r->mode == models::TaskMode::Auto || r->mode == models::TaskMode::Agent ||
                    r->mode == models::TaskMode::Chat || r->mode == models::TaskMode::Deep,
                "a routing decision has a known mode");
  if (auto line = helpers::parse_reply<onboarding::NextLine>(text)) {
    auto again =
        helpers::read_strict<onboarding::NextLine>(json::dump(json::Value{{"text", line->text}}));
    fuzz::check(again && again->text == line->text, "a next line reads back");
  }
  (void)helpers::parse_reply<onboarding::StarterPlan>(text);
}

void check_line(std::string_view text) {
  const std::string line = helpers::unreadable_line(0, text);
  fuzz::check(line.starts_with("Ostrel runtime: helper setup reply was not usable JSON (attempt 1 "
                               "of 2; ") &&
                  line.ends_with(").\n"),
              "the diagnostic line has its form");
  fuzz::check(line.find(std::to_string(models::text::char_count(text)) + " characters") !=
                  std::string::npos,
              "the diagnostic line counts the characters");
  // Fixed words and three numbers: nothing of the text itself fits in it.
  fuzz::check(line.size() <= 140, "the diagnostic line never carries the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_pieces(text);
  check_records(text);
  check_line(text);
  if (auto reply = json::parse(text)) {
    const std::string joined = helpers::reply_text(*reply);
    fuzz::check(joined.size() <= text.size(), "the reply text is no longer than the reply");
    check_pieces(joined);
    check_records(joined);
  }
  return 0;
}
