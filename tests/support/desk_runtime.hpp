#pragma once
// The real runtime on a simulated Mac whose scene is a file the test keeps (and may replace as it
// goes), with the fake model service standing in for the model provider: reached by a model key
// of the runtime's own, or as the hosted relay.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/dictation_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"
#include "support/temp_dir.hpp"

namespace e2e {

// The scene file of the simulated Mac, in a folder that goes with the test.
struct SceneFile {
  testing_support::TempDir scenes;
  std::filesystem::path scene = scenes / "scene.json";

  // Replaces the scene file in one step, as the simulated desktop expects.
  void show(const std::string& text) const {
    auto next = scenes / "next.json";
    testing_support::write_file(next, text);
    std::filesystem::rename(next, scene);
  }

  // Where the simulated desktop logs what was done on it, and what it logged.
  std::filesystem::path log_file() const { return scene.string() + ".log"; }
  std::string log() const {
    std::ifstream file(log_file());
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
};

// The runtime with its own model key, the fake service as the model provider.
struct DeskRuntime : SceneFile {
  testing_support::FakeModelService openai;
  std::unique_ptr<Runtime> rt;

  explicit DeskRuntime(const std::string& scene_text) {
    testing_support::write_file(scene, scene_text);
    testing_support::ChildOptions options{{},
                                          {{"OSTREL_SIM_DESKTOP", scene.string()},
                                           {"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}};
    rt = std::make_unique<Runtime>(options, R"(,"apiKey":"sk-e2e-test")");
  }
};

// The runtime in hosted mode, the fake service as the relay, on a data folder in the same kept
// folder as the scene.
struct HostedDesk : SceneFile {
  testing_support::FakeModelService relay;
  std::unique_ptr<Runtime> rt;

  void start(const std::string& scene_text, const std::string& device_token) {
    testing_support::write_file(scene, scene_text);
    testing_support::ChildOptions options;
    options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
    rt = std::make_unique<Runtime>(options, hosted_line(relay, device_token),
                                   (scenes / "data").string());
  }
};

}  // namespace e2e
