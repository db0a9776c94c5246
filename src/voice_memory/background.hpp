#pragma once
// The fold a regular voice session starts in the background. It runs on a thread the runner owns,
// never detached: its outcome is dropped, and at shutdown the runner asks it to stop (the model
// call is abandoned) and joins it. While one fold still runs no second one starts; it would only
// answer "recent" or "busy".

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "models/clock.hpp"
#include "provider/openai.hpp"
#include "voice_memory/memory.hpp"

namespace voice_memory {

class BackgroundFold {
 public:
  explicit BackgroundFold(
      std::shared_ptr<const models::Clock> clock = std::make_shared<models::SystemClock>());
  BackgroundFold(const BackgroundFold&) = delete;
  BackgroundFold& operator=(const BackgroundFold&) = delete;
  ~BackgroundFold();

  // Starts one fold with these copies; false when one still runs or the runner has stopped.
  bool launch(VoiceMemory memory, provider::OpenAi client, std::string model);
  // Stops a running fold and joins it; nothing starts afterwards.
  void stop();
  // Whether a fold has started and not yet ended.
  bool running() const;

 private:
  std::shared_ptr<const models::Clock> clock_;
  mutable std::mutex mu_;
  bool stopped_ = false;
  std::shared_ptr<std::atomic<bool>> done_;
  std::jthread thread_;
};

}  // namespace voice_memory
