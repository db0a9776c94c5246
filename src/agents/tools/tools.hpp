#pragma once
// The agents feature's own tools of a turn and what it adds to a turn's context: the question
// tool and the job's tools (its timetable, routine creation and notes) with the messages of the
// task's helper and of its job. Each group is one fragment in its fixed place of the merged tool
// table (src/main); the web tools are agents/web's.

#include <string_view>

#include "tool/tool.hpp"
#include "tool/turn.hpp"

namespace agents::tools {

inline constexpr std::string_view kMayNotRepeat =
    "Only a helper's own job can repeat, and a scheduled run can't change its schedule.";
inline constexpr std::string_view kMayNotCreateRoutines = "This job cannot create routines.";

// Whether the job may schedule itself: the helpers' routines are there, the task is a helper's,
// and it is no routine's run.
bool may_schedule(const tool::Turn& turn);

// `ask_question`, offered in every turn and first in its list. The turn runs it only as the one
// call of its step.
tool::Tools question_tools();

// `set_job_timetable` (offered when the job may schedule itself), `schedule_routine` (offered by
// the routines, not here) and `job_notes` (agent mode); the messages of the task's helper at the
// front of the input and those of the job (the continuation note, the hand-off packet, the Not
// now note and the brief) just before the current request.
tool::Tools job_tools();

}  // namespace agents::tools
