#include "net/http_client.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>

#include "net/curl_library.hpp"
#include "net/http_client_testing.hpp"
#include "support/fake_model_service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;

// Keeps what arrived; stops after `stop_after` body bytes when set.
struct Collect final : net::AnswerReader {
  std::optional<net::AnswerHead> seen;
  std::string body;
  size_t chunks = 0;
  std::optional<size_t> stop_after;

  bool head(const net::AnswerHead& h) override {
    seen = h;
    return true;
  }
  bool chunk(std::string_view bytes) override {
    ++chunks;
    body.append(bytes);
    return !(stop_after && body.size() >= *stop_after);
  }
};

net::ClientRequest post(const FakeModelService& fake, std::string path, std::string body) {
  net::ClientRequest r;
  r.url = fake.url(path);
  r.headers.emplace_back("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

std::shared_ptr<net::HttpClient> client() {
  auto c = net::HttpClient::create();
  EXPECT_TRUE(c);
  return c;
}

TEST(HttpClient, SendsTheRequestAsGivenAndNothingOfItsOwnDevising) {
  FakeModelService fake;
  fake.script("/v1/echo", ScriptedAnswer::json(200, R"({"ok":true})"));
  Collect reader;
  // Large enough that a client would normally wait for an interim "100 Continue".
  std::string body = R"({"text":")" + std::string(200'000, 'x') + "\"}";
  auto outcome = client()->perform(post(fake, "/v1/echo", body), reader);
  EXPECT_EQ(outcome, net::Outcome::complete);
  ASSERT_TRUE(reader.seen);
  EXPECT_EQ(reader.seen->status, 200);
  EXPECT_EQ(reader.seen->header("Content-Type"), "application/json");
  EXPECT_EQ(reader.body, R"({"ok":true})");

  ASSERT_EQ(fake.request_count(), 1u);
  auto r = fake.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/echo");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_FALSE(r.header("user-agent"));
  EXPECT_FALSE(r.header("expect"));
}

TEST(HttpClient, RedirectsAreAnswersNotDetours) {
  FakeModelService fake;
  ScriptedAnswer moved = ScriptedAnswer::json(302, "{}");
  moved.headers.emplace_back("Location", fake.url("/elsewhere"));
  fake.script("/v1/moved", moved);
  Collect reader;
  EXPECT_EQ(client()->perform(post(fake, "/v1/moved", "{}"), reader), net::Outcome::complete);
  EXPECT_EQ(reader.seen->status, 302);
  EXPECT_EQ(fake.request_count(), 1u);
}

// "/slow-head" answers after `wait`; "/slow-body" sends its head and first event at once, its
// second after `wait`.
void script_slow_answers(FakeModelService& fake, std::chrono::milliseconds wait) {
  ScriptedAnswer slow_head = ScriptedAnswer::json(200, "{}");
  slow_head.before_head = wait;
  fake.script("/slow-head", slow_head);
  ScriptedAnswer slow_body = ScriptedAnswer::events({"data: a\n\n", "data: b\n\n"});
  slow_body.between_pieces = wait;
  fake.script("/slow-body", slow_body);
}

TEST(HttpClient, OutcomesOfFailedExchanges) {
  FakeModelService fake;
  script_slow_answers(fake, 2s);
  ScriptedAnswer cut = ScriptedAnswer::json(200, R"({"partial":)");
  cut.cut_off = true;
  fake.script("/cut", cut);

  struct Case {
    std::string path;
    net::Outcome expected;
    bool head_seen;
  } cases[] = {
      {"/slow-head", net::Outcome::timed_out, false},
      {"/slow-body", net::Outcome::interrupted, true},
      {"/cut", net::Outcome::interrupted, true},
  };
  auto http = client();
  for (const auto& c : cases) {
    Collect reader;
    auto request = post(fake, c.path, "{}");
    request.total_timeout = 500ms;
    EXPECT_EQ(http->perform(request, reader), c.expected) << c.path;
    EXPECT_EQ(reader.seen.has_value(), c.head_seen) << c.path;
  }

  // Nothing listens on a port that was just released.
  uint16_t closed_port;
  {
    FakeModelService gone;
    closed_port = gone.port();
  }
  Collect reader;
  net::ClientRequest nowhere;
  nowhere.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1/x";
  EXPECT_EQ(http->perform(nowhere, reader), net::Outcome::unreachable);
}

// A request ends for its time only once the steady clock has reached the end of it, whatever the
// transport's own clock says: a caller that finds its deadline still ahead knows the request did
// not end for it. A deadline sooner than the total time is the one that ends the request.
TEST(HttpClient, TimeLimitsEndARequestOnlyOnceTheSteadyClockHasReachedThem) {
  FakeModelService fake;
  script_slow_answers(fake, 3s);
  // A fraction of a millisecond, which a limit in whole milliseconds would cut off.
  constexpr auto kFraction = std::chrono::microseconds(700);
  struct Case {
    std::string path;
    std::chrono::milliseconds total;
    bool deadline;
    net::Outcome expected;
  } cases[] = {
      {"/slow-head", 5s, true, net::Outcome::timed_out},
      {"/slow-body", 5s, true, net::Outcome::interrupted},
      {"/slow-head", 300ms, false, net::Outcome::timed_out},
      {"/slow-body", 300ms, false, net::Outcome::interrupted},
  };
  auto http = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.deadline ? " by its deadline" : " by its total time"));
    Collect reader;
    auto request = post(fake, c.path, "{}");
    request.total_timeout = c.total;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + (c.deadline ? 300ms + kFraction : c.total);
    if (c.deadline) request.deadline = end;
    EXPECT_EQ(http->perform(request, reader), c.expected);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_GE(ended, end) << std::chrono::duration<double, std::milli>(end - ended).count()
                          << " ms early";
    EXPECT_LT(ended - start, 3s);
  }
}

TEST(HttpClient, TheReaderCanStopAndTheCallerCanCancel) {
  FakeModelService fake;
  ScriptedAnswer stream = ScriptedAnswer::events({"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"});
  stream.between_pieces = 100ms;
  fake.script("/stream", stream);
  auto http = client();

  Collect stopper;
  stopper.stop_after = 1;
  EXPECT_EQ(http->perform(post(fake, "/stream", "{}"), stopper), net::Outcome::stopped);
  EXPECT_EQ(stopper.body, "data: 1\n\n");

  ScriptedAnswer forever = ScriptedAnswer::json(200, "{}");
  forever.before_head = 30s;
  fake.script("/forever", forever);
  std::stop_source cancel;
  std::thread raiser([&] {
    std::this_thread::sleep_for(200ms);
    cancel.request_stop();
  });
  Collect reader;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(http->perform(post(fake, "/forever", "{}"), reader, cancel.get_token()),
            net::Outcome::cancelled);
  raiser.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpClient, AReaderThatStopsKeepsTheConnectionWhenTheAnswerEndsRightAfter) {
  FakeModelService fake;
  // The answer the reader wants is the first piece, and the stream ends right after it.
  fake.script("/short", ScriptedAnswer::events({"data: 1\n\n", "data: 2\n\n"}));
  ScriptedAnswer taken;
  taken.status = 202;
  fake.script("/taken", taken);
  auto http = client();
  net::ClientRequest r = post(fake, "/short", "{}");
  r.finish_after_stop = 1s;

  struct HeadOnly final : net::AnswerReader {
    bool head(const net::AnswerHead&) override { return false; }
    bool chunk(std::string_view) override { return false; }
  };
  for (int i = 0; i < 3; ++i) {
    Collect stopper;
    stopper.stop_after = 1;
    EXPECT_EQ(http->perform(r, stopper), net::Outcome::stopped) << i;
    // Nothing after the stop reaches the reader.
    EXPECT_EQ(stopper.body, "data: 1\n\n") << i;
    net::ClientRequest note = post(fake, "/taken", "{}");
    note.finish_after_stop = 1s;
    HeadOnly status;
    EXPECT_EQ(http->perform(note, status), net::Outcome::stopped) << i;
  }
  EXPECT_EQ(fake.request_count(), 6u);
  EXPECT_EQ(fake.connection_count(), 1u);

  // An answer that goes on is cut off once the grace is over, not read to its end.
  ScriptedAnswer endless = ScriptedAnswer::events({"data: 1\n\n", "data: 2\n\n"});
  endless.between_pieces = 30s;
  fake.script("/endless", endless);
  net::ClientRequest e = post(fake, "/endless", "{}");
  e.finish_after_stop = 50ms;
  Collect stopper;
  stopper.stop_after = 1;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(http->perform(e, stopper), net::Outcome::stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(stopper.body, "data: 1\n\n");
}

TEST(HttpClient, HeaderValuesThatWouldSplitTheRequestAreRefusedUnsent) {
  FakeModelService fake;
  auto http = client();
  for (std::string value :
       {std::string("a\r\nx-injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto request = post(fake, "/v1/x", "{}");
    request.headers.emplace_back("authorization", value);
    Collect reader;
    EXPECT_EQ(http->perform(request, reader), net::Outcome::unreachable);
  }
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(HttpClient, MultipartFormsKeepTheirPartsAndNeverCarryOutsideLineBreaksOrQuotes) {
  EXPECT_EQ(net::safe_form_file_name("a\"b\r\nc\\d\te.wav"), "a_b__c_d_e.wav");
  EXPECT_EQ(net::safe_form_file_name("dictation.webm"), "dictation.webm");

  // A file part small enough to be copied into the library, one at that size, and larger ones
  // read from the request as it is sent, each between small parts.
  const std::string tricky("RIFF\0\r\n--x\"", 11);
  for (size_t size :
       {tricky.size(), net::kCopiedFormPart, net::kCopiedFormPart + 1, size_t{200'000}}) {
    std::string audio;
    while (audio.size() < size) audio += tricky;
    audio.resize(size);
    FakeModelService fake;
    fake.script("/form", ScriptedAnswer::json(200, "{}"));
    net::ClientRequest request;
    request.url = fake.url("/form");
    request.form = net::Form{
        {"model", "gpt-transcribe", std::nullopt, std::nullopt},
        {"file", audio, "evil\"; name=\"x\r\nX-Injected: 1.wav", "audio/wav"},
        {"keywords[]", "new line", std::nullopt, std::nullopt},
    };
    Collect reader;
    ASSERT_EQ(client()->perform(request, reader), net::Outcome::complete) << size;
    auto r = fake.requests().at(0);
    auto type = r.header("content-type");
    ASSERT_TRUE(type);
    EXPECT_TRUE(type->starts_with("multipart/form-data; boundary=")) << *type;
    auto parts = testing_support::parse_multipart(*type, r.body);
    ASSERT_TRUE(parts) << size;
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "model");
    EXPECT_EQ((*parts)[0].data, "gpt-transcribe");
    EXPECT_FALSE((*parts)[0].file_name);
    EXPECT_EQ((*parts)[1].name, "file");
    EXPECT_EQ((*parts)[1].data, audio) << size;
    EXPECT_EQ((*parts)[1].content_type, "audio/wav");
    EXPECT_EQ((*parts)[1].file_name, "evil_; name=_x__X-Injected: 1.wav");
    ASSERT_EQ((*parts)[1].header_lines.size(), 2u);
    EXPECT_EQ((*parts)[2].data, "new line");
    EXPECT_EQ(r.head.find("X-Injected"), std::string::npos);
  }
}

bool curl_is_loaded() {
  void* handle = ::dlopen(net::curl::kLibraryName, RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

// Runs in a process of its own (the death test re-runs this program for it), so that no earlier
// test has loaded the library: the program does not link it, making a client does not load it,
// and the first request does.
TEST(HttpClientLoading, TheLibraryArrivesWithTheFirstRequestNotBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto fail = [](const char* why) {
          std::fputs(why, stderr);
          std::exit(1);
        };
        if (curl_is_loaded()) fail("loaded at start");
        FakeModelService fake;
        fake.script("/v1/x", ScriptedAnswer::json(200, "{}"));
        auto http = net::HttpClient::create();
        if (!http) fail("no client");
        if (curl_is_loaded()) fail("loaded by create");
        Collect reader;
        if (http->perform(post(fake, "/v1/x", "{}"), reader) != net::Outcome::complete)
          fail("request failed");
        if (!curl_is_loaded()) fail("not loaded after a request");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A library that is missing, or that lacks the functions, fails every request of the client as
// unreachable, before anything is sent; the same loader given the real library sends.
TEST(HttpClientLoading, ALibraryThatCannotBeLoadedFailsEveryRequestUnsent) {
  struct Case {
    std::string library;
    net::Outcome expected;
  } cases[] = {
      {"libostrel-no-such-library.so.4", net::Outcome::unreachable},
      {"libz.so.1", net::Outcome::unreachable},  // loads, but has no curl_* function
      {net::curl::kLibraryName, net::Outcome::complete},
  };
  for (const auto& c : cases) {
    FakeModelService fake;
    fake.script("/v1/x", ScriptedAnswer::json(200, "{}"));
    fake.script("/form", ScriptedAnswer::json(200, "{}"));
    auto http = net::HttpClientTesting::loading(c.library);
    ASSERT_TRUE(http) << c.library;
    net::ClientRequest form;
    form.url = fake.url("/form");
    form.form = net::Form{{"model", "m", std::nullopt, std::nullopt}};
    // Twice each: a failed load is not retried into a different answer.
    for (const auto& request : {post(fake, "/v1/x", "{}"), form, post(fake, "/v1/x", "{}"), form}) {
      Collect reader;
      EXPECT_EQ(http->perform(request, reader), c.expected) << c.library << " " << request.url;
      EXPECT_EQ(reader.seen.has_value(), c.expected == net::Outcome::complete) << c.library;
    }
    EXPECT_EQ(fake.request_count(), c.expected == net::Outcome::complete ? 4u : 0u) << c.library;
  }
}

// Many first requests at once, on a client nobody has used: the library and the pool are made
// once, and every request is sent on them.
TEST(HttpClientLoading, FirstRequestsFromManyThreadsAtOnceAllGoThrough) {
  constexpr int kThreads = 8;
  FakeModelService fake;
  fake.script("/v1/x", ScriptedAnswer::json(200, R"({"ok":true})"));
  auto http = client();
  std::latch start(kThreads);
  std::atomic<int> complete{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        Collect reader;
        start.arrive_and_wait();
        if (http->perform(post(fake, "/v1/x", "{}"), reader) == net::Outcome::complete &&
            reader.body == R"({"ok":true})")
          ++complete;
      });
  }
  EXPECT_EQ(complete.load(), kThreads);
  EXPECT_EQ(fake.request_count(), static_cast<size_t>(kThreads));
}

}  // namespace

namespace {

// A name that no resolver answers: only the pinned address can carry the request.
TEST(HttpClient, APinnedRequestGoesToItsAddressAndKeepsItsHostWhateverTheUrlNames) {
  FakeModelService fake;
  fake.script("/pinned", ScriptedAnswer::json(200, R"({"ok":true})"));
  struct Case {
    std::string url;
    std::string host;
  } cases[] = {
      {"http://pinned.invalid:" + std::to_string(fake.port()) + "/pinned",
       "pinned.invalid:" + std::to_string(fake.port())},
      // Another port in the address is still sent to the pinned one.
      {"http://other.invalid:9/pinned", "other.invalid:9"},
  };
  for (const auto& c : cases) {
    net::ClientRequest get;
    get.method = "GET";
    get.url = c.url;
    get.connect_to = std::pair{std::string("127.0.0.1"), fake.port()};
    Collect reader;
    EXPECT_EQ(client()->perform(get, reader), net::Outcome::complete) << c.url;
    EXPECT_EQ(reader.body, R"({"ok":true})");
    EXPECT_EQ(fake.requests().back().header("Host"), c.host);
  }
  // An address the transport could not take is refused before anything is sent.
  net::ClientRequest bad;
  bad.method = "GET";
  bad.url = fake.url("/pinned");
  bad.connect_to = std::pair{std::string("127.0.0.1\r\nX: y"), fake.port()};
  Collect reader;
  EXPECT_EQ(client()->perform(bad, reader), net::Outcome::unreachable);
  EXPECT_EQ(fake.request_count(), 2u);
}

}  // namespace
