// The bodies of the clip scan, ink, postcard and lesson-check routes, the model's ink and phrase
// answers, and the private spans of a recognised line. The input is a record's name on the first
// line and its text after it (fuzz/records.hpp): every body refuses with a path that is in it or
// reads back the same when written. Past the reading:
// - a line's private spans are sorted, inside the text, on character boundaries, and no number
//   overlaps an address; every address holds its "@";
// - an ink answer that reads keeps its limits: a table has rows and no text, a text has no rows,
//   and no control character but the tab and the line feed survives;
// - a phrase answer that reads has one line per step, each at most 200 characters and free of
//   control characters, and never empty;
// - a postcard target passes its check only within its limits, and a clipped label holds no
//   control character and no two spaces in a row;
// - a lesson check passes exactly when each text holds at most 160 characters and no control.
#include <algorithm>
#include <string>
#include <string_view>

#include "chalk/scan.hpp"
#include "ink/read.hpp"
#include "ink/window_at.hpp"
#include "models/text.hpp"
#include "postcard/phrase.hpp"
#include "postcard/resolve.hpp"
#include "postcard/target.hpp"
#include "property.hpp"
#include "records.hpp"
#include "your_turn/probe.hpp"

namespace {

namespace mt = models::text;
using models::json::Value;

bool plain(std::string_view text, size_t max, bool tabs_and_lines = false) {
  if (!mt::is_valid_utf8(text) || mt::char_count(text) > max) return false;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = mt::next_char(text, i);
    if (mt::is_control(c) && !(tabs_and_lines && (c == U'\t' || c == U'\n'))) return false;
  }
  return true;
}

void check_spans(std::string_view text) {
  const auto spans = chalk::private_spans(text);
  for (size_t i = 0; i < spans.size(); ++i) {
    const chalk::Span& s = spans[i];
    fuzz::check(s.start < s.end && s.end <= text.size(), "a span lies inside its line");
    fuzz::check(s.kind == chalk::Private::email || s.kind == chalk::Private::number,
                "a line gives addresses and numbers only");
    if (i) fuzz::check(spans[i - 1].start <= s.start, "spans are sorted by start");
    if (s.kind == chalk::Private::email)
      fuzz::check(text.substr(s.start, s.end - s.start).find('@') != std::string_view::npos,
                  "an address holds its @");
    for (const chalk::Span& o : spans)
      if (s.kind == chalk::Private::number && o.kind == chalk::Private::email)
        fuzz::check(!(s.start < o.end && o.start < s.end), "no number overlaps an address");
  }
}

void check_ink_answer(const Value& v) {
  for (ink::Want want : {ink::Want::text, ink::Want::automatic}) {
    auto read = ink::parse(v, want);
    if (!read) {
      fuzz::check(read.error().message == ink::kUnreadable, "a failed reading has its sentence");
      continue;
    }
    if (read->kind == ink::Kind::table) {
      fuzz::check(want == ink::Want::automatic, "only an automatic reading is a table");
      fuzz::check(read->text.empty() && !read->rows.empty(), "a table has rows and no text");
    } else {
      fuzz::check(read->rows.empty(), "a text has no rows");
    }
    fuzz::check(plain(read->text, ink::kMaxTextChars, true), "the text keeps its limits");
    fuzz::check(read->rows.size() <= ink::kMaxRows, "at most 500 rows");
    for (const auto& row : read->rows) {
      fuzz::check(row.size() <= ink::kMaxCells, "at most 40 cells");
      for (const auto& cell : row)
        fuzz::check(plain(cell, ink::kMaxCellChars, true), "a cell keeps its limits");
    }
  }
}

void check_phrase_answer(const Value& v) {
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}}) {
    postcard::phrase::PhraseRequest request;
    for (size_t i = 0; i < n; ++i) request.steps.push_back({"step " + std::to_string(i), "", ""});
    auto lines = postcard::phrase::phrase_result(request, v);
    if (!lines) continue;
    fuzz::check(lines->size() == n, "one line per step");
    for (const std::string& line : *lines)
      fuzz::check(!line.empty() && plain(line, postcard::phrase::kMaxSayChars),
                  "a tidied line keeps its limits");
  }
}

void check_target(const postcard::Target& t) {
  const bool valid = postcard::validate_target(t).has_value();
  if (valid) {
    fuzz::check(postcard::valid_role(t.role, false), "a valid target has a role");
    fuzz::check(plain(t.label, postcard::kMaxLabelChars), "a valid label keeps its limits");
    fuzz::check(t.path.size() <= postcard::kMaxPathParts, "a valid path has at most four parts");
  }
  const std::string clipped = postcard::clip(t.label, postcard::kMaxLabelChars);
  fuzz::check(plain(clipped, postcard::kMaxLabelChars), "a clipped label keeps its limits");
  fuzz::check(clipped.find("  ") == std::string::npos && !clipped.starts_with(' '),
              "a clipped label has single spaces");
}

void body(std::string_view name, const Value& v) {
  if (name == "clip") {
    (void)fuzz::read_record<chalk::ScanRequest>(v);
  } else if (name == "window-at") {
    (void)fuzz::read_record<ink::WindowAtRequest>(v);
  } else if (name == "ink") {
    if (auto r = fuzz::read_record<ink::ReadRequest>(v)) {
      auto image = ink::image(r->image);
      fuzz::check(!image || *image == r->image, "a checked picture passes unchanged");
    }
  } else if (name == "ink-answer") {
    check_ink_answer(v);
  } else if (name == "identify") {
    (void)fuzz::read_record<postcard::IdentifyRequest>(v);
  } else if (name == "resolve") {
    if (auto r = fuzz::read_record<postcard::ResolveRequest>(v)) check_target(r->target);
  } else if (name == "phrase") {
    if (auto r = fuzz::read_record<postcard::phrase::PhraseRequest>(v)) (void)r->validate();
  } else if (name == "phrase-answer") {
    check_phrase_answer(v);
  } else if (name == "probe") {
    if (auto r = fuzz::read_record<your_turn::ProbeRequest>(v)) {
      const bool good = plain(r->target, 160) && plain(r->title, 160) && plain(r->toggle, 160);
      fuzz::check(your_turn::validate(*r).has_value() == good,
                  "a lesson check passes exactly within its limits");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "spans") {
    check_spans(input.text);
    return 0;
  }
  auto value = models::json::parse(input.text);
  if (value) body(input.name, *value);
  return 0;
}
