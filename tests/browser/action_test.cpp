/*
 * Follows a browser request from JSON arguments to a checked action, and from there to the
 * command, caption and time limit derived from it. BrowserAction::parse is the gate: it returns
 * either an action or a sentence telling the caller what to change, and the other methods work
 * only on a parsed action. The last test covers the tool description offered to the model, whose
 * rule that unused members are sent as null relies on parse treating null as absent.
 */
#include "browser/action.hpp"

#include <gtest/gtest.h>

namespace {

using browser::action::BrowserAction;
using models::json::Sorted;
using models::json::Value;
using namespace std::chrono_literals;

Value args(std::string_view text) {
  return Value::parse(text);
}

// Turns an acceptance into the word "accepted", so that one table can hold both sides of a limit.
std::string refusal(std::string_view text) {
  auto parsed = BrowserAction::parse(args(text));
  return parsed ? std::string("accepted") : parsed.error();
}

Sorted command(std::string_view text) {
  auto parsed = BrowserAction::parse(args(text));
  // This has to be EXPECT, since ASSERT returns without a value and so works only in void
  // functions. After a failure the empty result below makes the caller's comparison fail too,
  // without touching a missing action.
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? parsed->to_command() : Sorted();
}

TEST(BrowserActions, RefusalsNameWhatToChange) {
  // Longer than the 80 characters of an unknown name that the message repeats, so the cut is
  // visible.
  const std::string long_name(100, 'z');
  // Of two unknown names the alphabetically first is reported: beta, though zeta is written
  // earlier. A member the action does not take is refused even when its value is fine, as with
  // tabId 3 for tabs. A tabId runs from 1 to 4294967295, which is 2^32 - 1. A ref is a lower-case
  // e with one to seven digits. Whole-number members refuse 2.0 as well as fractions. For upload,
  // a missing list, a wrong entry type and a wrong number of files each have their own message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "Browser arguments must be an object."},
      {R"({"action":"tabs","zeta":1,"beta":2})", "Unknown browser argument: beta."},
      {R"({"action":"tabs",")" + long_name + R"(":1})",
       "Unknown browser argument: " + long_name.substr(0, 80) + "."},
      {R"({"action":null})", "Choose a browser action."},
      {R"({"action":3})", "Choose a browser action."},
      {R"({"action":"hover"})", "Unknown browser action."},
      {R"({"action":"tabs","tabId":3})", "The tabs action does not take tabId."},
      {R"({"action":"open","url":"https://a.example","ref":"e1"})",
       "The open action does not take ref."},
      {R"({"action":"read","tabId":0})", "Give the tabId of a tab in the Ostrel group."},
      {R"({"action":"read","tabId":-1})", "Give the tabId of a tab in the Ostrel group."},
      {R"({"action":"read","tabId":1.5})", "Give the tabId of a tab in the Ostrel group."},
      {R"({"action":"read","tabId":4294967296})", "Give the tabId of a tab in the Ostrel group."},
      {R"({"action":"read"})", "Give the tabId of a tab in the Ostrel group."},
      {R"({"action":"read","tabId":4294967295})", "accepted"},
      {R"({"action":"click","tabId":1,"ref":"e0"})", "accepted"},
      {R"({"action":"click","tabId":1,"ref":"e1234567"})", "accepted"},
      {R"({"action":"click","tabId":1,"ref":"e"})",
       "Use an element ref such as e12 from the latest read."},
      {R"({"action":"click","tabId":1,"ref":"E12"})",
       "Use an element ref such as e12 from the latest read."},
      {R"({"action":"click","tabId":1,"ref":"e12345678"})",
       "Use an element ref such as e12 from the latest read."},
      {R"({"action":"click","tabId":1,"ref":"e1x"})",
       "Use an element ref such as e12 from the latest read."},
      {R"({"action":"open","url":"ftp://a.example"})", "Only http and https pages can be opened."},
      {R"({"action":"open","url":"a.example"})", "Only http and https pages can be opened."},
      {R"({"action":"open","url":"   "})", "Only http and https pages can be opened."},
      {R"({"action":"open","url":7})", "Only http and https pages can be opened."},
      {R"({"action":"open","url":"https://"})",
       "That URL is not an ordinary web address Ostrel can open."},
      {R"({"action":"open","url":"https://me@a.example/"})",
       "That URL is not an ordinary web address Ostrel can open."},
      {R"({"action":"open","url":"https://a\\b.example/"})",
       "That URL is not an ordinary web address Ostrel can open."},
      {R"({"action":"open","url":"https://a .example/"})",
       "That URL is not an ordinary web address Ostrel can open."},
      {R"({"action":"read","tabId":1,"mode":"html"})", "Read mode must be outline or text."},
      {R"({"action":"read","tabId":1,"query":5})", "A read query must be text."},
      {R"({"action":"read","tabId":1,"query":"   "})",
       "A read query needs 1 to 200 plain characters."},
      {R"({"action":"read","tabId":1,"query":")" + std::string(201, 'q') + R"("})",
       "A read query needs 1 to 200 plain characters."},
      {R"({"action":"read","tabId":1,"query":")" + std::string(200, 'q') + R"("})", "accepted"},
      {R"({"action":"type","tabId":1,"ref":"e2"})", "Say what text to type."},
      {R"({"action":"type","tabId":1,"ref":"e2","text":"a\rb"})",
       "Typed text must be at most 4000 characters without control characters."},
      {R"({"action":"type","tabId":1,"ref":"e2","text":"x","submit":"yes"})",
       "submit must be true or false."},
      {R"({"action":"scroll","tabId":1})", "Scroll direction must be up, down, top or bottom."},
      {R"({"action":"scroll","tabId":1,"direction":"left"})",
       "Scroll direction must be up, down, top or bottom."},
      {R"({"action":"wait","tabId":1,"timeoutSeconds":0})", "Wait between 1 and 120 seconds."},
      {R"({"action":"wait","tabId":1,"timeoutSeconds":121})", "Wait between 1 and 120 seconds."},
      {R"({"action":"wait","tabId":1,"timeoutSeconds":2.0})", "Wait between 1 and 120 seconds."},
      {R"({"action":"upload","tabId":1,"ref":"e3"})",
       "List the files to upload, such as [\"output/report.pdf\"]."},
      {R"({"action":"upload","tabId":1,"ref":"e3","files":[1]})",
       "Each file must be a path such as output/report.pdf."},
      {R"({"action":"upload","tabId":1,"ref":"e3","files":[]})",
       "Upload 1 to 5 files, each a path inside this helper's folder."},
      {R"({"action":"upload","tabId":1,"ref":"e3","files":["a","b","c","d","e","f"]})",
       "Upload 1 to 5 files, each a path inside this helper's folder."},
      {R"({"action":"upload","tabId":1,"ref":"e3","files":["  "]})",
       "Upload 1 to 5 files, each a path inside this helper's folder."},
  };
  // The whole sentence is compared, so rewording a message in the parser means changing this table
  // too.
  for (const auto& [text, expected] : cases) EXPECT_EQ(refusal(text), expected) << text;
}

TEST(BrowserActions, UrlLimitsAndCase) {
  const std::string base = "https://a.example/";
  // The base has 18 characters, so 2030 more reach exactly 2048, the longest URL accepted.
  const std::string exact = base + std::string(2048 - base.size(), 'p');
  EXPECT_EQ(refusal(R"({"action":"open","url":")" + exact + R"("})"), "accepted");
  // One more p makes 2049 characters, which gets the general URL refusal and not a message about
  // length.
  EXPECT_EQ(refusal(R"({"action":"open","url":")" + exact + R"(p"})"),
            "That URL is not an ordinary web address Ostrel can open.");
  // Surrounding spaces are removed and the scheme is recognised in any case, but the URL itself is
  // passed on as written, without lowering the host.
  EXPECT_EQ(command(R"({"action":"open","url":"  HTTPS://A.Example:8443/x  "})"),
            (Sorted{{"action", "open"}, {"url", "HTTPS://A.Example:8443/x"}}));
}

TEST(BrowserActions, NullMembersCountAsAbsent) {
  // Members such as url and query do not belong to click and would be refused with a real value.
  // As null they must pass, because the tool description requires the caller to send every member.
  const std::string all_null =
      R"({"action":"click","tabId":4,"url":null,"ref":"e9","text":null,"submit":null,"mode":null,)"
      R"("query":null,"direction":null,"timeoutSeconds":null,"files":null})";
  // Compares the complete parse results, so a null that left a trace in the action would show up.
  EXPECT_EQ(BrowserAction::parse(args(all_null)),
            BrowserAction::parse(args(R"({"action":"click","tabId":4,"ref":"e9"})")));
}

TEST(BrowserActions, CommandsCarryExactlyTheirMembers) {
  // Defaults are written out in the command: outline for mode, false for submit and 10 for
  // timeoutSeconds. Spaces around a query are trimmed, yet typed text keeps its spaces, line feed
  // and tab, since they are part of what gets typed. The upload command carries no files.
  const std::vector<std::pair<std::string, Sorted>> cases = {
      {R"({"action":"open","url":"http://a.example","tabId":2})",
       Sorted{{"action", "open"}, {"url", "http://a.example"}, {"tabId", 2}}},
      {R"({"action":"tabs"})", Sorted{{"action", "tabs"}}},
      {R"({"action":"read","tabId":3})",
       Sorted{{"action", "read"}, {"tabId", 3}, {"mode", "outline"}}},
      {R"({"action":"read","tabId":3,"mode":"text","query":" Price "})",
       Sorted{{"action", "read"}, {"tabId", 3}, {"mode", "text"}, {"query", "Price"}}},
      {R"({"action":"type","tabId":1,"ref":"e2","text":" hi\n\t"})", Sorted{{"action", "type"},
                                                                            {"tabId", 1},
                                                                            {"ref", "e2"},
                                                                            {"text", " hi\n\t"},
                                                                            {"submit", false}}},
      {R"({"action":"scroll","tabId":1,"direction":"bottom"})",
       Sorted{{"action", "scroll"}, {"tabId", 1}, {"direction", "bottom"}}},
      {R"({"action":"wait","tabId":1})",
       Sorted{{"action", "wait"}, {"tabId", 1}, {"timeoutSeconds", 10}}},
      {R"({"action":"close","tabId":8})", Sorted{{"action", "close"}, {"tabId", 8}}},
      {R"({"action":"upload","tabId":1,"ref":"e3","files":[" output/a.pdf "]})",
       Sorted{{"action", "upload"}, {"tabId", 1}, {"ref", "e3"}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(command(text), expected) << text;
  // Parsed again because command returns only the JSON form, and the file paths have to be read
  // from the action itself. They arrive there trimmed.
  auto upload = BrowserAction::parse(
      args(R"({"action":"upload","tabId":1,"ref":"e3","files":[" output/a.pdf "]})"));
  EXPECT_EQ(upload->files, std::vector<std::string>{"output/a.pdf"});
  // 4000 characters is the most that typed text may have, so this is the accepted side of that
  // limit.
  auto typed = BrowserAction::parse(
      args(R"({"action":"type","tabId":1,"ref":"e2","text":")" + std::string(4000, 'x') + R"("})"));
  EXPECT_TRUE(typed);
}

TEST(BrowserActions, CaptionsAndTimeLimits) {
  struct Case {
    std::string text;
    std::string caption;
    // The cases give whole seconds, which convert to milliseconds without loss.
    std::chrono::milliseconds limit;
  };
  // Captions give away little: the host and port of a URL but not its path or query, and neither
  // the search words nor the typed text nor the file names. Opening with a tabId reads "going to",
  // without one "opening". The limit for wait grows with the request, 30 seconds plus 10 making
  // 40, so that the page wait can run out before the limit does.
  const std::vector<Case> cases = {
      {R"({"action":"open","url":"https://shop.example:8443/cart?x#y"})",
       "Chrome: opening shop.example:8443 in the Ostrel tab group.", 60s},
      {R"({"action":"open","url":"https://shop.example/a","tabId":3})",
       "Chrome: going to shop.example.", 60s},
      {R"({"action":"tabs"})", "Chrome: checking the Ostrel tab group.", 15s},
      {R"({"action":"read","tabId":1,"query":"secret words"})", "Chrome: reading the page.", 15s},
      {R"({"action":"click","tabId":1,"ref":"e1"})", "Chrome: clicking on the page.", 35s},
      {R"({"action":"type","tabId":1,"ref":"e1","text":"my text"})", "Chrome: typing on the page.",
       35s},
      {R"({"action":"scroll","tabId":1,"direction":"up"})", "Chrome: scrolling the page.", 15s},
      {R"({"action":"wait","tabId":1,"timeoutSeconds":30})",
       "Chrome: waiting for the page to load.", 40s},
      {R"({"action":"close","tabId":1})", "Chrome: closing a tab.", 15s},
      {R"({"action":"upload","tabId":1,"ref":"e1","files":["a.pdf"]})", "Chrome: uploading 1 file.",
       60s},
      {R"({"action":"upload","tabId":1,"ref":"e1","files":["a.pdf","b.pdf"]})",
       "Chrome: uploading 2 files.", 60s},
  };
  for (const auto& c : cases) {
    auto action = BrowserAction::parse(args(c.text));
    // Ends the test on a refusal, because the lines below dereference the action.
    ASSERT_TRUE(action) << c.text;
    EXPECT_EQ(action->describe(), c.caption) << c.text;
    EXPECT_EQ(action->time_limit(), c.limit) << c.text;
  }
}

// Strict mode leaves no optional members, so a member is made optional by letting it be null. Only
// the action must have a real value.
TEST(BrowserTool, EveryMemberRequiredAndAllButTheActionNullable) {
  const Sorted tool = browser::action::tool();
  EXPECT_EQ(tool["type"], "function");
  EXPECT_EQ(tool["name"], "browser");
  EXPECT_EQ(tool["strict"], true);
  // A reference into tool, valid only while that object lives.
  const Sorted& parameters = tool["parameters"];
  EXPECT_EQ(parameters["additionalProperties"], false);
  // Arrays compare element by element, so the order of the names counts as well.
  EXPECT_EQ(parameters["required"],
            Sorted::array({"action", "tabId", "url", "ref", "text", "submit", "mode", "query",
                           "direction", "timeoutSeconds", "files"}));
  // Matches the 11 required names above; a property added without being required, or the reverse,
  // fails one of the two checks.
  EXPECT_EQ(parameters["properties"].size(), 11u);
  for (const auto& [name, schema] : parameters["properties"].items()) {
    if (name == "action") {
      EXPECT_EQ(schema["type"], "string");
      continue;
    }
    EXPECT_TRUE(schema["type"].is_array()) << name;
    // The type is a list such as a real type followed by "null", and null is expected in last
    // place.
    EXPECT_EQ(schema["type"].back(), "null") << name;
  }
  // A value has to satisfy both type and enum, so allowing null in the type alone would still rule
  // it out. The enum must list it too.
  EXPECT_TRUE(parameters["properties"]["mode"]["enum"].back().is_null());
  EXPECT_TRUE(parameters["properties"]["direction"]["enum"].back().is_null());
  const std::string description = tool["description"];
  // Ties the description to the line format it explains for page elements, quotes and backticks
  // included.
  EXPECT_NE(description.find("`ref role \"name\"`"), std::string::npos);
  // Fixes the closing words, so text added to the end of the description fails here.
  EXPECT_TRUE(description.ends_with("never repeat blindly."));
}

}  // namespace
