// The scam check's parsers of outside input: the page address, the texts of a page, the bodies of
// its two routes and the model's judgement. The input is a name on the first line and the text
// after it (fuzz/records.hpp). Properties:
// - an address that parses has a lower-case host without trailing dots that holds a "." or begins
//   with "[", a display that begins with its scheme and the host, at most 160 characters plus the
//   ending mark, and reads again to the same host;
// - the signs of a page are at most six, one per kind, sorted by kind, never of the kind the model
//   alone gives, and each phone number found holds 10 to 15 digits;
// - the page reader's collector keeps at most 800 texts, none empty, none over 400 characters,
//   none equal to the one before it, each already tidy, and refuses more only once full;
// - a judgement that reads has at most six signs, none of them reassuring, at most two marks to
//   avoid and one exit, every mark inside the picture, and the level "none" exactly when no sign
//   is left.
#include <string>
#include <string_view>
#include <vector>

#include "models/text.hpp"
#include "property.hpp"
#include "real_check/real_check.hpp"
#include "records.hpp"

namespace {

namespace mt = models::text;
using models::json::Value;
using namespace real_check;

void check_address(std::string_view text) {
  auto a = signals::address(text);
  if (!a) return;
  fuzz::check(!a->host.empty() && a->host.back() != '.', "a host has no trailing dot");
  fuzz::check(a->host.find('.') != std::string::npos || a->host.front() == '[',
              "a host holds a dot or is an address in brackets");
  fuzz::check(mt::to_lower_ascii(a->host) == a->host, "a host is lower-cased");
  fuzz::check(a->display.starts_with("http://" + a->host) ||
                  a->display.starts_with("https://" + a->host) || mt::char_count(a->display) == 161,
              "the display begins with the scheme and the host");
  fuzz::check(mt::char_count(a->display) <= 161, "the display is clipped");
  if (mt::char_count(a->display) <= 160) {
    auto again = signals::address(a->display);
    fuzz::check(again && again->host == a->host, "the display reads to the same host");
  }
}

void check_page(std::string_view text) {
  signals::Page page;
  size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
    if (first) {
      page.address = std::string(line);
      first = false;
    } else if (!line.empty() && mt::is_valid_utf8(line)) {
      const bool pop = line.front() == '!';
      const bool head = line.front() == '#';
      page.texts.push_back({std::string(line), pop, head});
      for (const std::string& phone : signals::phone_numbers(line)) {
        size_t digits = 0;
        for (char c : phone) digits += c >= '0' && c <= '9';
        fuzz::check(digits >= 10 && digits <= 15, "a phone number holds 10 to 15 digits");
      }
    }
    if (end == text.npos) break;
    start = end + 1;
  }
  const auto signs = signals::check(page);
  fuzz::check(signs.size() <= 6, "at most six signs");
  for (size_t i = 0; i < signs.size(); ++i) {
    fuzz::check(signs[i].kind != signals::SignKind::seen, "the local check never gives seen");
    fuzz::check(i == 0 || signs[i - 1].kind < signs[i].kind, "one sign per kind, sorted");
    fuzz::check(!signs[i].text.empty(), "every sign has a sentence");
  }
}

void check_collector(std::string_view text) {
  page::Collector collector;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
    if (mt::is_valid_utf8(line)) {
      const size_t before = collector.items.size();
      const bool more = collector.push(line, !line.empty() && line.front() == '!', false);
      fuzz::check(more || collector.items.size() >= page::kMaxTexts ||
                      collector.characters >= page::kMaxChars,
                  "a push is refused only when the collector is full");
      fuzz::check(collector.items.size() <= before + 1, "one push adds at most one text");
    }
    if (end == text.npos) break;
    start = end + 1;
  }
  fuzz::check(collector.items.size() <= page::kMaxTexts, "at most 800 texts");
  for (size_t i = 0; i < collector.items.size(); ++i) {
    const std::string& t = collector.items[i].text;
    fuzz::check(!t.empty() && mt::char_count(t) <= page::kTextChars,
                "texts of 1 to 400 characters");
    fuzz::check(page::tidy(t) == t, "texts are tidy");
    fuzz::check(i == 0 || collector.items[i - 1].text != t, "no text repeats the one before it");
  }
}

void check_answer(std::string_view text) {
  JudgeRequest request;
  request.width = 200;
  request.height = 100;
  request.signs = {Sign{signals::SignKind::alarm, "It looks safe.", true},
                   Sign{signals::SignKind::crypto, "Pay in bitcoin.", false}};
  auto value = models::json::parse(text);
  if (!value) return;
  auto judged = judge_result(request, *value);
  if (!judged) {
    fuzz::check(judged.error().message == kUnusable, "an unusable answer says so");
    return;
  }
  fuzz::check(judged->signs.size() <= 6, "at most six signs");
  for (const Sign& s : judged->signs) fuzz::check(!reassures(s.text), "no sign reassures");
  fuzz::check((judged->level == Level::none) == judged->signs.empty(),
              "the level is none exactly when no sign is left");
  size_t avoid = 0, exit = 0;
  for (const Mark& m : judged->marks) {
    (m.kind == MarkKind::avoid ? avoid : exit)++;
    fuzz::check(m.x >= 0 && m.y >= 0 && m.x + m.width <= 200 + 1e-9 &&
                    m.y + m.height <= 100 + 1e-9 && m.width >= 4 && m.height >= 4,
                "a mark lies inside the picture");
  }
  fuzz::check(avoid <= 2 && exit <= 1, "at most two avoid marks and one exit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "address") {
    check_address(input.text);
  } else if (input.name == "page") {
    check_page(input.text);
  } else if (input.name == "collector") {
    check_collector(input.text);
  } else if (input.name == "answer") {
    check_answer(input.text);
  } else if (input.name == "reassures") {
    (void)reassures(input.text);
  } else if (auto value = models::json::parse(input.text)) {
    if (input.name == "scan") {
      if (auto r = fuzz::read_record<ScanRequest>(*value)) (void)r->validate();
    } else if (input.name == "judge") {
      if (auto r = fuzz::read_record<JudgeRequest>(*value)) (void)r->validate();
    } else if (input.name == "sign") {
      (void)fuzz::read_record<Sign>(*value);
    }
  }
  return 0;
}
