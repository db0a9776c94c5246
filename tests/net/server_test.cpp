#include "net/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <iostream>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/http_client.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Connection;
using testing_support::exchange;
using testing_support::request_text;

// A service that echoes what it saw; "/slow" waits until the test opens its gate.
struct Fixture {
  std::unique_ptr<net::Server> server;
  std::thread runner;
  std::promise<bool> served;
  std::atomic<int> stops{0};
  std::promise<void> gate;
  std::shared_future<void> gate_open = gate.get_future().share();
  std::promise<void> slow_started;

  explicit Fixture(uint64_t body_limit = 1000, net::ServerOptions options = {}) {
    auto bound = net::Server::bind(0, options);
    EXPECT_TRUE(bound);
    server = std::move(*bound);
    net::Service service;
    service.check_head = [](const http::Request& head) {
      net::HeadDecision decision;
      if (head.path() == "/refuse") decision.answer = http::Response::text(401, "no");
      return decision;
    };
    service.handle = [this](const http::Request& r, size_t) {
      if (r.path() == "/slow") {
        slow_started.set_value();
        gate_open.wait();
      }
      std::string auth(r.header("authorization").value_or("-"));
      auto response = http::Response::text(
          200, r.method + " " + r.target + " [" + auth + "] " + std::to_string(r.body.size()));
      if (r.method == "HEAD") {
        response.set_header("content-length", "42");
        response.body.clear();
      }
      if (r.path() == "/close") response.set_header("Connection", "close");
      return response;
    };
    service.reject = [](uint16_t status, std::string text) {
      return http::Response::text(status, std::move(text));
    };
    service.body_limit = body_limit;
    runner = std::thread(
        [this, service] { served.set_value(server->serve(service, [this] { ++stops; })); });
  }
  ~Fixture() {
    try {
      gate.set_value();
    } catch (...) {
    }
    server->request_stop();
    runner.join();
  }
  uint16_t port() const { return server->port(); }
};

// Lets the held handlers go, stops the server and joins its runner, whatever the test's outcome.
struct ReleaseAndStop {
  std::latch& release;
  net::Server& server;
  std::thread& runner;
  ~ReleaseAndStop() {
    if (!release.try_wait()) release.count_down();
    server.request_stop();
    runner.join();
  }
};

TEST(Server, ServesSeveralRequestsOnOneConnection) {
  Fixture f;
  Connection c(f.port());
  ASSERT_TRUE(c.connected());
  // Two requests sent at once are answered in order.
  ASSERT_TRUE(c.send(request_text("GET", "/a?q=1") + request_text("POST", "/b", {}, "xyz")));
  auto first = c.receive();
  auto second = c.receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "GET /a?q=1 [-] 0");
  EXPECT_EQ(second->body, "POST /b [-] 3");
}

TEST(Server, AnAnswerThatSaysCloseEndsItsConnection) {
  Fixture f;
  Connection c(f.port());
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.send(request_text("GET", "/close")));
  auto reply = c.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header("connection"), "close");
  EXPECT_TRUE(c.closed_by_peer());
}

TEST(Server, HeaderValuesKeepWhatFollowsThem) {
  Fixture f;
  auto reply = exchange(f.port(), request_text("GET", "/", {"Authorization:   Bearer t  "}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET / [Bearer t  ] 0");
}

// A value folded onto the next lines (the obsolete line folding) is its lines joined by one blank;
// one that begins only on the next line begins there, like one after blanks behind the colon.
TEST(Server, FoldedHeaderValuesJoinTheirLines) {
  Fixture f;
  struct Case {
    const char* line;
    const char* seen;
  } cases[] = {
      {"Authorization:\r\n  Bearer t", "[Bearer t]"},
      {"Authorization: \r\n\tBearer t", "[Bearer t]"},
      {"Authorization: Bearer\r\n t", "[Bearer t]"},
  };
  for (const auto& c : cases) {
    auto reply = exchange(f.port(), request_text("GET", "/", {c.line}));
    ASSERT_TRUE(reply) << c.line;
    EXPECT_EQ(reply->body, std::string("GET / ") + c.seen + " 0") << c.line;
  }
}

TEST(Server, AnswersDecidedByTheHeadDoNotWaitForTheBody) {
  Fixture f;
  Connection c(f.port());
  // The announced body never comes; the refusal must arrive anyway, and the connection ends.
  ASSERT_TRUE(c.send("POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n"));
  auto reply = c.receive(false, 3s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
  EXPECT_TRUE(c.closed_by_peer());
}

TEST(Server, RefusesBodiesOverTheLimitWhileReading) {
  Fixture f(1000);
  auto at_limit = exchange(f.port(), request_text("POST", "/", {}, std::string(1000, 'a')));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->body, "POST / [-] 1000");

  // Announced too long: refused before any of it is read.
  Connection announced(f.port());
  ASSERT_TRUE(announced.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n"));
  auto refused = announced.receive(false, 3s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->body, "Failed to buffer the request body: length limit exceeded");

  // Chunked: refused once the chunks pass the limit, though the body never ends.
  Connection chunked(f.port());
  ASSERT_TRUE(
      chunked.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "3e8\r\n" +
                   std::string(1000, 'a') + "\r\n1\r\nb\r\n"));
  auto chunk_refused = chunked.receive(false, 3s);
  ASSERT_TRUE(chunk_refused);
  EXPECT_EQ(chunk_refused->status, 413);
}

TEST(Server, AnswersAHundredContinueBeforeTheBody) {
  Fixture f;
  Connection c(f.port());
  ASSERT_TRUE(
      c.send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  auto interim = c.receive(true, 3s);
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(c.send("ok"));
  auto reply = c.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST / [-] 2");
}

TEST(Server, HeadAnswersCarryTheLengthButNoBody) {
  Fixture f;
  Connection c(f.port());
  ASSERT_TRUE(c.send(request_text("HEAD", "/h") + request_text("GET", "/after")));
  auto head = c.receive(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("content-length"), "42");
  auto next = c.receive();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "GET /after [-] 0");
}

TEST(Server, MalformedRequestsAndSlowClients) {
  net::ServerOptions options;
  options.read_timeout = 200ms;
  Fixture f(1000, options);
  auto bad = exchange(f.port(), "NOT HTTP AT ALL\r\n\r\n");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  auto smuggled = exchange(f.port(),
                           "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
  ASSERT_TRUE(smuggled);
  EXPECT_EQ(smuggled->status, 400);

  Connection slow(f.port());
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHo"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow.closed_by_peer(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// The head limit counts from the moment the connection waits for a request, not from the last
// byte: a client that trickles its head must not keep the connection open.
TEST(Server, TheHeadLimitIsForTheWholeHead) {
  struct Case {
    const char* name;
    bool answered_request_first;  // the trickled head is the second one on the connection
  };
  const Case cases[] = {{"first head", false}, {"head after a kept-alive answer", true}};
  net::ServerOptions options;
  options.read_timeout = 300ms;
  Fixture f(1000, options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    Connection conn(f.port());
    ASSERT_TRUE(conn.connected());
    if (c.answered_request_first) {
      ASSERT_TRUE(conn.send(request_text("GET", "/first")));
      ASSERT_TRUE(conn.receive());
      start = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(conn.send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    std::jthread trickle([&conn](std::stop_token stop) {
      while (!stop.stop_requested() && conn.send("a")) std::this_thread::sleep_for(50ms);
    });
    EXPECT_TRUE(conn.closed_by_peer(5s));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 3s);
  }
}

// A body that breaks the chunked syntax is refused like any unreadable request.
TEST(Server, MalformedChunkedBodiesAreRefused) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"size not hexadecimal", "zz\r\nabc\r\n0\r\n\r\n"},
      {"data longer than its size", "3\r\nabcdef\r\n0\r\n\r\n"},
      {"bad chunk extension", "3;=\r\nabc\r\n0\r\n\r\n"},
      {"bad trailer field", "3\r\nabc\r\n0\r\nno colon here\r\n\r\n"},
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(f.port());
    ASSERT_TRUE(
        conn.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body));
    auto reply = conn.receive(false, 5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, "Bad request");
    EXPECT_EQ(reply->header("connection"), "close");
    EXPECT_TRUE(conn.closed_by_peer());
  }
  // A well-formed chunked body still reaches the handler.
  auto good = exchange(f.port(),
                       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->body, "POST / [-] 5");
}

// Handlers that block on a slow peer must not hold up the others: with more handlers blocked
// than the pool keeps at rest, a quick request is still answered while they wait.
TEST(Server, BlockedHandlersDoNotStarveTheOthers) {
  constexpr int kBlocked = 40;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  std::latch release(1);

  net::ServerOptions options;
  options.workers = 8;
  auto bound = net::Server::bind(0, options);
  ASSERT_TRUE(bound);
  std::unique_ptr<net::Server> server = std::move(*bound);
  net::Service service;
  service.check_head = [](const http::Request&) { return net::HeadDecision{}; };
  service.handle = [&](const http::Request& r, size_t) {
    if (r.path() == "/block") {
      {
        std::lock_guard lock(mutex);
        ++inside;
      }
      changed.notify_all();
      release.wait();
    }
    return http::Response::text(200, std::string(r.path()));
  };
  service.reject = [](uint16_t status, std::string text) {
    return http::Response::text(status, std::move(text));
  };
  std::thread runner([&] { server->serve(service, [] {}); });
  ReleaseAndStop cleanup{release, *server, runner};

  std::vector<std::unique_ptr<Connection>> blocked;
  for (int i = 0; i < kBlocked; ++i) {
    blocked.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(blocked.back()->send(request_text("GET", "/block")));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inside == kBlocked; }))
        << inside << " handlers began";
  }

  Connection quick(server->port());
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(quick.send(request_text("GET", "/health")));
  auto reply = quick.receive(false, 5s);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(reply) << "not answered while the others were blocked";
  EXPECT_EQ(reply->body, "/health");
  RecordProperty("quick_answer_us", std::to_string(took.count()));
  std::cout << "quick answer with " << kBlocked << " handlers blocked: " << took.count() << " us\n";

  release.count_down();
  for (auto& c : blocked) {
    auto answer = c->receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "/block");
  }
}

// A request whose head check says it never blocks is answered on the I/O thread: it waits for no
// worker, even when the only one is held. Every request's handler gets the mark its head check
// gave.
TEST(Server, RequestsThatNeverBlockWaitForNoWorker) {
  std::promise<void> held;
  std::latch release(1);

  net::ServerOptions options;
  options.workers = 1;
  options.worker_limit = 1;
  auto bound = net::Server::bind(0, options);
  ASSERT_TRUE(bound);
  std::unique_ptr<net::Server> server = std::move(*bound);
  net::Service service;
  service.check_head = [](const http::Request& head) {
    net::HeadDecision decision;
    decision.may_block = head.path() != "/quick";
    decision.route = head.path() == "/quick" ? 7 : 3;
    return decision;
  };
  service.handle = [&](const http::Request& r, size_t route) {
    if (r.path() == "/hold") {
      held.set_value();
      release.wait();
    }
    return http::Response::text(200, std::string(r.path()) + " " + std::to_string(route));
  };
  service.reject = [](uint16_t status, std::string text) {
    return http::Response::text(status, std::move(text));
  };
  std::thread runner([&] { server->serve(service, [] {}); });
  ReleaseAndStop cleanup{release, *server, runner};

  Connection holding(server->port());
  ASSERT_TRUE(holding.send(request_text("GET", "/hold")));
  held.get_future().wait();

  auto quick = exchange(server->port(), request_text("GET", "/quick"), false, 5s);
  ASSERT_TRUE(quick) << "a request that never blocks waited for the held worker";
  EXPECT_EQ(quick->body, "/quick 7");

  release.count_down();
  auto answer = holding.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "/hold 3");
}

// A handler that waits on a slow peer can ask whether its caller is still there: the check says
// no once the caller closed its connection, and never before; a request that no connection
// brought has no check.
TEST(Server, AHandlerSeesItsCallerGoAway) {
  std::promise<void> entered;
  std::promise<bool> there_at_first;
  std::latch closed(1);
  std::promise<bool> gone_after_close;

  auto bound = net::Server::bind(0);
  ASSERT_TRUE(bound);
  std::unique_ptr<net::Server> server = std::move(*bound);
  net::Service service;
  service.check_head = [](const http::Request&) { return net::HeadDecision{}; };
  service.handle = [&](const http::Request& r, size_t) {
    auto gone = [&] { return r.caller_gone && r.caller_gone(); };
    if (r.path() == "/stays")
      return http::Response::text(200, !r.caller_gone ? "no check" : gone() ? "gone" : "there");
    there_at_first.set_value(r.caller_gone && !gone());
    entered.set_value();
    closed.wait();
    gone_after_close.set_value(testing_support::eventually(gone, std::chrono::seconds(5)));
    return http::Response::text(200, "late");
  };
  service.reject = [](uint16_t status, std::string text) {
    return http::Response::text(status, std::move(text));
  };
  std::thread runner([&] { server->serve(service, [] {}); });
  ReleaseAndStop cleanup{closed, *server, runner};

  {
    Connection leaving(server->port());
    ASSERT_TRUE(leaving.send(request_text("POST", "/leaves", {}, "x")));
    entered.get_future().wait();
  }
  closed.count_down();
  EXPECT_TRUE(there_at_first.get_future().get());
  EXPECT_TRUE(gone_after_close.get_future().get());

  // A caller that waits for its answer is there all along, on a connection used again.
  Connection staying(server->port());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(staying.send(request_text("GET", "/stays")));
    auto reply = staying.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "there");
  }
  EXPECT_FALSE(http::Request{}.caller_gone);
}

TEST(Server, StopLetsTheOpenRequestFinishAndClosesTheRest) {
  Fixture f;
  Connection idle(f.port());
  ASSERT_TRUE(idle.send(request_text("GET", "/warm")));
  ASSERT_TRUE(idle.receive());

  Connection busy(f.port());
  ASSERT_TRUE(busy.send(request_text("GET", "/slow")));
  f.slow_started.get_future().wait();

  f.server->request_stop();
  f.server->request_stop();  // a second stop changes nothing
  EXPECT_TRUE(idle.closed_by_peer(3s));
  // No new connection is taken once the stop has begun.
  for (int i = 0; i < 200 && Connection(f.port()).connected(); ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(Connection(f.port()).connected());

  f.gate.set_value();
  auto reply = busy.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET /slow [-] 0");
  EXPECT_EQ(reply->header("connection"), "close");
  EXPECT_TRUE(busy.closed_by_peer());

  auto served = f.served.get_future();
  ASSERT_EQ(served.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(served.get());
  EXPECT_EQ(f.stops.load(), 1);
}

}  // namespace
