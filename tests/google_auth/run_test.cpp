// The mode's driver on a pipe: the order of its checks, its lines, and the end of its input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "google_auth/run.hpp"
#include "support/fake_oauth_provider.hpp"

namespace {

using namespace std::chrono_literals;
using models::json::Sorted;

// The lines the driver writes, as the desktop app reads them.
class Lines {
 public:
  // The returned writer keeps a pointer to this object, so the object must outlive the driver's
  // run.
  google_auth::LineWriter writer() {
    return [this](const Sorted& line) -> std::expected<void, std::string> {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
      changed_.notify_all();
      return {};
    };
  }
  // The count is tested under the lock before waiting, so lines written before this call are not
  // missed. False means that 30 seconds passed without n lines.
  bool wait_for(size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 30s, [&] { return lines_.size() >= n; });
  }
  // Returns a copy, as the driver may still be adding lines from another thread while the test
  // looks at them.
  std::vector<Sorted> all() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Sorted> lines_;
};

// The app's end of the mode's standard input.
struct Input {
  // The driver reads from fds[0] and the test writes to fds[1]; -1 marks a closed writing end.
  int fds[2] = {-1, -1};
  // Close-on-exec keeps the writing end out of programs started meanwhile; a copy held there would
  // keep the driver from seeing the end of its input.
  Input() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Input() {
    close_writing();
    ::close(fds[0]);
  }
  void write(const std::string& bytes) {
    // Called before the driver reads, so the bytes have to fit in the pipe's buffer; a longer text
    // would block here.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writing() {
    if (fds[1] >= 0) ::close(fds[1]);
    // Lets the destructor call this again without harm: closing the same number twice could close
    // a descriptor opened in between.
    fds[1] = -1;
  }
};

// Runs the driver on one line, the input held open until the driver returns.
std::vector<Sorted> lines_for(const std::string& line) {
  Input input;
  input.write(line);
  Lines lines;
  auto result = google_auth::run_on(input.fds[0], lines.writer());
  // A refused request is still a successful run: the failure goes out as a line, and run_on itself
  // fails only when it can't read or write.
  EXPECT_TRUE(result) << line;
  return lines.all();
}

std::string reason_of(const std::vector<Sorted>& lines) {
  // The size is tested first, so that an empty list never reaches lines[0]. The text returned for
  // a mismatch equals no real reason, so the caller's comparison fails and shows it.
  if (lines.size() != 1 || lines[0]["type"] != "result" || lines[0]["ok"] != false)
    return "not one failure line";
  return lines[0]["reason"].get<std::string>();
}

TEST(Driver, ChecksInTheirOrder) {
  const std::string origin = R"("testOrigin":"http://127.0.0.1:9")";
  // Rows with two faults show the order. "signin" with a localhost origin gives "origin", so the
  // origin is checked before the operation. A timeout of 0 or 601 without a client gives
  // "timeout", so that check comes before the client's; 1 and 600 are within the range and get as
  // far as "client".
  struct Case {
    std::string line;
    const char* reason;
  } cases[] = {
      {"\n", "request"},
      {R"({"operation":"sign-in","baseUrl":"x"})"
       "\n",
       "request"},
      {R"({"operation":"signin",)" + origin + "}\n", "operation"},
      {R"({"operation":"Sign-in",)" + origin + "}\n", "operation"},
      {R"({"operation":"signin","testOrigin":"http://localhost:9"})"
       "\n",
       "origin"},
      {R"({"operation":"sign-in","timeoutSeconds":0,)" + origin + "}\n", "timeout"},
      {R"({"operation":"sign-in","timeoutSeconds":601,)" + origin + "}\n", "timeout"},
      {R"({"operation":"sign-in","timeoutSeconds":600,)" + origin + "}\n", "client"},
      {R"({"operation":"sign-in","timeoutSeconds":1,)" + origin + "}\n", "client"},
      {R"({"operation":"sign-in",)" + origin + "}\n", "client"},
      {R"({"operation":"sign-in","clientId":"a b",)" + origin + "}\n", "client"},
      {R"({"operation":"revoke",)" + origin + "}\n", "token"},
      {R"({"operation":"revoke","token":"a b",)" + origin + "}\n", "token"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_of(lines_for(c.line)), c.reason) << c.line;
}

TEST(Driver, AnInputClosedBeforeAnyLineIsAnEmptyRequest) {
  Input input;
  // With the writing end closed the driver reads an empty line at once, and answers it with a
  // result line like any other malformed request.
  input.close_writing();
  Lines lines;
  ASSERT_TRUE(google_auth::run_on(input.fds[0], lines.writer()));
  EXPECT_EQ(reason_of(lines.all()), "request");
}

TEST(Driver, UnreadableRequestsAndUnwritableLinesEndTheModeWithTheirText) {
  {
    Input input;
    input.write("{\"operation\":\"\xC3\"}\n");
    Lines lines;
    // No line is written in this case: the reading fails before there is a request to answer, and
    // the text is returned to the caller.
    EXPECT_EQ(google_auth::run_on(input.fds[0], lines.writer()).error(),
              "Unreadable sign-in request.");
    EXPECT_TRUE(lines.all().empty());
  }
  {
    Input input;
    // This request can be read but has no operation, so the driver has a failure line to write,
    // and the writer's own error becomes the result of the run.
    input.write("{}\n");
    auto closed = [](const Sorted&) -> std::expected<void, std::string> {
      return std::unexpected(std::string("Ostrel parent connection closed."));
    };
    EXPECT_EQ(google_auth::run_on(input.fds[0], closed).error(),
              "Ostrel parent connection closed.");
  }
}

TEST(Driver, ARevocationWritesItsResultLine) {
  testing_support::FakeOAuthProvider provider;
  // The empty body is no obstacle, as a 200 alone confirms the revocation.
  provider.server().script("/revoke", testing_support::ScriptedAnswer::json(200, ""));
  // The origin is given with a slash at its end, which is accepted and still leads to the scripted
  // path.
  auto lines = lines_for(R"({"operation":"revoke","token":"1//t","testOrigin":")" +
                         provider.origin() + "/\"}\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(models::json::dump(lines[0]), R"({"alreadyRevoked":false,"ok":true,"type":"result"})");
}

TEST(Driver, TheEndOfTheInputDuringASignInSilencesTheMode) {
  testing_support::FakeOAuthProvider provider;
  Input input;
  input.write(R"({"operation":"sign-in","clientId":"abc","testOrigin":")" + provider.origin() +
              "\"}\n");
  Lines lines;
  // On its own thread, because run_on returns only when the sign-in is over, and the test has to
  // close the input before that.
  auto running = std::async(std::launch::async,
                            [&] { return google_auth::run_on(input.fds[0], lines.writer()); });
  // The authorize line proves that the request was read and the sign-in has begun. Closing the
  // input before it could test an empty request instead.
  ASSERT_TRUE(lines.wait_for(1));
  EXPECT_EQ(lines.all()[0]["type"], "authorize");
  // The port of the callback server is known only from the redirect address inside this URL.
  auto authorization =
      testing_support::AuthorizationRequest::parse(lines.all()[0]["url"].get<std::string>());
  ASSERT_TRUE(authorization);
  input.close_writing();
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  // The end of the input counts as a normal end of the run, not as an error.
  EXPECT_TRUE(running.get());
  // Still only the authorize line: no cancelled or failed result is written, since the app that
  // would read it is gone.
  EXPECT_EQ(lines.all().size(), 1u);
  // The callback server is gone with the sign-in.
  EXPECT_FALSE(testing_support::return_to_callback(authorization->redirect_port(), "code=c"));
}

}  // namespace
