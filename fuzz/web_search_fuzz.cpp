// What a turn shows of the model service's web search, over any reply: the input is a name on
// the first line and the rest after it:
//   output  the output items of a reply (JSON): one status line per web search item, in order,
//           each one of the forms the task shows;
//   answer  an answer's text: cleaning its citations keeps a text without markers byte for byte
//           and, of valid UTF-8 (as every answer is), leaves no marker character, keeps it valid
//           and gives a text that cleaning again does not change.
#include <string>
#include <string_view>

#include "agents/web/citations.hpp"
#include "agents/web/web_tools.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

bool has_marker(std::string_view s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xEE &&
        (static_cast<unsigned char>(s[i + 1]) & 0xFC) == 0x88 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80)
      return true;
  }
  return false;
}

bool known_line(const std::string& line) {
  return line == "Searched the web." || line == "Opened a page from a web search." ||
         line == "Looked through a page from a web search." ||
         (line.starts_with("Searched the web for \u201c") && line.ends_with("\u201d.")) ||
         (line.starts_with("Opened ") && line.ends_with(" from a web search."));
}

void check_output(std::string_view text) {
  auto output = models::json::parse(text);
  if (!output) return;
  const auto lines = agents::web::search_steps(*output);
  size_t items = 0;
  if (output->is_array()) {
    for (const auto& item : *output) {
      const auto* type = models::json::member(item, "type");
      if (type && type->is_string() && *type == "web_search_call") ++items;
    }
  }
  fuzz::check(lines.size() == items, "one line per web search item");
  for (const auto& line : lines) fuzz::check(known_line(line), "each line is one of the forms");
}

void check_answer(std::string_view text) {
  const std::string cleaned = agents::web::clean_citations(text);
  if (!has_marker(text)) fuzz::check(cleaned == text, "a text without markers is unchanged");
  // An answer's text comes out of a parsed JSON reply, so it is always valid UTF-8. In broken
  // text a stray lead byte before a marker joins the bytes after it into another marker once the
  // first is taken out, which cannot happen in valid text.
  if (!models::text::is_valid_utf8(text)) return;
  fuzz::check(!has_marker(cleaned), "no marker character is left");
  fuzz::check(models::text::is_valid_utf8(cleaned), "valid text stays valid");
  fuzz::check(agents::web::clean_citations(cleaned) == cleaned, "cleaning twice changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "output") check_output(input.text);
  if (input.name == "answer") check_answer(input.text);
  return 0;
}
