// The JSON forms of the capture request, the ticket and the insert request.

#include <gtest/gtest.h>

#include "dictation/target/insert_request.hpp"
#include "dictation/target/ticket.hpp"

namespace {

using namespace dictation::target;
namespace json = models::json;

TEST(CaptureRequest, ThePurposeIsDictateUnlessItSaysEdit) {
  EXPECT_EQ(CaptureRequest::from_json(json::Value::parse("{}"), "")->purpose, Purpose::dictate);
  EXPECT_EQ(CaptureRequest::from_json(json::Value::parse(R"({"purpose":"edit"})"), "")->purpose,
            Purpose::edit);
  // A purpose that is present but unknown fails the read; the fallback to dictate covers only an
  // absent one.
  EXPECT_FALSE(CaptureRequest::from_json(json::Value::parse(R"({"purpose":"type"})"), ""));
  // An unknown member is refused as well, so a misspelt key can't pass silently as a dictate
  // request.
  EXPECT_FALSE(CaptureRequest::from_json(json::Value::parse(R"({"mode":"edit"})"), ""));
}

TEST(InsertRequest, ReadsItsFourMembersAsAnObjectOrAnArray) {
  struct Case {
    const char* body;
    // nullopt marks a body that must be refused.
    std::optional<InsertRequest> read;
  };
  const InsertRequest full{"t-1", "Hello.", "h-1", 42};
  // The array form goes by position: id, text, history id, finish time. In both forms the last two
  // may be left out, but the text may not, and a finishMs of -1 is refused.
  for (const Case& c : {
           Case{R"({"targetId":"t-1","text":"Hello.","historyId":"h-1","finishMs":42})", full},
           Case{R"({"targetId":"t-1","text":"Hello."})", InsertRequest{"t-1", "Hello.", {}, {}}},
           Case{R"(["t-1","Hello.","h-1",42])", full},
           Case{R"(["t-1","Hello."])", InsertRequest{"t-1", "Hello.", {}, {}}},
           Case{R"({"targetId":"t-1"})", std::nullopt},
           Case{R"(["t-1"])", std::nullopt},
           Case{R"({"targetId":"t-1","text":"Hello.","finishMs":-1})", std::nullopt},
           Case{R"({"targetId":"t-1","text":"Hello.","extra":1})", std::nullopt},
       }) {
    auto read = InsertRequest::from_json(json::Value::parse(c.body), "");
    EXPECT_EQ(read.has_value(), c.read.has_value()) << c.body;
    // EXPECT_EQ doesn't end the test, so a mismatch reported above still gets here; both sides
    // must hold a value before they are dereferenced.
    if (read && c.read) {
      EXPECT_EQ(*read, *c.read) << c.body;
    }
  }
  auto unknown = InsertRequest::from_json(
      json::Value::parse(R"({"targetId":"t-1","text":"Hello.","extra":1})"), "");
  // The reason must list the accepted members in this order, so adding or renaming one changes
  // this text.
  EXPECT_NE(unknown.error().reason.find("`targetId`, `text`, `historyId`, `finishMs`"),
            std::string::npos)
      << unknown.error().reason;
}

TEST(TargetTicket, IsWrittenSortedAndLeavesOutAnUnknownApp) {
  TargetTicket ticket{"0b0e4f1c-3c36-4a3e-9d7b-2f0a5d1c7e42",
                      1'500'000,
                      dictation::apps::Category::terminal,
                      std::nullopt,
                      Tier::paste,
                      false};
  // The whole string is compared, so key order counts: category comes first although the id is set
  // first. The empty app gets no key at all, not a null, while a false hasSelection is still
  // written.
  EXPECT_EQ(json::write<json::Sorted>(ticket).dump(),
            R"({"category":"terminal","expiresInMs":1500000,"hasSelection":false,)"
            R"("targetId":"0b0e4f1c-3c36-4a3e-9d7b-2f0a5d1c7e42","tier":"paste"})");
}

}  // namespace
