/*
 * Checks what is sent to the relay in place of an OpenAI request, and the tickets that stand in
 * for a realtime session. prepare_body edits a request body in place according to its path, and
 * relay_session builds a new, smaller object from a session. Both are compared as dumped text,
 * which works because Sorted writes its keys in order. voice_ticket stores a body under a fresh
 * ticket and take hands it back once; both are given the time as an argument, so expiry is tested
 * without waiting.
 */
#include "cloud/relay_request.hpp"

#include <gtest/gtest.h>

#include "cloud/hosted.hpp"

namespace {

namespace json = models::json;
using json::Sorted;

// The conversion to Sorted puts the keys in alphabetical order, so a row may write its input in
// whatever order reads best.
Sorted parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return Sorted(*v);
}

// A model that is not offered, is not a string or is missing becomes gpt-5.6-terra. In a tools
// array just web_search and function entries stay; if none is left, tools and tool_choice both go,
// even when tool_choice was "required". Input items of a type such as input_file are dropped, but
// items without a string type stay and nested content is not searched. Another path, even
// "/responses/x", or a body that is not an object passes unchanged.
TEST(RelayRequest, ResponsesRequestsAreNarrowedToWhatTheRelayOffers) {
  struct Case {
    std::string path;
    std::string body;
    std::string expected;
  } cases[] = {
      {"/responses", R"({"model":"gpt-6-sol","input":"x"})",
       R"({"input":"x","model":"gpt-6-sol"})"},
      {"/responses", R"({"model":"gpt-4o"})", R"({"model":"gpt-5.6-terra"})"},
      {"/responses", R"({"model":7})", R"({"model":"gpt-5.6-terra"})"},
      {"/responses", R"({})", R"({"model":"gpt-5.6-terra"})"},
      {"/responses",
       R"({"model":"gpt-6-luna","tools":[{"type":"computer_use"}],"tool_choice":"required"})",
       R"({"model":"gpt-6-luna"})"},
      {"/responses", R"({"model":"gpt-6-luna","tools":[],"tool_choice":"auto"})",
       R"({"model":"gpt-6-luna"})"},
      {"/responses",
       R"({"model":"gpt-6-luna","tools":[{"type":"web_search"},"x",{"type":"mcp"},{"type":"function","name":"f"}],"tool_choice":"auto"})",
       R"({"model":"gpt-6-luna","tool_choice":"auto","tools":[{"type":"web_search"},{"name":"f","type":"function"}]})"},
      {"/responses", R"({"model":"gpt-6-luna","tools":"none","tool_choice":"auto"})",
       R"({"model":"gpt-6-luna","tool_choice":"auto","tools":"none"})"},
      {"/responses",
       R"({"model":"gpt-6-luna","input":[{"type":"message","n":1},{"type":"input_file"},"text",{"role":"user"},{"type":5},{"type":"function_call_output","n":2},{"type":"message","content":[{"type":"input_file"}]}]})",
       R"({"input":[{"n":1,"type":"message"},"text",{"role":"user"},{"type":5},{"n":2,"type":"function_call_output"},{"content":[{"type":"input_file"}],"type":"message"}],"model":"gpt-6-luna"})"},
      {"/audio/transcriptions", R"({"model":"gpt-4o","tools":[]})",
       R"({"model":"gpt-4o","tools":[]})"},
      {"/responses/x", R"({"model":"gpt-4o"})", R"({"model":"gpt-4o"})"},
      {"/responses", R"(["model"])", R"(["model"])"},
  };
  for (const auto& c : cases) {
    Sorted body = parsed(c.body);
    cloud::prepare_body(c.path, body);
    EXPECT_EQ(json::dump(body), c.expected) << c.path << " " << c.body;
  }
}

// Nested snake_case settings become flat camelCase ones. noiseReduction, transcription and
// turnDetection are present even for a null session, while the others appear just when they have a
// usable value: a null tool_choice or eagerness is left out. transcription shrinks to a boolean,
// true for an object and false for the string "yes".
TEST(RelayRequest, TheRelaySessionCarriesOnlyWhatTheRelayUses) {
  struct Case {
    std::string session;
    std::string expected;
  } cases[] = {
      {"null", R"({"noiseReduction":null,"transcription":false,"turnDetection":null})"},
      {R"({"model":"gpt-realtime-2.1","instructions":"Be brief.","tool_choice":null,"max_output_tokens":4096})",
       R"({"instructions":"Be brief.","maxOutputTokens":4096,"noiseReduction":null,"transcription":false,"turnDetection":null})"},
      {R"({"audio":{"input":{"turn_detection":{"type":"semantic_vad","eagerness":"high","create_response":true,"interrupt_response":false,"extra":1},
            "transcription":{"model":"gpt-transcribe"},"noise_reduction":{"type":"near_field"}},
           "output":{"voice":"cedar","speed":1.25}},
           "tools":[{"type":"function","name":"list_helpers"}],"tool_choice":"auto","output_modalities":["audio"]})",
       R"({"noiseReduction":"near_field","outputModalities":["audio"],"speed":1.25,"toolChoice":"auto","tools":[{"name":"list_helpers","type":"function"}],"transcription":true,"turnDetection":{"createResponse":true,"eagerness":"high","interruptResponse":false,"type":"semantic_vad"},"voice":"cedar"})"},
      {R"({"audio":{"input":{"turn_detection":{"eagerness":null},"noise_reduction":{"type":3},"transcription":"yes"},"output":"loud"}})",
       R"({"noiseReduction":null,"transcription":false,"turnDetection":{"type":null}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::dump(cloud::relay_session(parsed(c.session))), c.expected) << c.session;
}

TEST(VoiceTickets, ATicketWorksOnceAndForLessThanAMinute) {
  using Clock = cloud::VoiceTickets::Clock;
  auto hosted = cloud::Hosted::create("https://relay.example");
  // Copied before the ticket is issued, so a later take through the copy shows that the two share
  // one table and not a snapshot of it.
  auto copy = hosted;
  const Clock::time_point t0 = Clock::now();
  Sorted body{{"session", {{"model", "gpt-realtime-2.1"}, {"instructions", "x"}}}};

  // The time point sets the ticket's age, and the number is the clock time in seconds that
  // expires_at is counted from: 1,000 + 60 = 1,060.
  auto answer = hosted.voice_ticket(body, t0, 1'000);
  ASSERT_TRUE(answer);
  std::string ticket = (*answer)["value"];
  // The answer names the model alone; the instructions stay behind in the stored body, which take
  // returns whole.
  EXPECT_EQ(
      json::dump(*answer),
      R"({"expires_at":1060,"session":{"model":"gpt-realtime-2.1"},"value":")" + ticket + "\"}");
  // The prefix "hosted_" takes 7 of the 43 characters, which leaves 36 for the part that differs
  // between tickets.
  ASSERT_EQ(ticket.size(), 43u);
  EXPECT_TRUE(ticket.starts_with("hosted_"));

  // Shared by copies; taken at 59 seconds it still works, and only once.
  EXPECT_EQ(copy.take(ticket, t0 + std::chrono::seconds(59)), body);
  EXPECT_EQ(hosted.take(ticket, t0 + std::chrono::seconds(59)), std::nullopt);

  // A clock before 1970 counts as 0, so expires_at is 60 and not 55. A body without a session is
  // accepted too and reports a null model.
  auto late = hosted.voice_ticket(Sorted::array(), t0, -5);
  ASSERT_TRUE(late);
  EXPECT_EQ((*late)["expires_at"], 60);
  EXPECT_EQ((*late)["session"], Sorted({{"model", nullptr}}));
  // The limit is exclusive: at exactly 60 seconds the ticket no longer works, though at 59 it did.
  EXPECT_EQ(hosted.take((*late)["value"].get<std::string>(), t0 + std::chrono::seconds(60)),
            std::nullopt);
  EXPECT_EQ(hosted.take("hosted_unknown", t0), std::nullopt);
}

TEST(VoiceTickets, TheTableKeepsAtMostEightAndDropsTheOldestAndTheExpired) {
  using Clock = cloud::VoiceTickets::Clock;
  auto hosted = cloud::Hosted::create("https://relay.example");
  const Clock::time_point t0 = Clock::now();
  std::vector<std::string> tickets;
  // Ticket i is issued at second i, so the ninth, at second 8, finds eight live tickets and pushes
  // out the one from second 0.
  for (int i = 0; i < 9; ++i) {
    auto a = hosted.voice_ticket(Sorted{{"n", i}}, t0 + std::chrono::seconds(i), 0);
    ASSERT_TRUE(a);
    tickets.push_back((*a)["value"]);
    EXPECT_LE(hosted.ticket_count(), 8u);
  }
  EXPECT_EQ(hosted.ticket_count(), 8u);
  // At second 10 none of the nine is older than ten seconds, so a missing ticket was pushed out
  // and did not expire.
  const auto at = t0 + std::chrono::seconds(10);
  EXPECT_EQ(hosted.take(tickets[0], at), std::nullopt);
  EXPECT_EQ(hosted.take(tickets[1], at), (Sorted{{"n", 1}}));
  EXPECT_EQ(hosted.take(tickets[8], at), (Sorted{{"n", 8}}));

  // Issuing purges every ticket 60 seconds old or older.
  ASSERT_TRUE(hosted.voice_ticket(Sorted::object(), t0 + std::chrono::seconds(62), 0));
  // Ticket 0 was pushed out, 1 and 8 were taken, and 2 is exactly 60 seconds old at second 62 and
  // is purged. That leaves five old tickets plus the new one.
  EXPECT_EQ(hosted.ticket_count(), 6u);  // tickets 3 to 7 and the new one
}

}  // namespace
