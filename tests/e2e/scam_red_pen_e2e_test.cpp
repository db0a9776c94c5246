// The scam check and the red pen on the real binary: a scene page built with warning signs is
// scanned for them, its picture judged through the fake model service with reassurance dropped;
// a draft in a scene field is checked and a fix put into the field (seen in the scene log), and a
// password field is refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/desk_runtime.hpp"
#include "support/fake_model_service.hpp"
#include "support/pictures.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using testing_support::request_text;

// The page is built to give three signs: a PayPal title on a host that isn't PayPal's, a demand
// for gift cards, and a deadline. The address comes from the web area's AXURL attribute.
const char* kScamPage = R"({"permissions": {"accessibility": true, "screenCapture": true},
  "apps": [{"pid": 601, "name": "Safari", "frontmost": true,
    "windows": [{"id": 31, "title": "PayPal - Account locked", "bounds": [0, 0, 1200, 800],
      "root": {"role": "AXWindow", "title": "PayPal - Account locked", "frame": [0, 0, 1200, 800],
        "children": [
          {"role": "AXWebArea", "frame": [0, 60, 1200, 740],
           "attributes": {"AXURL": "https://paypal-secure.example/login"}, "children": [
            {"role": "AXHeading", "title": "Your PayPal account is locked"},
            {"role": "AXStaticText", "value": "Pay the release fee with gift cards."},
            {"role": "AXStaticText", "value": "Expires in 10 minutes"}]}]}}]}]})";

// The frames matter, as the apply calls below pick a field by a point on the screen. The body
// spans x 10 to 890 and y 100 to 600, the password field x 10 to 210 and y 40 to 70. The body's
// selection can be set, which the expected "selection" method relies on, and the spelling table
// supplies the guess for "Tuesdy".
const char* kDraft = R"({"permissions": {"accessibility": true, "screenCapture": true},
  "spelling": {"Tuesdy": ["Tuesday"]},
  "apps": [{"pid": 701, "name": "Mail", "frontmost": true,
    "windows": [{"id": 41, "title": "Re: lunch", "bounds": [0, 0, 900, 700],
      "root": {"role": "AXWindow", "frame": [0, 0, 900, 700], "children": [
        {"id": "body", "role": "AXTextArea", "focused": true, "selection": [0, 0],
         "value": "Dear Ann, see you Tuesdy.", "frame": [10, 100, 880, 500],
         "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]},
        {"id": "pw", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2",
         "frame": [10, 40, 200, 30], "settable": ["AXValue"]}]}}]}]})";

// The inner JSON is put in as a string, so it is encoded twice once the caller dumps the result.
// The extra pair of braces around the message and around its content makes each an array of one
// object.
nlohmann::json reply_with(const nlohmann::json& inner) {
  return {
      {"status", "completed"},
      {"output",
       {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", inner.dump()}}}}}}}};
}

// Starts on the scam page, and the test swaps in the draft later. Since call expects 200 for every
// route, a refused fix has to show in the body and not in the status. Without a reply it records a
// failure and returns null.
struct Desk : e2e::DeskRuntime {
  Desk() : DeskRuntime(kScamPage) {}

  nlohmann::json call(std::string path, std::string body) {
    std::vector<std::string> headers = {e2e::bearer(), "Content-Type: application/json"};
    auto reply = testing_support::exchange(rt->port, request_text("POST", path, headers, body));
    EXPECT_TRUE(reply);
    if (!reply) return {};
    EXPECT_EQ(reply->status, 200) << path << " " << reply->body;
    return nlohmann::json::parse(reply->body);
  }
};

TEST(ScamAndRedPenE2e, ScanJudgeCheckAndApply) {
  Desk d;
  ASSERT_NE(d.rt->port, 0);
  auto scan = d.call("/real-check/scan", "{}");
  EXPECT_EQ(scan["read"], true);
  EXPECT_EQ(scan["host"], "paypal-secure.example");
  std::vector<std::string> kinds;
  for (const auto& s : scan["signs"]) kinds.push_back(s["kind"]);
  // The order is checked as well as the kinds, because the vectors are compared whole.
  EXPECT_EQ(kinds, (std::vector<std::string>{"lookalike", "gift-card", "countdown"})) << scan;
  EXPECT_EQ(scan["level"], "many");

  // The scripted judgement disagrees with the scan: it says "none" and adds one reassuring line
  // beside one real sign.
  d.openai.script(
      "/v1/responses",
      testing_support::ScriptedAnswer::json(
          200, reply_with({{"level", "none"},
                           {"signs", {"Nothing suspicious here.", "The logo is blurred."}},
                           {"marks", nlohmann::json::array()}})
                   .dump()));
  const std::string picture = test_pictures::png_url(test_pictures::png(8, 6));
  // The scan's findings are handed back with the picture, so that the judgement can be added to
  // them.
  nlohmann::json judge = {{"image", picture},
                          {"width", 8},
                          {"height", 6},
                          {"app", scan["app"]},
                          {"title", scan["title"]},
                          {"address", scan["address"]},
                          {"signs", scan["signs"]}};
  auto judged = d.call("/real-check/judge", judge.dump());
  // The model's "none" must not lower the level found by the scan. Three scanned signs plus one
  // seen in the picture make 4, so the reassuring line was dropped.
  EXPECT_EQ(judged["level"], "many");
  ASSERT_EQ(judged["signs"].size(), 4u) << judged;
  EXPECT_EQ(judged["signs"][3]["text"], "The logo is blurred.");
  EXPECT_EQ(judged["signs"][3]["kind"], "seen");
  auto sent = d.openai.requests();
  // One request in total shows that the scan itself didn't ask the model.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("scam_warning_signs"), std::string::npos);

  d.show(kDraft);
  nlohmann::json field;
  // The new scene may not be seen at once, so the scan is repeated up to 100 times. Checking for
  // Mail keeps a field of the earlier scene from being taken. If no scan fits, field stays null
  // and the assertion below stops the test.
  for (int i = 0; i < 100 && !field.is_object(); ++i) {
    auto red = d.call("/red-pen/scan", "{}");
    if (red.contains("field") && red["front"]["app"] == "Mail") field = red["field"];
  }
  ASSERT_TRUE(field.is_object());
  EXPECT_EQ(field["text"], "Dear Ann, see you Tuesdy.");

  // The issue has an all-zero box, so its position in the picture says nothing. It must still be
  // reported as in the field, because its quote occurs in the field's text.
  d.openai.script("/v1/responses", testing_support::ScriptedAnswer::json(
                                       200, reply_with({{"issues",
                                                         {{{"kind", "typo"},
                                                           {"quote", "Tuesdy"},
                                                           {"replacement", "Tuesday"},
                                                           {"reason", "Spelling."},
                                                           {"x", 0},
                                                           {"y", 0},
                                                           {"width", 0},
                                                           {"height", 0}}}}})
                                                .dump()));
  nlohmann::json check = {{"draft", {{"image", picture}, {"width", 8}, {"height", 6}}},
                          {"app", "Mail"},
                          {"field", field["text"]}};
  auto issues = d.call("/red-pen/check", check.dump());
  ASSERT_EQ(issues["issues"].size(), 1u);
  EXPECT_EQ(issues["issues"][0]["inField"], true);
  sent = d.openai.requests();
  // The judgement and this check make two requests, so the red pen scans in the loop asked the
  // model nothing.
  ASSERT_EQ(sent.size(), 2u);
  // The details are JSON inside a string. Parsing the outer body first removes the escaping, so
  // the hints can be searched for with plain quotes.
  const std::string details =
      nlohmann::json::parse(sent[1].body)["input"][0]["content"][0]["text"].get<std::string>();
  EXPECT_NE(details.find(R"("spellingHints":[{"guesses":["Tuesday"],"word":"Tuesdy"}])"),
            std::string::npos)
      << details;

  // The point 100, 200 lies inside the body field, and pid 701 is the Mail app of the draft scene.
  auto applied = d.call("/red-pen/apply",
                        R"({"x":100,"y":200,"pid":701,"quote":"Tuesdy","replacement":"Tuesday"})");
  EXPECT_EQ(applied, nlohmann::json::parse(R"({"applied":true,"method":"selection"})"));
  // The reply alone doesn't prove the change, so the scene's log is searched for the whole
  // corrected sentence.
  EXPECT_NE(d.log().find("Dear Ann, see you Tuesday."), std::string::npos) << d.log();
  // The point 50, 50 lies inside the password field, and the quote is its actual value. The
  // refusal therefore comes from the field being secure, not from a quote that can't be found.
  auto refused = d.call("/red-pen/apply", R"({"x":50,"y":50,"quote":"hunter2","replacement":"x"})");
  EXPECT_EQ(refused, nlohmann::json::parse(R"({"applied":false,"reason":"secure"})"));
}

}  // namespace
