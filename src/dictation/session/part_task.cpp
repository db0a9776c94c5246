#include "dictation/session/part_task.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "dictation/transcriber/transcriber.hpp"
#include "models/clock.hpp"

namespace dictation::session {

namespace {

PartResult attempt(const PartJob& job, std::stop_token stop) {
  return dictation::transcriber::transcribe(
      {job.audio, job.client, job.mime, job.file_name, job.language, job.hints, job.context}, stop);
}

}  // namespace

PartTask::PartTask(PartJob job, std::shared_ptr<models::PermitPool> permits,
                   std::chrono::milliseconds retry_pause)
    : state_(std::make_shared<State>()) {
  try {
    thread_ = std::jthread(run, std::move(job), std::move(permits), retry_pause, state_);
  } catch (const std::system_error&) {
    // No thread to run on: the task has ended without a result, which its reader reports.
    state_->done = true;
  }
}

void PartTask::run(std::stop_token stop, PartJob job, std::shared_ptr<models::PermitPool> permits,
                   std::chrono::milliseconds retry_pause, std::shared_ptr<State> state) {
  std::optional<PartResult> result;
  try {
    if (auto permit = permits->acquire(stop)) {
      PartResult first = attempt(job, stop);
      if (stop.stop_requested()) {
        // Abandoned in flight: no result, as for a task stopped while it waited.
      } else if (first) {
        result = std::move(first);
      } else {
        // The second answer is final, success or error; the first error is dropped.
        if (models::sleep_for(retry_pause, stop)) result = attempt(job, stop);
      }
    }
  } catch (const std::exception&) {
    result.reset();
  }
  {
    std::lock_guard lock(state->mu);
    state->result = std::move(result);
    state->done = true;
  }
  state->cv.notify_all();
}

void PartTask::abort() {
  thread_.request_stop();
}

std::optional<PartResult> PartTask::wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done; });
  return state_->result;
}

bool PartTask::done() const {
  std::lock_guard lock(state_->mu);
  return state_->done;
}

}  // namespace dictation::session
