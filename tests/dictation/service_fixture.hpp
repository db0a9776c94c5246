#pragma once
// A dictation service in memory whose model client reaches the fake model service, with clocks
// the test drives and a record of every clean-up call it made; typing into other apps is off
// unless the test switches it on.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dictation/dictation.hpp"
#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"

namespace dictation_test {

using namespace std::chrono_literals;

inline const std::string kResponses = "/v1/responses";
inline const std::string kTranscriptions = "/v1/audio/transcriptions";
inline constexpr uint64_t kWallNow = 1'800'000'000'000;

// A completed Responses answer whose one output text is {"text": text}.
inline std::string cleaned_answer(const std::string& text) {
  models::json::Value a = *models::json::parse(
      R"({"id":"resp_1","status":"completed","output":[{"type":"message","role":"assistant",)"
      R"("content":[{"type":"output_text"}]}],"usage":{"input_tokens":30,"output_tokens":5}})");
  a["output"][0]["content"][0]["text"] = models::json::dump(models::json::Sorted{{"text", text}});
  return models::json::dump(a);
}

struct Service {
  testing_support::TestLedger ledger;
  testing_support::FakeModelService fake;
  const dictation::Instant base = std::chrono::steady_clock::now();
  // Monotonic time the test moved on by hand.
  std::chrono::milliseconds shifted{0};
  // How long the model takes: the clock reads this much later once a clean-up request arrived.
  std::chrono::milliseconds model_takes{0};
  // The time-out each clean-up call was given.
  std::vector<std::chrono::milliseconds> timeouts;
  // Runs while a clean-up call is out, before it is sent.
  std::function<void()> during_cleanup;
  // When set, the call really waits this long instead of its own time-out.
  std::optional<std::chrono::milliseconds> real_timeout;
  std::shared_ptr<dictation::Dictation> d;

  // `desktop_input` is the start-up's switch for typing into other apps; the target worker runs on
  // `target_clock`.
  explicit Service(bool desktop_input = false,
                   std::shared_ptr<dictation::target::Clock> target_clock =
                       std::make_shared<models::SystemClock>()) {
    dictation::Outside outside;
    outside.target_clock = std::move(target_clock);
    outside.monotonic = [this] {
      return base + shifted + (fake.request_count() > 0 ? model_takes : 0ms);
    };
    outside.wall_ms = [] { return kWallNow; };
    outside.send_cleanup = [this](std::chrono::milliseconds timeout, const provider::OpenAi& client,
                                  models::json::Sorted body) {
      timeouts.push_back(timeout);
      if (during_cleanup) during_cleanup();
      return dictation::cleanup::request(real_timeout.value_or(timeout), client, std::move(body));
    };
    d = dictation::Dictation::create(
        testing_support::direct(fake, ledger).for_trigger(receipt::Trigger::dictation),
        "gpt-6-luna", desktop_input, std::move(outside));
  }

  void answer_cleanups(std::vector<std::string> texts) {
    std::vector<testing_support::ScriptedAnswer> answers;
    for (auto& t : texts)
      answers.push_back(testing_support::ScriptedAnswer::json(200, cleaned_answer(t)));
    fake.script(kResponses, std::move(answers));
  }

  void set(dictation::prefs::PreferencesPatch patch) {
    auto updated = d->prefs().update(patch);
    ASSERT_TRUE(updated) << updated.error().message;
  }

  size_t cleanup_requests() const {
    size_t n = 0;
    for (const auto& r : fake.requests())
      if (r.target == kResponses) ++n;
    return n;
  }

  std::vector<dictation::history::Entry> history() const {
    return d->history().list(std::nullopt, 1000, dictation::prefs::Retention::month, kWallNow);
  }
};

}  // namespace dictation_test
