// The pinned notes' outside input. The input is a name on the first line and the rest after it:
//   file     the text of margin-notes.json: the entries kept are valid, at most 100, and written
//            again they read back as the same notes;
//   when     a described moment: the local rules give a trigger that is valid for a note, or one
//            of their two refusals;
//   answer   a model reply for a described moment: what is taken makes a valid trigger, and
//            anything else is the one 503;
//   body     any request body of the /margin routes: each record that reads it, written again,
//            reads back as the same record.
#include <cstdint>
#include <string>
#include <string_view>

#include "margin/margin.hpp"
#include "margin/parse.hpp"
#include "margin/store.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

void check_file(std::string_view text) {
  auto value = models::json::parse(text, models::json::Duplicates::null_entry);
  if (!value) return;
  margin::NoteFile file = margin::read_entries(*value);
  fuzz::check(file.notes.size() <= margin::kMaxNotes, "at most 100 notes");
  for (const auto& n : file.notes) fuzz::check(n.is_valid(), "only valid notes are kept");
  auto again = models::json::parse(models::json::dump(file.to_json()));
  fuzz::check(again.has_value(), "written notes are JSON");
  margin::NoteFile reread = margin::read_entries(*again);
  fuzz::check(reread.notes == file.notes && reread.dropped == 0,
              "written notes read back the same");
}

void check_trigger(const margin::Trigger& t) {
  fuzz::check(!models::text::is_blank(t.value) && models::text::char_count(t.value) <= 160,
              "a trigger a note may hold");
}

void check_when(std::string_view text) {
  auto parsed = margin::parse::local(text);
  if (!parsed) {
    fuzz::check(parsed.error().status == 400, "a refusal is a 400");
    return;
  }
  check_trigger(parsed->trigger);
}

void check_answer(std::string_view text) {
  auto value = models::json::parse(text);
  if (!value) return;
  auto read = margin::parse::read(*value);
  if (!read) {
    fuzz::check(read.error().status == 503, "an unreadable answer is a 503");
    return;
  }
  if (*read) check_trigger((*read)->trigger);
}

void check_body(std::string_view text) {
  auto value = models::json::parse(text);
  if (!value) return;
  (void)fuzz::read_record<margin::PinRequest>(*value);
  (void)fuzz::read_record<margin::AddRequest>(*value);
  (void)fuzz::read_record<margin::RemoveRequest>(*value);
  (void)fuzz::read_record<margin::CheckRequest>(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [name, rest] = fuzz::named(data, size);
  if (name == "file") check_file(rest);
  if (name == "when") check_when(rest);
  if (name == "answer") check_answer(rest);
  if (name == "body") check_body(rest);
  return 0;
}
