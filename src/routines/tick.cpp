/*
 * Moves the routines on by one step: settles runs that have ended, starts or defers those that are
 * due, then decides whether the machine must stay awake. The step runs under the store's step
 * lock, but each routine is saved on its own, so one failed save does not hold up the others. A
 * started run is written to its routine or, failing that, remembered in the store's unrecorded
 * runs, which block another start while the task is in flight.
 */
#include "routines/tick.hpp"

#include <algorithm>

#include "agents/registry/registry.hpp"
#include "platform/platform.hpp"
#include "provider/openai.hpp"
#include "records/agent_requests.hpp"
#include "routines/store/from_job.hpp"
#include "routines/store/routines.hpp"

namespace routines {

namespace {

// Each value is a single bit of the platform's reachability flags, so `online_from_flags` can test
// them one by one with a mask.
constexpr uint32_t kReachable = 2;
constexpr uint32_t kConnectionRequired = 4;
constexpr uint32_t kConnectionOnTraffic = 8;
constexpr uint32_t kInterventionRequired = 16;
constexpr uint32_t kConnectionOnDemand = 32;

// Waiting counts as in flight too, so a task that is held up still blocks its routine's next run.
bool in_flight(models::TaskStatus status) {
  return status == models::TaskStatus::Queued || status == models::TaskStatus::Running ||
         status == models::TaskStatus::Waiting;
}

// The task's snapshot, or none when the registry does not know it.
std::optional<models::AgentTask> task_of(const agents::Agents& agents, std::string_view id) {
  auto record = agents.get(id);
  if (!record) return std::nullopt;
  return (*record)->snapshot();
}

void settle(Routines& store, const agents::Agents& agents, const Routine& routine, uint64_t now) {
  if (!routine.task_id || !routine.last_turn_id) return;
  const auto task = task_of(agents, *routine.task_id);
  // With the task gone its outcome cannot be known. The run is marked failed without adding to the
  // failure count, and clearing the task id makes the next run start a new task.
  if (!task) {
    (void)store.change(routine.id, [](Routine& r) {
      r.last_state = RunState::failed;
      r.task_id.reset();
    });
    return;
  }
  if (task->turn_id != *routine.last_turn_id || in_flight(task->status)) return;
  const models::TaskStatus status = task->status;
  (void)store.change(routine.id, [&](Routine& r) {
    r.updated_at = now;
    if (status == models::TaskStatus::Completed) {
      r.last_state = RunState::completed;
      r.consecutive_failures = 0;
    } else if (status == models::TaskStatus::Failed) {
      r.last_state = RunState::failed;
      r.consecutive_failures += 1;
      // The count already includes this failure, and only a completed run sets it back to zero.
      // Once paused, the routine no longer appears in `due`.
      if (r.consecutive_failures >= kFailuresToPause) {
        r.paused = true;
        r.pause_reason = pause_reason(r.consecutive_failures);
      }
    } else {
      // Any other ending is neither success nor failure, so the count of failures in a row stays
      // as it was.
      r.last_state = RunState::skipped;
    }
  });
}

// Drops the remembered runs whose tasks have ended or are gone; true while one is in flight.
bool settle_unrecorded(const Routines& store, const agents::Agents& agents) {
  auto& runs = store.unrecorded();
  bool any = false;
  for (auto it = runs.begin(); it != runs.end();) {
    const auto task = task_of(agents, it->second.task_id);
    // The turn must match as well: if the task has gone on to another turn, the remembered run is
    // over and its entry is erased.
    if (task && task->turn_id == it->second.turn_id && in_flight(task->status)) {
      any = true;
      ++it;
    } else {
      it = runs.erase(it);
    }
  }
  return any;
}

bool network_online() {
  return online_from_flags(platform::current()->reachability().any_address_flags());
}

// Starts or continues the routine's run; the task as it then stands.
models::Result<models::AgentTask> start_run(agents::Agents& agents, const Routine& routine,
                                            const std::optional<models::AgentTask>& previous,
                                            const std::string& text) {
  // Without an earlier task a new one is started with the routine's helper; otherwise the run
  // becomes a follow-up in the same task.
  if (!previous) {
    models::StartAgent request;
    request.prompt = text;
    request.mode = models::TaskMode::Agent;
    request.helper_id = routine.helper_id;
    return agents.start_handed_off(request, std::nullopt, routine.id);
  }
  models::FollowupAgent followup;
  followup.prompt = text;
  return agents.continue_task(previous->id, followup, std::nullopt, std::nullopt, routine.id);
}

}  // namespace

std::string pause_reason(uint32_t failures) {
  return "Paused after " + std::to_string(failures) + " unsuccessful runs back to back.";
}

bool online_from_flags(std::optional<uint32_t> flags) {
  // Unknown flags count as online, so a failed query does not hold routines back. Otherwise 2 is
  // online, 6 (connection required) is offline, 14 (made on traffic) is online, and 30 (needs
  // intervention) is offline.
  if (!flags) return true;
  const uint32_t f = *flags;
  if (!(f & kReachable)) return false;
  if (!(f & kConnectionRequired)) return true;
  return (f & (kConnectionOnTraffic | kConnectionOnDemand)) && !(f & kInterventionRequired);
}

std::vector<std::string> tick(app::AppState& state, uint64_t now) {
  std::vector<std::string> started;
  if (!state.routines || !state.agents) return started;
  Routines& store = *state.routines;
  agents::Agents& agents = *state.agents;
  const auto step = store.lock_step();

  // Settling must come before `due` is read, since it can pause a routine or clear its task id,
  // and `due` hands out copies that would miss the change.
  for (const Routine& routine : store.running()) settle(store, agents, routine, now);
  bool unrecorded_in_flight = settle_unrecorded(store, agents);

  // What keeps due routines from starting: no credential, no network, no free task permit. The
  // sleep guard is neither taken nor held for routines that only wait on one of these: taken and
  // released again in the same step, it would be one power assertion a minute for nothing.
  const bool credential = state.provider && state.provider->key_present();
  bool offline = false;
  const std::vector<Routine> due = store.due(now);
  if (!due.empty()) {
    if (!network_online()) {
      offline = true;
      for (const Routine& routine : due) {
        (void)store.change(routine.id, [&](Routine& r) {
          r.next_run_at = now + kWaitMs;
          r.waiting_for = std::string(kNetwork);
        });
      }
    } else {
      for (const Routine& routine : due) {
        if (!credential) {
          (void)store.postpone(routine.id, now + kWaitMs);
          continue;
        }
        // Counted from now, not from the missed time, so missed runs collapse into one: a
        // 15-minute routine that is an hour late runs once, then again in 15 minutes.
        const uint64_t next = routine.schedule.next_after(now).value_or(now + kRetryMs);
        // A run this tick started but could not record is still under way: nothing new starts.
        if (store.unrecorded().contains(routine.id)) {
          (void)store.postpone(routine.id, now + kRetryMs);
          continue;
        }
        std::optional<models::AgentTask> previous;
        if (routine.task_id) previous = task_of(agents, *routine.task_id);
        // The earlier run is still going, so this turn is passed over and the routine waits for
        // its next regular time, not for a short retry.
        if (previous && in_flight(previous->status)) {
          (void)store.change(routine.id, [&](Routine& r) {
            r.next_run_at = next;
            r.last_state = RunState::skipped;
          });
          continue;
        }
        // The run can start: the Mac stays awake from its start on.
        if (agents.free_permits() > 0) store.keep_awake(true);
        // The number is stored only once the run is recorded, so a start that fails leaves it to
        // be used again.
        const uint32_t n = routine.run_count + 1;
        auto task = start_run(agents, routine, previous, run_prompt(routine, n));
        if (!task) {
          (void)store.postpone(routine.id, now + kRetryMs);
          continue;
        }
        // The task is already under way here, so forgetting it would let a later step start a
        // second one. The flag is set by hand because `settle_unrecorded` has already run in this
        // step.
        const auto remember = [&] {
          store.unrecorded()[routine.id] = UnrecordedRun{task->id, task->turn_id};
          unrecorded_in_flight = true;
          (void)store.postpone(routine.id, now + kRetryMs);
        };
        if (!agents.mark_routine(task->id, routine.id)) {
          remember();
          continue;
        }
        auto recorded = store.change(routine.id, [&](Routine& r) {
          r.task_id = task->id;
          r.last_turn_id = task->turn_id;
          r.last_state = RunState::running;
          r.waiting_for.reset();
          r.last_run_at = now;
          r.run_count = n;
          r.next_run_at = next;
          r.updated_at = now;
        });
        // A failed save leaves the routine unchanged and still due. Even if the postponement fails
        // too, the remembered entry stops a duplicate start.
        if (!recorded) {
          remember();
          continue;
        }
        started.push_back(routine.id);
      }
    }
  }

  // Permits are read again because the starts above may have used them up.
  const bool startable = credential && !offline && agents.free_permits() > 0;
  bool due_soon = false;
  for (const Routine& r : store.all())
    if (!r.paused && r.next_run_at <= now + kLookAheadMs) due_soon = true;
  // This final decision also corrects the early `keep_awake(true)`: if that start failed and
  // nothing else needs the guard, it is released here. The lists are read afresh so that they
  // include this step's changes.
  store.keep_awake(!store.running().empty() || unrecorded_in_flight || (due_soon && startable));
  return started;
}

}  // namespace routines
