#pragma once
// What the session tests share: a data folder, a model service whose answers the test scripts,
// an uptime clock the test moves, and recordings of each audio type.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dictation/session/sessions.hpp"
#include "support/eventually.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/temp_dir.hpp"

namespace session_testing {

namespace ds = dictation::session;
namespace fs = std::filesystem;
using namespace std::literals;

inline const std::string kTranscriptions = "/v1/audio/transcriptions";
inline const std::string kEbml = "\x1A\x45\xDF\xA3";

// A WebM recording of `size` bytes (at least 4).
inline std::string webm(size_t size = 16, char fill = 'w') {
  return kEbml + std::string(size - kEbml.size(), fill);
}
inline std::string wav() {
  return "RIFF\x24\0\0\0WAVEfmt "s;
}
inline std::string mp4() {
  return "\0\0\0\x18"
         "ftypM4A "s;
}

// An uptime clock that moves only when the test says so.
class TestUptime {
 public:
  ds::UptimeClock clock() const {
    return [ticks = ticks_] {
      return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ticks->load()));
    };
  }
  void advance(std::chrono::nanoseconds by) { ticks_->fetch_add(by.count()); }

 private:
  std::shared_ptr<std::atomic<int64_t>> ticks_ = std::make_shared<std::atomic<int64_t>>(1'000);
};

using testing_support::eventually;

struct SessionsTest : ::testing::Test {
  testing_support::TempDir data;
  testing_support::TestLedger ledger;
  testing_support::FakeModelService fake;
  provider::OpenAi client = testing_support::direct(fake, ledger);
  TestUptime uptime;
  ds::Sessions sessions{data.path(), ds::Timing{uptime.clock(), 1ms}};
  fs::path spool = data / "dictation-spool";

  SessionsTest() {
    fake.script(kTranscriptions,
                testing_support::ScriptedAnswer::json(200, R"({"text":" heard "})"));
  }

  std::string start(std::string mime = "audio/webm", std::string language = "auto",
                    uint64_t created_at = 1'700'000'000'000) {
    auto id = sessions.start({mime, language, {}}, {"Quinoa"},
                             dictation::TranscriptionContext::general, created_at);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or("");
  }

  // The results of every part of a session, in index order, once each has ended.
  std::vector<std::optional<ds::PartResult>> results(const std::string& id) {
    std::vector<std::optional<ds::PartResult>> out;
    auto session = sessions.take(id);
    EXPECT_TRUE(session);
    if (!session) return out;
    for (const auto& [index, task] : session->parts) out.push_back(task.wait());
    return out;
  }

  std::vector<std::string> folder_names(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace session_testing
