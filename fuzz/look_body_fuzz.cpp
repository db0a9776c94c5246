// The bodies of the look routes and the screen-question lanes. The input is a record's name on
// the first line and its body after it (fuzz/records.hpp): every body refuses with a path that is
// in it or reads back the same when written. Past the reading:
// - a Never Show list passes exactly when every name, trimmed, holds 1 to 120 characters and no
//   control character, and it comes back trimmed in its order;
// - a question's lane is `read` exactly when its reason is "words", and "no question" exactly
//   when it holds no letter, digit or apostrophe; the scope does not depend on the letter case of
//   A to Z.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/never_show.hpp"
#include "look/read.hpp"
#include "look/router.hpp"
#include "look/veil.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace mt = models::text;
using models::json::Value;

bool good_name(std::string_view name) {
  const std::string_view t = mt::trim(name);
  if (!mt::is_valid_utf8(t)) return false;
  const size_t n = mt::char_count(t);
  if (n == 0 || n > 120) return false;
  for (size_t i = 0; i < t.size();)
    if (mt::is_control(mt::next_char(t, i))) return false;
  return true;
}

void check_list(const std::vector<std::string>& names) {
  auto list = look::never_show_list(names);
  bool good = true;
  for (const auto& n : names) good = good && good_name(n);
  fuzz::check(list.has_value() == good, "a list passes exactly when every name does");
  if (!list) {
    fuzz::check(list.error() == models::AppError::bad_request(look::kBadNeverShowName),
                "a bad name is refused with its sentence");
    return;
  }
  fuzz::check(list->size() == names.size(), "every name is kept");
  for (size_t i = 0; i < names.size(); ++i)
    fuzz::check((*list)[i] == mt::trim(names[i]), "names come back trimmed, in order");
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void check_question(std::string_view question) {
  const auto route = look::router::route(question);
  fuzz::check((route.lane == look::Lane::read) == (route.reason == "words"),
              "a question is read exactly when its words decided");
  fuzz::check(route.lane != look::Lane::private_, "the lanes of questions are read and look");
  if (mt::is_valid_utf8(question)) {
    const auto shouted = look::router::route(upper_ascii(question));
    fuzz::check(shouted == route, "the letter case of A to Z changes nothing");
  }
}

void body(std::string_view name, const Value& v) {
  if (name == "read") {
    if (auto r = fuzz::read_record<look::ReadRequest>(v)) {
      check_list(r->never_show);
      check_question(r->question);
    }
  } else if (name == "veil") {
    if (auto r = fuzz::read_record<look::VeilRequest>(v)) {
      check_list(r->never_show);
      check_question(r->question);
    }
  } else if (name == "never-show") {
    if (auto r = fuzz::read_record<look::NeverShowRequest>(v)) check_list(r->never_show);
  } else if (name == "rect") {
    (void)fuzz::read_record<look::veil::Rect>(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "question") {
    check_question(input.text);
    return 0;
  }
  auto value = models::json::parse(input.text);
  if (value) body(input.name, *value);
  return 0;
}
