// What the model clean-up and voice edit answer, and the checks of that answer against what was
// sent. The input is a name on the first line and the rest after it:
//   answer       a whole Responses answer: it gives a text exactly when it is completed, holds
//                only message and reasoning items with one output_text part in all, and that
//                part's text reads as the answer object; the text is then trimmed and passes the
//                check every dictated text passes;
//   text         the text of that one part, read by the answer object's own reader: it is taken
//                exactly as the shared JSON reader reads the same text (an object with one string
//                `text`, or a list of one string), and a text written as that object reads back;
//   pair         a JSON list [sent, reply, markers]: the checks of a reply give one of their
//                codes, the structure check is the same both ways round and passes a text against
//                itself, putting back breaks and semicolons leaves a reply that needs nothing
//                more, and the reply's word index holds the runs that tokenizing finds, with the
//                words normalizing makes of them;
//   rewrite      a voice-edit rewrite: usable exactly when it holds more than white space and
//                ASCII punctuation;
//   instruction  a spoken voice-edit instruction: taken or refused the same whatever the case of
//                its ASCII letters and the blanks around it, and taken back trimmed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/cleanup/cleanup.hpp"
#include "dictation/cleanup/dictated_text.hpp"
#include "dictation/edit/edit.hpp"
#include "dictation/pipeline/cleanup_check.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace cleanup = dictation::cleanup;
namespace mt = models::text;
using models::json::Value;

const models::AppError kInvalid = models::AppError::unavailable(cleanup::kInvalidResult);

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_text(const Value* v, std::string_view text) {
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

// The one output_text part's text of a well-shaped answer, or none.
std::optional<std::string> part_text(const Value& answer) {
  if (!answer.is_object() || !is_text(models::json::member(answer, "status"), "completed"))
    return std::nullopt;
  const Value* output = models::json::member(answer, "output");
  if (!output || !output->is_array()) return std::nullopt;
  std::vector<const Value*> parts;
  for (const Value& item : *output) {
    const Value* type = models::json::member(item, "type");
    if (is_text(type, "reasoning")) continue;
    if (!is_text(type, "message")) return std::nullopt;
    const Value* content = models::json::member(item, "content");
    if (content && content->is_array())
      for (const Value& part : *content) parts.push_back(&part);
  }
  if (parts.size() != 1 || !is_text(models::json::member(*parts[0], "type"), "output_text"))
    return std::nullopt;
  const Value* text = models::json::member(*parts[0], "text");
  if (!text || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

size_t depth(const Value& v) {
  size_t deepest = 0;
  if (v.is_structured())
    for (const Value& e : v) deepest = std::max(deepest, depth(e));
  return v.is_structured() ? deepest + 1 : 0;
}

// The text of the answer object, read with the shared JSON reader, for a text without repeated
// keys; none when it is no such object.
std::optional<std::optional<std::string>> cleaned_by_value(std::string_view text) {
  auto v = models::json::parse(text);
  if (!v) return std::nullopt;  // repeated keys or no JSON: not compared
  if (depth(*v) > cleanup::kMaxAnswerDepth) return std::optional<std::string>();
  if (v->is_object()) {
    const Value* t = models::json::member(*v, "text");
    if (t && t->is_string()) return std::optional<std::string>(t->get<std::string>());
  } else if (v->is_array() && v->size() == 1 && (*v)[0].is_string()) {
    return std::optional<std::string>((*v)[0].get<std::string>());
  }
  return std::optional<std::string>();
}

void check_text(std::string_view text) {
  auto cleaned = cleanup::read_cleaned(text);
  if (auto expected = cleaned_by_value(text)) {
    fuzz::check(
        cleaned.has_value() == expected->has_value() && (!cleaned || cleaned->text == **expected),
        "the answer object reads as the shared reader reads the same text");
  } else if (text.find('\0') != std::string_view::npos ||
             !models::json::parse(text, models::json::Duplicates::keep_last)) {
    fuzz::check(!cleaned, "a text that is no JSON gives no answer");
  }
  if (!cleaned) return;
  Value object = Value::object();
  object["text"] = cleaned->text;
  auto again = cleanup::read_cleaned(models::json::dump(object));
  fuzz::check(again && again->text == cleaned->text, "an answer written as its object reads back");
}

void check_answer(const Value& answer) {
  auto result = cleanup::parse(answer);
  models::Result<std::string> expected = std::unexpected(kInvalid);
  if (auto text = part_text(answer)) {
    if (auto cleaned = cleanup::read_cleaned(*text)) {
      std::string trimmed(mt::trim(cleaned->text));
      if (auto valid = dictation::validate_text(trimmed); !valid)
        expected = std::unexpected(valid.error());
      else
        expected = trimmed;
    }
  }
  fuzz::check(result == expected, "an answer gives its text exactly when it has the one shape");
}

size_t count(std::string_view text, char c) {
  size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

void check_pair(std::string_view sent, std::string_view reply, size_t markers) {
  namespace pipeline = dictation::pipeline;
  const uint8_t code = pipeline::check_cleanup(sent, reply, markers);
  fuzz::check(code <= 5 || code == pipeline::kCleanupPassed,
              "a reply check gives one of its codes");
  if (markers >= 1 && reply.find("[[1]]") == std::string_view::npos)
    fuzz::check(code == 0, "a reply that lost a marker fails on it first");

  const uint8_t light = cleanup::check_light_structure(sent, reply);
  fuzz::check(light == cleanup::kPassed || light == cleanup::kStructureChanged,
              "the structure check gives one of its codes");
  fuzz::check(cleanup::check_light_structure(reply, sent) == light,
              "the structure check is the same both ways round");
  fuzz::check(cleanup::check_light_structure(sent, sent) == cleanup::kPassed,
              "a text has its own structure");
  if (count(sent, '\n') != count(reply, '\n'))
    fuzz::check(light == cleanup::kStructureChanged, "a reply with other line breaks is changed");

  const std::string broken = pipeline::keep_breaks(sent, reply);
  fuzz::check(pipeline::keep_breaks(sent, broken) == broken,
              "a reply with its breaks put back needs no more");
  if (count(reply, ';') >= count(sent, ';'))
    fuzz::check(pipeline::keep_semicolons(sent, reply) == reply,
                "a reply that kept its semicolons stays as it is");

  const pipeline::WordIndex index(reply);
  const std::vector<pipeline::Tok> toks = pipeline::tokenize(reply);
  bool same = index.tok_count() == toks.size();
  bool punct = false;
  size_t w = 0;
  for (size_t i = 0; same && i < toks.size(); ++i) {
    same = index.tok(i).is_word() == toks[i].is_word() && index.tok(i).text == toks[i].text;
    if (!toks[i].is_word()) {
      punct = punct || toks[i].text.find_first_of(",.:;!?") != std::string::npos;
    } else if (same) {
      same = index.word(w++) == pipeline::normalize_word(toks[i].text);
    }
  }
  fuzz::check(same && index.size() == w && index.has_punct() == punct,
              "a reply's word index holds its runs and their words");
}

bool ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

void check_rewrite(std::string_view rewrite) {
  bool usable = false;
  for (size_t i = 0; i < rewrite.size();) {
    char32_t c = mt::next_char(rewrite, i);
    usable = usable || (!mt::is_white_space(c) && !ascii_punctuation(c));
  }
  auto checked = dictation::edit::usable_rewrite(rewrite);
  fuzz::check(checked.has_value() == usable,
              "a rewrite is usable exactly when it holds more than blanks and punctuation");
  if (!checked)
    fuzz::check(checked.error() == models::AppError::unavailable(dictation::edit::kNoUsableText),
                "an unusable rewrite is refused with its sentence");
}

void check_instruction(std::string_view instruction) {
  namespace edit = dictation::edit;
  auto taken = edit::validate_instruction(instruction);
  if (taken) {
    fuzz::check(*taken == mt::trim(instruction), "an instruction is taken back trimmed");
  } else {
    fuzz::check(taken.error() == models::AppError::bad_request(edit::kSayWhatToChange) ||
                    taken.error() == models::AppError::bad_request(edit::kNotAChange),
                "an instruction is refused with one of its two sentences");
  }
  const std::string shouted = " " + upper_ascii(instruction) + "\n";
  auto again = edit::validate_instruction(shouted);
  fuzz::check(again.has_value() == taken.has_value() && (!again || *again == mt::trim(shouted)) &&
                  (again || again.error() == taken.error()),
              "the case of ASCII letters and the blanks around do not change an instruction");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  // Every text here came out of a JSON answer or a transcript, so it is UTF-8.
  if (!mt::is_valid_utf8(input.text)) return 0;
  if (input.name == "text") {
    check_text(input.text);
  } else if (input.name == "rewrite") {
    check_rewrite(input.text);
  } else if (input.name == "instruction") {
    check_instruction(input.text);
  } else if (input.name == "answer") {
    if (auto v = models::json::parse(input.text)) check_answer(*v);
  } else if (input.name == "pair") {
    auto v = models::json::parse(input.text);
    if (!v || !v->is_array() || v->size() != 3 || !(*v)[0].is_string() || !(*v)[1].is_string() ||
        !(*v)[2].is_number_unsigned())
      return 0;
    check_pair((*v)[0].get<std::string>(), (*v)[1].get<std::string>(),
               std::min<size_t>((*v)[2].get<uint64_t>(), 20));
  }
  return 0;
}
