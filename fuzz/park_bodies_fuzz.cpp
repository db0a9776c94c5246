// The bodies of the park routes and Chrome's answer to the tab read. The input is a name on the
// first line and the text after it:
//   save     the body of POST /park/save: a body that reads reads back the same, and its capture
//            over a desk showing one app either stores a park the check keeps unchanged or is
//            refused with 400;
//   restore  the body of POST /park/restore: a body that reads reads back the same, and it is
//            refused exactly when it breaks a rule; choosing over no park is always a 400;
//   remove   the body of POST /park/remove: a body that reads reads back the same;
//   tabs     Chrome's answer: at most twenty tabs, each a web address the check keeps, or the
//            gap text.
#include <cstdint>
#include <string>
#include <string_view>

#include "models/json.hpp"
#include "models/text.hpp"
#include "park/capture.hpp"
#include "park/choose.hpp"
#include "park/chrome.hpp"
#include "park/restore.hpp"
#include "park/routes.hpp"
#include "park/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace json = models::json;

class OneAppDesk final : public park::Desk {
 public:
  bool trusted() override { return true; }
  std::vector<park::ParkedApp> snapshot() override {
    return {park::ParkedApp{"com.apple.TextEdit",
                            "TextEdit",
                            "/System/Applications/TextEdit.app",
                            {park::ParkedWindow{"Notes", "/Users/a/Notes.txt", std::nullopt,
                                                park::Frame{0, 0, 800, 600}}}}};
  }
  bool installed(const park::ParkedApp&) override { return true; }
  bool open(const park::ParkedApp&, const std::optional<std::string>&) override { return true; }
  bool open_url(std::string_view) override { return true; }
  std::vector<park::ParkedWindow> windows(const park::ParkedApp&) override { return {}; }
  bool place(const park::ParkedApp&, size_t, const park::ParkedWindow&,
             const park::Frame&) override {
    return false;
  }
  park::PathKind path_kind(std::string_view) override { return park::PathKind::File; }
  void sleep(uint64_t, std::stop_token) override {}
};

class AnsweringChrome final : public park::ChromeLink {
 public:
  explicit AnsweringChrome(json::Value answer) : answer_(std::move(answer)) {}
  bool connected() override { return true; }
  models::Result<json::Value> call(const json::Value&, std::chrono::milliseconds,
                                   std::stop_token) override {
    return answer_;
  }
  std::unique_ptr<Session> open_session(std::stop_source) override {
    return std::make_unique<Session>();
  }

 private:
  json::Value answer_;
};

void save(std::string_view body) {
  auto request = fuzz::read_text<park::SaveRequest>(body);
  if (!request) return;
  OneAppDesk desk;
  auto park = park::capture(desk, *request, {}, std::nullopt, 1);
  if (!park) {
    fuzz::check(park.error().status == 400, "a save is refused with 400");
    return;
  }
  fuzz::check(park::clean_park(*park) == *park, "a captured park passes the check unchanged");
  fuzz::check(park->pointer == park::clean_point(request->pointer),
              "the pointer is kept only within its bounds");
}

void restore(std::string_view body) {
  auto request = fuzz::read_text<park::RestoreRequest>(body);
  if (!request) return;
  const bool breaks = (request->id && !park::valid_id(*request->id)) ||
                      models::text::char_count(request->query) > 200 ||
                      request->displays.size() > 16;
  fuzz::check(request->valid() == !breaks, "a request is refused exactly when it breaks a rule");
  auto chosen = park::choose({}, request->id, request->query);
  fuzz::check(!chosen && chosen.error().status == 400, "nothing parked is a 400");
}

void remove(std::string_view body) {
  (void)fuzz::read_text<park::RemoveRequest>(body);
}

void tabs(std::string_view text) {
  auto answer = json::parse(text);
  if (!answer) return;
  AnsweringChrome chrome(*answer);
  park::TabsRead read = park::read_tabs(chrome);
  fuzz::check(read.tabs.has_value() != !read.gap.empty(), "tabs or the gap, never both");
  if (!read.tabs) return;
  fuzz::check(read.tabs->size() <= 20, "at most twenty tabs are read");
  for (const park::ParkedTab& tab : *read.tabs)
    fuzz::check(park::clean_tab(tab) == tab && park::web_url(tab.url) == tab.url,
                "every tab read is a web address the check keeps");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "save") save(input.text);
  if (input.name == "restore") restore(input.text);
  if (input.name == "remove") remove(input.text);
  if (input.name == "tabs") tabs(input.text);
  return 0;
}
