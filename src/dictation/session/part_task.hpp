#pragma once
// The background transcription of one accepted part. It runs on a thread of its own that belongs
// to the task (and so to the part's session): it waits for a permit of the pool, transcribes the
// audio, and after a failure waits the retry pause and transcribes once more, holding the permit
// throughout. Dropping the task stops it where it waits and joins it; a transcription request
// already under way is not cut short, so a drop may wait for it to end.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dictation/transcriber/intake.hpp"
#include "models/app_error.hpp"
#include "models/permits.hpp"
#include "provider/openai.hpp"

namespace dictation::session {

// A part's transcript (trimmed, possibly empty) or the transcription's error.
using PartResult = models::Result<std::string>;

// What one part's transcription needs; the task owns it.
struct PartJob {
  provider::OpenAi client;
  std::string audio;
  std::string mime;
  std::string file_name;
  std::string language;
  std::vector<std::string> hints;
  TranscriptionContext context = TranscriptionContext::general;
};

class PartTask {
 public:
  // Starts the task. The pool is shared with every other part and recovered recording.
  PartTask(PartJob job, std::shared_ptr<models::PermitPool> permits,
           std::chrono::milliseconds retry_pause);
  PartTask(PartTask&&) = default;
  PartTask& operator=(PartTask&&) = default;

  // Asks the task to stop where it waits (for a permit, or in the pause before the retry).
  void abort();
  // Waits until the task has ended: its result, or none when it ended without one (it was
  // aborted, or failed abnormally).
  std::optional<PartResult> wait() const;
  // Whether the task has ended.
  bool done() const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable_any cv;
    bool done = false;
    std::optional<PartResult> result;
  };
  static void run(std::stop_token stop, PartJob job, std::shared_ptr<models::PermitPool> permits,
                  std::chrono::milliseconds retry_pause, std::shared_ptr<State> state);

  // Declared before the thread, so that the thread is stopped and joined first.
  std::shared_ptr<State> state_;
  std::jthread thread_;
};

}  // namespace dictation::session
