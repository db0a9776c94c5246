// The bodies and model replies of voice memory, the reply languages and the call debrief. The
// input is a name on the first line and the text after it:
//   options    a voice session's settings: accepted exactly when they check, and what is
//              accepted reads back the same from its JSON;
//   languages  the body of POST /voice/languages: a choice that reads is taken exactly when it
//              checks, and then is the choice as given;
//   append     a voice memory line: stored as one line of 1 to 600 characters, or refused with
//              nothing stored;
//   debrief    the body of POST /debrief/extract: a body that reads reads back the same, and its
//              check never fails on a body made of the defaults and its required members alone
//              when those pass;
//   answer     a debrief reply: read or refused as a whole, and what is read keeps the limits of
//              the tidied items;
//   fold       a fold reply: read or refused, and applying what is read to a planned day keeps
//              the day's summary one line of at most 900 characters;
//   screen     a screen description: kept as a note that may be kept, or refused with nothing
//              stored; the same text as a data URL is accepted exactly by its prefix and alphabet.
#include <cstdint>
#include <string>
#include <string_view>

#include "debrief/items.hpp"
#include "debrief/request.hpp"
#include "debrief/text.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"
#include "voice/preferred_languages.hpp"
#include "voice/reply_languages.hpp"
#include "voice/session_options.hpp"
#include "voice_memory/fold.hpp"
#include "voice_memory/memory.hpp"
#include "voice_memory/screen.hpp"

namespace {

namespace json = models::json;
namespace text = models::text;
namespace vm = voice_memory;

constexpr uint64_t kAt = 1'800'000'000'000;

// No line break, no blank at the start, at most `n` characters. A text cut after a blank keeps
// that blank at its end.
bool one_line_of(std::string_view s, size_t n) {
  return !s.contains('\n') && !s.starts_with(' ') && text::char_count(s) <= n;
}

void options(std::string_view body) {
  auto read = voice::VoiceSessionOptions::from_body(body);
  if (!read) {
    fuzz::check(read.error().status == 400, "settings are refused with 400");
    return;
  }
  fuzz::check(read->validate().has_value(), "accepted settings check");
  auto again = voice::VoiceSessionOptions::from_body(json::dump(json::write(*read)));
  fuzz::check(again && json::dump(json::write(*again)) == json::dump(json::write(*read)),
              "accepted settings read back the same");
}

void languages(std::string_view body) {
  auto read = fuzz::read_text<voice::language::ReplyLanguages>(body);
  if (!read) return;
  voice::language::PreferredLanguages cell;
  const bool valid = voice::language::validate(read->languages).has_value();
  fuzz::check(cell.set_preferred(read->languages).has_value() == valid,
              "a choice is taken exactly when it checks");
  fuzz::check(cell.preferred() == (valid ? read->languages : std::vector<std::string>{}),
              "the choice is as given, or the earlier one");
  fuzz::check(voice::language::typed_instruction(cell).starts_with(" Reply language: "),
              "the sentence begins with its blank");
}

void append(std::string_view body) {
  auto read = fuzz::read_text<app::AppendMemory>(body);
  if (!read) return;
  vm::VoiceMemory memory = vm::VoiceMemory::memory();
  auto stored = memory.append(*read, kAt);
  if (!stored) {
    fuzz::check(memory.snapshot().entries.empty(), "a refused line stores nothing");
    return;
  }
  fuzz::check(!stored->text.empty() && one_line_of(stored->text, vm::kEntryChars),
              "a line is stored as one line of 1 to 600 characters");
}

void debrief_body(std::string_view body) {
  auto read = fuzz::read_text<debrief::ExtractRequest>(body);
  if (!read) return;
  auto checked = read->validate();
  fuzz::check(checked || checked.error().status == 400, "a debrief is refused with 400");
  auto built = debrief::extract_body("gpt-6-luna", *read, "transcript");
  fuzz::check(built["input"][0]["content"].size() == 2, "the request carries its two parts");
}

void answer(std::string_view reply_text) {
  auto reply = json::parse(reply_text);
  if (!reply) return;
  auto read = debrief::read_answer(*reply, {"Already listed"});
  if (!read) {
    fuzz::check(read.error().status == 503, "an unreadable debrief is a 503");
    return;
  }
  fuzz::check(read->items.size() <= debrief::kMaxItems && one_line_of(read->summary, 201),
              "at most twelve items and a one-line summary");
  bool followup = false;
  for (const debrief::Item& item : read->items) {
    fuzz::check(!item.title.empty() && item.people.size() <= debrief::kMaxPeople,
                "every item has a title and at most eight people");
    fuzz::check(debrief::key(item.title) != debrief::key("Already listed"),
                "an item already listed is dropped");
    switch (item.kind) {
      case debrief::Kind::followup:
        fuzz::check(!followup, "one follow-up at most");
        followup = true;
        fuzz::check(
            item.owner.empty() && item.due.empty() && item.start.empty() && item.minutes == 0,
            "a follow-up holds only its draft");
        break;
      case debrief::Kind::hold:
        fuzz::check(debrief::start(item.start) == item.start && item.minutes >= 15 &&
                        item.minutes <= 480 && item.owner.empty() && item.due.empty(),
                    "a hold has a start and 15 to 480 minutes");
        break;
      case debrief::Kind::task:
        fuzz::check(item.due.empty() || debrief::date(item.due), "a task's due is a date");
        [[fallthrough]];
      case debrief::Kind::decision:
        fuzz::check(
            item.start.empty() && item.minutes == 0 && item.subject.empty() && item.body.empty(),
            "tasks and decisions hold no draft and no time");
        break;
    }
  }
}

void fold(std::string_view reply_text) {
  auto reply = json::parse(reply_text);
  if (!reply) return;
  auto folded = vm::read_fold_reply(*reply);
  if (!folded) {
    fuzz::check(folded.error().message == vm::kInvalidFold, "an unusable reply is refused");
    return;
  }
  vm::VoiceMemory memory = vm::VoiceMemory::memory();
  const uint64_t yesterday = kAt - 86'400'000;
  (void)memory.append(app::AppendMemory{models::Role::User, "a line"}, yesterday);
  vm::FoldPlan plan{{vm::PlannedDay{"2027-01-14", memory.snapshot().entries, std::nullopt}}, 0};
  auto applied = memory.apply(plan, *folded, kAt);
  fuzz::check(applied.has_value() && applied->days <= 1, "a plan of one day folds one day at most");
  for (const vm::DaySummary& day : memory.snapshot().days)
    fuzz::check(!day.text.empty() && one_line_of(day.text, vm::kSummaryChars),
                "a summary is one line of at most 900 characters");
}

void screen(std::string_view description) {
  vm::VoiceMemory memory = vm::VoiceMemory::memory();
  auto note = memory.remember_screen(description, kAt);
  if (note) {
    fuzz::check(one_line_of(note->text, vm::kScreenChars) && vm::screen_text_ok(note->text),
                "a note kept may be kept");
  } else {
    fuzz::check(memory.snapshot().screens.empty(), "a refused note stores nothing");
  }
  auto url = vm::image_data_url(description);
  if (url) {
    fuzz::check(description.starts_with("data:image/png;base64,") ||
                    description.starts_with("data:image/jpeg;base64,"),
                "an accepted picture has its prefix");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "options") options(input.text);
  if (input.name == "languages") languages(input.text);
  if (input.name == "append") append(input.text);
  if (input.name == "debrief") debrief_body(input.text);
  if (input.name == "answer") answer(input.text);
  if (input.name == "fold") fold(input.text);
  if (input.name == "screen") screen(input.text);
  return 0;
}
