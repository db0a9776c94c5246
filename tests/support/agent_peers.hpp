#pragma once
// What the agent-task end-to-end tests share: the relay's streamed replies made of output items
// (support/model_replies.hpp), and the real runtime in hosted mode over a data folder the test
// keeps, followed through its task routes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "models/json.hpp"
#include "support/dictation_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_replies.hpp"
#include "support/runtime_fixture.hpp"
#include "support/temp_dir.hpp"

namespace e2e {

// The relay's path of the model requests of a turn.
inline const std::string kRelayResponses = "/api/v1/responses";

using testing_support::replies::call_item;
using testing_support::replies::completed_event;
using testing_support::replies::completed_reply;
using testing_support::replies::Completion;
using testing_support::replies::message_item;
using testing_support::replies::plain_reply;
using testing_support::replies::sse_event;

inline models::json::Sorted body_of(const testing_support::HttpReply& reply) {
  return models::json::Sorted::parse(reply.body, nullptr, false);
}

inline std::vector<std::string> event_texts(const models::json::Sorted& task) {
  std::vector<std::string> out;
  for (auto& e : task["events"]) out.push_back(e.value("message", ""));
  return out;
}

// Requests to the local API of the runtime that `Self` holds in `rt`, once it has started.
template <class Self>
struct LocalCalls {
  testing_support::HttpReply call(std::string_view method, const std::string& path,
                                  std::optional<std::string> body = std::nullopt) {
    return send(static_cast<Self&>(*this).rt->port, method, path, std::move(body));
  }
  testing_support::HttpReply post(const std::string& path, const models::json::Sorted& body) {
    return call("POST", path, models::json::dump(body));
  }
};

// The runtime with a model key of its own, `openai` standing in for the model provider.
struct KeyedRuntime : LocalCalls<KeyedRuntime> {
  testing_support::FakeModelService openai;
  std::unique_ptr<Runtime> rt;

  void start() {
    rt = std::make_unique<Runtime>(
        testing_support::ChildOptions{{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}},
        R"(,"apiKey":"sk-e2e-test")");
    ASSERT_NE(rt->port, 0);
  }
};

// The runtime in hosted mode against `relay`, on a data folder that outlives each start.
struct TaskRuntime : LocalCalls<TaskRuntime> {
  explicit TaskRuntime(std::string device_token) : device_token(std::move(device_token)) {}

  std::string device_token;
  testing_support::FakeModelService relay;
  testing_support::TempDir keep;
  std::filesystem::path data = keep / "data";
  testing_support::ChildOptions options{};
  std::unique_ptr<Runtime> rt;

  void start() {
    rt = std::make_unique<Runtime>(options, hosted_line(relay, device_token), data.string());
    ASSERT_NE(rt->port, 0);
  }

  models::json::Sorted task(const std::string& id) { return body_of(call("GET", "/agents/" + id)); }

  // Follows the task until `done` holds for it (each read is an answer of the runtime).
  models::json::Sorted wait_for(const std::string& id,
                                const std::function<bool(const models::json::Sorted&)>& done,
                                std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    models::json::Sorted t;
    while (std::chrono::steady_clock::now() < until) {
      t = task(id);
      if (done(t)) return t;
      std::this_thread::yield();
    }
    ADD_FAILURE() << "task " << id << " never reached the state: " << models::json::dump(t);
    return t;
  }

  models::json::Sorted wait_status(const std::string& id, const std::string& status) {
    return wait_for(id,
                    [&](const models::json::Sorted& t) { return t.value("status", "") == status; });
  }

  std::string start_task(const std::string& prompt, const std::string& mode) {
    auto reply = post("/agents", {{"prompt", prompt}, {"mode", mode}});
    EXPECT_EQ(reply.status, 202) << reply.body;
    return body_of(reply).value("id", "");
  }

  // The bodies of the model requests the relay received, in order.
  std::vector<models::json::Sorted> request_bodies() const {
    std::vector<models::json::Sorted> out;
    for (auto& r : relay.requests())
      if (r.target == kRelayResponses)
        out.push_back(models::json::Sorted::parse(r.body, nullptr, false));
    return out;
  }
};

}  // namespace e2e
