// The red pen's parsers of outside input: the bodies of its three routes and the model's list of
// issues, and the quote finder over a field's text. The input is a name on the first line and the
// text after it (fuzz/records.hpp). Properties:
// - every body refuses with a place in it or reads back the same when written;
// - a list of issues that reads holds at most four, each with a reason of 1 to 141 characters, a
//   quote of at most 200 and a replacement of at most 400, an empty quote only for an attachment,
//   and a box inside the picture;
// - a quote found in a text names a range inside the text, and replacing it by itself gives the
//   text back.
#include <string>
#include <string_view>

#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"
#include "red_pen/red_pen.hpp"

namespace {

namespace mt = models::text;
using namespace red_pen;

void check_answer(std::string_view text) {
  CheckRequest request;
  request.draft = {"", 300, 200};
  request.field = "Dear Ann, see you Tuesday at the meeting room.";
  auto value = models::json::parse(text);
  if (!value) return;
  auto issues = check_result(request, *value);
  if (!issues) {
    fuzz::check(issues.error().message == kUnusable, "an unusable answer says so");
    return;
  }
  fuzz::check(issues->size() <= 4, "at most four issues");
  for (const Issue& i : *issues) {
    const size_t reason = mt::char_count(i.reason);
    fuzz::check(reason >= 1 && reason <= 141, "a reason of 1 to 141 characters");
    fuzz::check(mt::char_count(i.quote) <= 200, "a quote of at most 200 characters");
    fuzz::check(mt::char_count(i.replacement) <= 400, "a replacement of at most 400 characters");
    fuzz::check(!i.quote.empty() || i.kind == IssueKind::attachment,
                "an empty quote only for an attachment");
    if (i.box)
      fuzz::check(i.box->x >= 0 && i.box->y >= 0 && i.box->x + i.box->width <= 300 + 1e-9 &&
                      i.box->y + i.box->height <= 200 + 1e-9,
                  "a box lies inside the picture");
  }
}

void check_locate(std::string_view input) {
  size_t split = input.find('\0');
  if (split == std::string_view::npos) return;
  std::string_view text = input.substr(0, split), quote = input.substr(split + 1);
  if (!mt::is_valid_utf8(text) || !mt::is_valid_utf8(quote)) return;
  const Located at = locate(text, quote);
  if (at.kind != Located::Kind::found) return;
  const std::u16string units = mt::to_utf16(text);
  fuzz::check(at.start + at.length <= units.size() && at.length > 0, "a found range lies inside");
  const auto piece = mt::to_utf8_strict(std::u16string_view(units).substr(at.start, at.length));
  if (piece) {
    auto same = replaced(text, at.start, at.length, *piece);
    fuzz::check(same && *same == text, "replacing a range by itself gives the text back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "answer") {
    check_answer(input.text);
  } else if (input.name == "locate") {
    check_locate(input.text);
  } else if (auto value = models::json::parse(input.text)) {
    if (input.name == "scan") {
      (void)fuzz::read_record<ScanRequest>(*value);
    } else if (input.name == "check") {
      if (auto r = fuzz::read_record<CheckRequest>(*value)) (void)r->validate();
    } else if (input.name == "apply") {
      if (auto r = fuzz::read_record<ApplyRequest>(*value)) (void)r->validate();
    }
  }
  return 0;
}
