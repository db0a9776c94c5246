/*
 * Exercises the path of a metered cloud call: a Tap begins it against a Ledger, which may refuse
 * it, and the resulting Call leaves one Row when it is settled or, failing that, when it is
 * destroyed. The tests read those rows back to check trigger, tokens, seconds, price and the basis
 * of the numbers. Most use a fixture with a fresh in-memory ledger; the threaded one attaches a
 * ledger to a directory and checks the written file too. Host parsing and the reading of usage
 * counts are also tested directly.
 */
#include "receipt/metering.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "receipt/dates.hpp"
#include "receipt/row_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

using receipt::Call;
using receipt::CallKind;
using receipt::Ledger;
using receipt::Row;
using receipt::Tap;
using receipt::TokenBasis;
using receipt::Trigger;
using Value = models::json::Value;

// The parse result is dereferenced unchecked, so callers must pass valid JSON.
Value json(std::string_view text) {
  return *models::json::parse(text);
}

constexpr const char* kBase = "https://api.example.com/v1";

// A ledger of its own per test, in the current month.
struct Metering : ::testing::Test {
  Ledger ledger{models::now_ms()};

  // Returns a copy with the newest row at the back. A row needed beyond one expression has to be
  // copied out, since the deque is a temporary.
  std::deque<Row> rows() { return ledger.current_month().recent; }

  // begin answers on two levels: the outer result fails when the gate refuses the call, and the
  // inner optional is empty when the call goes unrecorded. This helper expects both to be filled
  // and moves the Call out, so the caller then owns the pending row.
  Call open(const Tap& tap, std::string_view path, const Value& body) {
    auto call = tap.begin(kBase, path, body, true, ledger);
    EXPECT_TRUE(call);
    EXPECT_TRUE(call && *call);
    return std::move(**call);
  }
};

TEST_F(Metering, ABlankKeyIsNeitherGatedNorRecorded) {
  // The ledger has to be paused first, otherwise the calls below would pass the gate with or
  // without a key. The 500 cents recorded here exceed the 100 in the settings.
  ASSERT_TRUE(ledger.update_settings(100, std::nullopt, true));
  Row spent;
  spent.at = models::now_ms();
  spent.cents = 500;
  ledger.record(spent);
  ASSERT_TRUE(ledger.status(models::now_ms()).budget_paused);

  auto call = Tap{}.begin(kBase, "/responses", json(R"({"model":"m"})"), false, ledger);
  ASSERT_TRUE(call);
  EXPECT_FALSE(*call);
  auto audio = Tap{}.begin_audio(kBase, 100, "gpt-transcribe", false, ledger);
  ASSERT_TRUE(audio);
  EXPECT_FALSE(*audio);
  // Settling an absent call still hands the result through, so callers need no separate path for
  // unrecorded requests. The one row counted next is the spending recorded above.
  EXPECT_TRUE(Call::settle(std::nullopt, models::Result<Value>(json("{}"))));
  EXPECT_EQ(rows().size(), 1u);

  // With a key the same request is refused by the gate and leaves no row.
  auto refused = Tap{}.begin(kBase, "/responses", json(R"({"model":"m"})"), true, ledger);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 402);
  EXPECT_TRUE(refused.error().message.starts_with("Cloud AI is paused: this month's"));
  // The pause treats audio by its trigger: the voice tap is refused, while the default tap, whose
  // audio counts as dictation, still gets a call.
  const Tap voice{Trigger::voice, nullptr};
  EXPECT_FALSE(voice.begin_audio(kBase, 10, "gpt-transcribe", true, ledger));
  auto dictation = Tap{}.begin_audio(kBase, 10, "gpt-transcribe", true, ledger);
  ASSERT_TRUE(dictation);
  EXPECT_TRUE(*dictation);
}

// The path decides trigger and kind here: the tap says job, yet the row says voice, while the job
// id is kept. Token usage in the reply is ignored, so the row has no cost, price or token basis.
TEST_F(Metering, VoiceSessionsAreTaggedVoice) {
  Tap tap{Trigger::job, std::make_shared<const std::string>("task-7")};
  Call call = open(tap, "/realtime/client_secrets",
                   json(R"({"session":{"model":"gpt-realtime-2.1","instructions":"hi"}})"));
  auto out =
      call.settle(models::Result<Value>(json(R"({"value":"secret","usage":{"input_tokens":5}})")));
  ASSERT_TRUE(out);
  // The reply must reach the caller intact, because settle takes it over and returns it.
  EXPECT_EQ((*out)["value"], "secret");
  ASSERT_EQ(rows().size(), 1u);
  const Row r = rows()[0];
  EXPECT_EQ(r.trigger, Trigger::voice);
  EXPECT_EQ(r.kind, CallKind::voice_session);
  EXPECT_EQ(r.job, "task-7");
  EXPECT_EQ(r.model, "gpt-realtime-2.1");
  EXPECT_EQ(r.host, "api.example.com");
  EXPECT_EQ(r.cents, 0.0);
  EXPECT_EQ(r.basis, TokenBasis::none);
  EXPECT_FALSE(r.price);
  EXPECT_TRUE(r.ok);
  // pending gives null once the row has been handed to the ledger.
  EXPECT_FALSE(call.pending());
}

// A reply can arrive without an error and still report a failed status. Its row is then marked not
// ok, but its usage is counted and priced all the same.
TEST_F(Metering, ResponsesAreSettledFromTheirUsage) {
  Tap tap{Trigger::helper, nullptr};
  Call call = open(tap, "/responses", json(R"({"model":"gpt-6-luna-2026-03-01","input":"hello"})"));
  ASSERT_NE(call.pending(), nullptr);
  EXPECT_EQ(call.pending()->model, "gpt-6-luna-2026-03-01");
  // Settling hands the outcome back; here only the row it leaves counts.
  (void)call.settle(models::Result<Value>(json(
      R"({"status":"failed","usage":{"input_tokens":1000000,"input_tokens_details":{"cached_tokens":200000},)"
      R"("output_tokens":100000,"output_tokens_details":{"reasoning_tokens":7}}})")));
  // Settling again, or dropping, records nothing more.
  (void)call.settle(models::Result<Value>(json("{}")));
  ASSERT_EQ(rows().size(), 1u);
  const Row r = rows()[0];
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.trigger, Trigger::helper);
  EXPECT_EQ(r.tokens.input, 1'000'000u);
  EXPECT_EQ(r.tokens.cached_input, 200'000u);
  EXPECT_EQ(r.tokens.reasoning, 7u);
  // The 200,000 cached tokens are part of the million input tokens, not extra. At $2.00 per
  // million, the 800,000 uncached ones make 160 cents, which leaves 124 for cached input and
  // output.
  EXPECT_EQ(r.cents, 284.0);
  EXPECT_EQ(r.price, receipt::PriceBasis::assumed);
  EXPECT_EQ(r.basis, TokenBasis::usage);
  ASSERT_EQ(r.content.size(), 1u);
  EXPECT_EQ(r.content[0].bytes, 5u);
}

// With an error there is no usage to read, and settle does not fall back on an estimate from the
// request size, unlike a dropped call. The error itself is passed on to the caller.
TEST_F(Metering, AnErrorIsRecordedUnpriced) {
  Call call = open(Tap{}, "/responses", json(R"({"model":"gpt-6-sol","input":"abcd"})"));
  auto out =
      call.settle(models::Result<Value>(std::unexpected(models::AppError::unavailable("down"))));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "down");
  const Row r = rows().at(0);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.tokens.is_zero());
  EXPECT_EQ(r.basis, TokenBasis::none);
  EXPECT_FALSE(r.price);
}

TEST_F(Metering, ModelIdCheck) {
  // An id with a space, one of 65 characters, an empty one and a number are all left out of the
  // row. The call itself still begins, so a bad id never blocks a request.
  const std::pair<std::string, bool> cases[] = {
      {R"({"model":"gpt-6-sol-2026-01-01"})", true},
      {R"({"model":"gpt 6"})", false},
      {R"({"model":")" + std::string(65, 'a') + R"("})", false},
      {R"({"model":7})", false},
      {R"({"model":""})", false},
  };
  for (const auto& [body, kept] : cases) {
    Call call = open(Tap{}, "/responses", json(body));
    EXPECT_EQ(call.pending()->model.has_value(), kept) << body;
    (void)call.settle(models::Result<Value>(json("{}")));
  }
}

TEST_F(Metering, TranscriptionSeconds) {
  struct Case {
    uint64_t bytes;
    const char* reply;
    double seconds;
    TokenBasis basis;
  };
  // Without usable seconds in the reply, the length is estimated at 4,000 bytes per second with a
  // floor of one second: 10,000 bytes give 2.5, while 2,000 bytes would give 0.5 and become 1.0. A
  // reported 90,000 seconds is replaced by the estimate although the basis stays usage, and
  // seconds written as a string are not read at all.
  const Case cases[] = {
      {2'000, R"({"text":"x"})", 1.0, TokenBasis::size},
      {10'000, R"({"text":"x","usage":{"type":"tokens"}})", 2.5, TokenBasis::size},
      {10'000, R"({"usage":{"seconds":30}})", 30.0, TokenBasis::usage},
      {10'000, R"({"usage":{"seconds":90000}})", 2.5, TokenBasis::usage},
      {0, R"({"usage":{"seconds":"3"}})", 1.0, TokenBasis::size},
  };
  for (const auto& c : cases) {
    auto call = Tap{}.begin_audio(kBase, c.bytes, "gpt-transcribe", true, ledger);
    ASSERT_TRUE(call && *call);
    (void)(*call)->settle(models::Result<Value>(json(c.reply)));
    // The ledger is shared by all cases, so each one looks at the newest row.
    const Row r = rows().back();
    EXPECT_EQ(r.trigger, Trigger::dictation) << c.reply;
    EXPECT_EQ(r.kind, CallKind::transcription);
    EXPECT_EQ(r.seconds, c.seconds) << c.reply;
    EXPECT_EQ(r.basis, c.basis) << c.reply;
    EXPECT_EQ(r.price, receipt::PriceBasis::checked);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.content[0],
              (receipt::outbound::Part{receipt::outbound::PartKind::audio, 1, c.bytes, 0}));
  }
  // A tap for a task keeps its trigger but transcriptions carry no job.
  Tap task{Trigger::job, std::make_shared<const std::string>("t")};
  auto call = task.begin_audio(kBase, 4'000, "gpt-transcribe", true, ledger);
  ASSERT_TRUE(call && *call);
  EXPECT_EQ((*call)->pending()->trigger, Trigger::job);
  EXPECT_FALSE((*call)->pending()->job);
}

TEST_F(Metering, UsageCounts) {
  // Both spellings of the input details appear here, with token and with tokens. Where they
  // disagree on cached_tokens, the first wins: 9, not 8.
  const auto t = receipt::Tokens::from_usage(json(
      R"({"input_tokens":5000000000,"output_tokens":-3,"input_token_details":{"cached_tokens":9,)"
      R"("text_tokens":1,"audio_tokens":2,"image_tokens":3,"cached_tokens_details":{"text_tokens":4,)"
      R"("audio_tokens":5}},"input_tokens_details":{"cached_tokens":8},)"
      R"("output_token_details":{"text_tokens":6,"audio_tokens":7.0}})"));
  // Counts are held to the range of 32 bits: five billion becomes the largest value, and the
  // negative output below becomes 0 instead of wrapping round.
  EXPECT_EQ(t.input, 4'294'967'295u);
  EXPECT_EQ(t.output, 0u);
  EXPECT_EQ(t.cached_input, 9u);
  EXPECT_EQ(t.text_input, 1u);
  EXPECT_EQ(t.audio_input, 2u);
  EXPECT_EQ(t.image_input, 3u);
  EXPECT_EQ(t.cached_text, 4u);
  EXPECT_EQ(t.cached_audio, 5u);
  EXPECT_EQ(t.text_output, 6u);
  EXPECT_EQ(t.audio_output, 0u);  // written with a fraction
  EXPECT_TRUE(receipt::Tokens::from_usage(json(R"([1,2])")).is_zero());
  // 1e3 is a whole number in value, but it is not written as an integer, so it counts as 0 just
  // like 7.0 above.
  EXPECT_EQ(
      receipt::Tokens::from_usage(models::json::Sorted::parse(R"({"input_tokens":1e3})")).input,
      0u);
}

TEST_F(Metering, VeilNoteAppliesToTheNextImageRequestWithinTwoMinutes) {
  const Value image = json(
      R"({"model":"m","input":[{"role":"user","content":[{"type":"input_image","image_url":"x"}]}]})");
  const Value text = json(R"({"model":"m","input":"t"})");

  // The note is 119 seconds old, which leaves one second for the two calls that follow before it
  // passes the two-minute limit.
  ledger.note_veils(3, models::now_ms() - 119'000);
  (void)open(Tap{}, "/responses", text).settle(models::Result<Value>(json("{}")));
  EXPECT_FALSE(rows().back().veils);  // no image: the note waits
  (void)open(Tap{}, "/responses", image).settle(models::Result<Value>(json("{}")));
  EXPECT_EQ(rows().back().veils, 3u);
  (void)open(Tap{}, "/responses", image).settle(models::Result<Value>(json("{}")));
  EXPECT_FALSE(rows().back().veils);  // used up

  // One millisecond past the limit, so the image request must not pick the note up.
  ledger.note_veils(3, models::now_ms() - 120'001);
  (void)open(Tap{}, "/responses", image).settle(models::Result<Value>(json("{}")));
  EXPECT_FALSE(rows().back().veils);
  EXPECT_FALSE(ledger.take_veil_note());  // emptied even though it was too old
}

// Three ways for a call to end without usage: a failed stream with true as its second argument, a
// failed stream with false, and a Call destroyed unsettled. The first and the last keep the size
// estimate; the second leaves a row with zero tokens.
TEST_F(Metering, StreamsAndDroppedCallsLeaveTheirEstimate) {
  const Value body =
      json(R"({"model":"gpt-6-luna","instructions":")" + std::string(400, 'i') +
           R"(","input":[{"role":"user","content":[{"type":"input_image","image_url":"x"}]}]})");
  const auto failure = [] {
    return models::Result<Value>(std::unexpected(models::AppError::unavailable("cut")));
  };

  (void)open(Tap{}, "/responses", body).settle_stream(failure(), true);
  Row streamed = rows().back();
  EXPECT_FALSE(streamed.ok);
  // Four bytes of text count as one token and an image as a flat 1,500, whatever the length of its
  // URL: 100 + 1,500 = 1,600.
  EXPECT_EQ(streamed.tokens.input, 400u / 4 + 1'500);
  EXPECT_EQ(streamed.basis, TokenBasis::size);
  EXPECT_EQ(streamed.cents, 0.32);  // 1,600 tokens at $2.00 per million

  (void)open(Tap{}, "/responses", body).settle_stream(failure(), false);
  EXPECT_TRUE(rows().back().tokens.is_zero());
  EXPECT_EQ(rows().back().basis, TokenBasis::none);

  {
    Call dropped =
        open(Tap{Trigger::job, std::make_shared<const std::string>("gone")}, "/responses", body);
    Call moved = std::move(dropped);  // only the call that holds the row records it
  }
  // Two streams and one dropped call make three rows. A fourth would mean that the moved-from Call
  // had recorded as well when the block ended.
  ASSERT_EQ(rows().size(), 3u);
  const Row r = rows().back();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.job, "gone");
  EXPECT_EQ(r.tokens.input, 1'600u);
  EXPECT_EQ(r.basis, TokenBasis::size);
  EXPECT_EQ(r.cents, 0.32);

  // A dropped voice session is recorded unpriced.
  {
    // Unlike a dropped responses call, a voice session has no size estimate to fall back on.
    Call voice = open(Tap{}, "/realtime/sessions", json(R"({"session":{"instructions":"abcd"}})"));
  }
  EXPECT_EQ(rows().back().kind, CallKind::voice_session);
  EXPECT_TRUE(rows().back().tokens.is_zero());
  EXPECT_EQ(rows().back().basis, TokenBasis::none);
}

TEST_F(Metering, OutboundCallRow) {
  // This call writes its row at once, with no Call to settle. Zero bytes give an empty content
  // list, and the host is lowercased but keeps its unusual port.
  receipt::outbound_call(Trigger::connector, CallKind::connector,
                         "https://MCP.Example.org:8443/rpc", 0, false, ledger);
  receipt::outbound_call(Trigger::job, CallKind::web_read, "not a url", 120, true, ledger);
  Row first = rows().at(0);
  // The time is taken from the row itself because the clock is not fixed. Fields without a value,
  // such as job and model, are left out of the line, and the newline at the end belongs to it.
  EXPECT_EQ(receipt::row_line(first),
            R"({"at":)" + std::to_string(first.at) +
                R"(,"trigger":"connector","host":"mcp.example.org:8443","kind":"connector",)"
                R"("content":[],"tokens":{},"cents":0.0,"basis":"none","ok":false})"
                "\n");
  EXPECT_EQ(rows().at(1).host, "unknown");
  EXPECT_EQ(rows().at(1).content,
            (std::vector{receipt::outbound::Part{receipt::outbound::PartKind::data, 1, 120, 0}}));
}

TEST(HostOf, AsTheUrlStandardReadsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.openai.com/v1", "api.openai.com"},
      {"https://API.OpenAI.com:443/v1", "api.openai.com"},
      {"http://127.0.0.1:8080/api/v1", "127.0.0.1:8080"},
      {"http://localhost:80/x", "localhost"},
      {"http://localhost/x", "localhost"},
      {"https://example.com:0443/", "example.com"},
      {"wss://example.com:443/", "example.com"},
      {"ws://example.com:443/", "example.com:443"},
      {"http://[::1]:9000/", "[::1]:9000"},
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
      {"http://user:pw@Example.com:81/p?q#f", "example.com:81"},
      {"  https://example.com/a b  ", "example.com"},
      {"https://b\xc3\xbc"
       "cher.de/",
       "xn--bcher-kva.de"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http:\\\\example.com\\x", "example.com"},
      {"http://ex%41mple.com/", "example.com"},
      {"foo://Host.Example:7/x", "Host.Example:7"},
      {"https://example.com:65536/", "unknown"},
      {"https://example.com:8a/", "unknown"},
      {"http://256.256.256.256/", "unknown"},
      {"https:///path", "path"},
      {"https://:443/", "unknown"},
      {"https://user@/", "unknown"},
      {"mailto:someone@example.com", "unknown"},
      {"not a url", "unknown"},
      {"", "unknown"},
      {"http://exa mple.com/", "unknown"},
  };
  for (auto [url, host] : cases) EXPECT_EQ(receipt::host_of(url), host) << url;
}

// Eight threads share one ledger, one request body and one file. The test shows that rows are
// neither lost nor mixed, both in the file and in the running totals.
TEST(MeteringThreads, RowsFromManyThreadsStayWhole) {
  testing_support::TempDir dir;
  Ledger ledger(models::now_ms());
  ledger.attach(dir.path(), models::now_ms());
  constexpr int kThreads = 8;
  constexpr int kCalls = 250;
  const Value body =
      json(R"({"model":"gpt-6-luna","instructions":")" + std::string(3000, 'x') +
           R"(","input":[{"role":"user","content":[{"type":"input_text","text":"hello"}]}]})");
  {
    // The threads join when this vector goes out of scope, so the block must end before the file
    // and the totals are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop changes t while the threads run;
      // the rest outlives them and can be captured by reference.
      threads.emplace_back([&, t] {
        Tap tap{Trigger::job, std::make_shared<const std::string>("job-" + std::to_string(t))};
        for (int i = 0; i < kCalls; ++i) {
          auto call = tap.begin("https://api.example.com/v1", "/responses", body, true, ledger);
          // A refused call is not reported here, but it would show up below as a missing line.
          if (!call || !*call) continue;
          if (i % 5 == 4) continue;  // dropped unsettled: the estimate is recorded
          (void)(*call)->settle(
              models::Result<Value>(json(R"({"usage":{"input_tokens":1000,"output_tokens":10}})")));
        }
      });
    }
  }
  const std::string text =
      testing_support::read_file(dir / (receipt::month_of(models::now_ms()) + ".jsonl"));
  size_t lines = 0, whole = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the file ends inside a row";
    ++lines;
    // The newline is cut off before parsing. Lines that run into each other or break apart would
    // fail to parse, and whole would fall behind lines.
    whole += receipt::parse_row_line(std::string_view(text).substr(start, end - start)).has_value();
    start = end + 1;
  }
  EXPECT_EQ(lines, size_t{kThreads * kCalls});
  EXPECT_EQ(whole, lines);
  EXPECT_EQ(ledger.current_month().totals.calls, uint64_t{kThreads * kCalls});
  // One call in five is dropped, and a dropped call counts as failed: 50 per thread, 400 of the
  // 2,000.
  EXPECT_EQ(ledger.current_month().totals.failed, uint64_t{kThreads * kCalls / 5});
  // Dropped calls count as steps too, so every job reaches the full 250.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(ledger.job_spend("job-" + std::to_string(t), std::nullopt).steps, uint32_t{kCalls});
}

}  // namespace
