#include "agents/turn/turn.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>

#include "agents/answer_style/answer_style.hpp"
#include "agents/drive_pause/hold.hpp"
#include "agents/job/handoff_ops.hpp"
#include "agents/job/job_text.hpp"
#include "agents/turn/instructions.hpp"
#include "agents/turn/turn_context.hpp"
#include "agents/turn/turn_input.hpp"
#include "agents/turn/turn_request.hpp"
#include "agents/web/citations.hpp"
#include "agents/web/web_tools.hpp"
#include "desktop/actions.hpp"
#include "models/clock.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "tool/tool.hpp"
#include "tool/turn.hpp"
#include "voice/preferred_languages.hpp"
#include "voice/reply_languages.hpp"

namespace agents {

namespace {

using models::AppError;
using models::json::Sorted;
using models::json::Value;
using Clock = std::chrono::steady_clock;

template <class N>
N saturating_increment(N n) {
  return n == std::numeric_limits<N>::max() ? n : n + 1;
}

const std::string* string_member(const Value& v, std::string_view key) {
  const Value* m = models::json::member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

Sorted developer(std::string_view text) {
  return Sorted{{"role", "developer"}, {"content", text}};
}

// Output items go back to the model as they came, in the input list's own JSON form.
Sorted sorted_of(const Value& v) {
  return Sorted::parse(models::json::dump(v));
}

std::string joined_text(const Value& output) {
  return web::clean_citations(models::joined_output_texts(output));
}

// A uniform number in [0, 1): a 128-bit random value mod 10,000, over 10,000.
double retry_jitter() {
  try {
    std::random_device device;
    unsigned __int128 value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 32) | device();
    return static_cast<double>(static_cast<uint32_t>(value % 10'000)) / 10'000.0;
  } catch (...) {
    return 0.5;
  }
}

// Waits out the pause unless the task is cancelled first; false when cancelled.
bool pause_unless_cancelled(const Cancellation& cancellation, std::chrono::milliseconds pause) {
  models::sleep_for(pause, cancellation.cancelled());
  return !cancellation.is_cancelled();
}

// How the conversation reads a stored hand-off packet, and an older row that carries one.
HandoffTexts handoff_texts() {
  HandoffTexts texts;
  texts.context_text = [](const job::Handoff& packet, std::string_view heading) {
    return job::context_text(packet, heading);
  };
  texts.split_legacy_row = [](std::string_view text) -> std::optional<LegacyRow> {
    auto split = job::split_legacy_row(text);
    if (!split) return std::nullopt;
    return LegacyRow{std::move(split->first), std::move(split->second)};
  };
  return texts;
}

// The task's helper as the history stores it; none when the task has none or it is gone.
std::optional<helpers::Helper> stored_helper(const RunServices& run,
                                             const models::AgentTask& task) {
  if (!task.helper_id || !run.history) return std::nullopt;
  for (const auto& h : run.history->helpers()) {
    if (h.id == *task.helper_id) return h;
  }
  return std::nullopt;
}

// The reply languages and the answer style are read afresh for every request, so a choice made
// during a turn applies to its next request. Without the process's reply languages the sentence
// follows the user's language.
std::string current_instructions(const RunServices& run) {
  const auto& languages = run.services.reply_languages;
  return turn_instructions(
      languages ? voice::language::typed_instruction(*languages) : voice::language::instruction({}),
      run.services.answer_style->current().instruction());
}

// A call whose name no tool of the table runs, the desktop's included: outside agent mode there
// are no such tools at all; in agent mode it is no desktop action.
AppError unknown_tool(const models::StartAgent& request) {
  if (request.mode != models::TaskMode::Agent) return AppError::forbidden(kNoDesktopTools);
  return AppError::bad_request(desktop::kUnknownTool);
}

struct Loop {
  const RunServices& uses;
  const std::shared_ptr<TaskRecord>& record;
  const models::StartAgent& request;
  const TurnChecks& checks;
  Cancellation& cancellation;
  // The turn as its tools see it, over the input list below.
  tool::Turn& view;
  // The desktop tools' state of this turn (its unverified-action flag included) and what they
  // are guarded by, kept in the turn's slots.
  DesktopSlot& desk;
  std::vector<Sorted>& input = view.input;
  // The month's spending, against which the job's cap is checked.
  receipt::Ledger* ledger = uses.services.ledger.get();

  std::vector<Sorted> tools{};
  std::string model{};
  job::Budget budget{};
  Clock::time_point start{};
  std::chrono::nanoseconds waited_at_start{0};
  uint32_t steps = 0;
  bool second_wind_used = false;
  bool empty_retry_used = false;
  bool ran_long_used = false;

  // What a step gives: the turn's end, its failure, or on to the next step.
  using Step = std::optional<models::Result<TurnEnd>>;

  static Step end(TurnEnd e) { return models::Result<TurnEnd>(std::move(e)); }
  static Step fail(AppError e) { return models::Result<TurnEnd>(std::unexpected(std::move(e))); }

  models::Result<TurnEnd> run() {
    for (;;) {
      if (Step outcome = step()) return std::move(*outcome);
    }
  }

  Step step() {
    // Time spent waiting for the user does not count against the part.
    const Clock::time_point working_start = start + std::chrono::duration_cast<Clock::duration>(
                                                        cancellation.waited() - waited_at_start);
    auto spent = checks.segment_spent(*record, budget, steps, working_start, ledger);
    if (!spent) return fail(spent.error());
    if (std::holds_alternative<long_job::RunOn>(*spent)) return end(NextPart{});
    if (auto* q = std::get_if<models::PendingQuestion>(&*spent)) return end(Question{*q});
    if (auto cap = checks.cap_reached(record->snapshot(), ledger)) {
      if (auto s = record->event(kCapPausedEvent); !s) return fail(s.error());
      return end(Question{std::move(*cap)});
    }
    checks.refresh_brief(input, record->snapshot(), 0);
    if (cancellation.is_cancelled()) return fail(AppError::cancelled());
    if (auto reason = cancellation.yielded()) {
      if (Step held = hold(std::move(*reason))) return held;
    }

    if (auto s = record->event(steps == 0 ? kConsideringEvent : kReviewingEvent); !s) {
      return fail(s.error());
    }
    Sorted body = turn_request_body(
        TurnBody{model, request.mode, input, tools, current_instructions(uses), ran_long_used});
    if (auto s = clear_live_response(*record); !s) return fail(s.error());
    TurnRequestHooks hooks;
    hooks.cancellation = &cancellation;
    hooks.set_live_response = [this](const std::string& text, const std::string& summary) {
      return set_live_response(*record, text, summary);
    };
    TurnRequestState state;
    auto reply =
        send_turn_request(*uses.model_client, record->snapshot(), std::move(body), hooks, state);
    if (!reply) return failed_request(reply.error());
    return replied(*reply, state);
  }

  // The user took the mouse or keyboard: pause until they hand it back, or stop. A resume goes on
  // with this step's request, without its job checks again.
  Step hold(std::string reason) {
    // The same limit as the runner's for this part.
    const auto deadline = start + budget.working_time + std::chrono::seconds(300) +
                          std::chrono::duration_cast<Clock::duration>(cancellation.waited());
    auto held = drive_pause::hold(uses.services.drive_pause, *record, uses.services.desktop.get(),
                                  std::move(reason), deadline);
    if (!held) return fail(held.error());
    if (auto* stopped = std::get_if<drive_pause::Stopped>(&*held)) {
      return end(Answer{took_back_control(stopped->reason, stopped->ended)});
    }
    if (auto* timed_out = std::get_if<drive_pause::TimedOut>(&*held)) {
      return end(Answer{std::move(timed_out->answer)});
    }
    auto& resumed = std::get<drive_pause::Resumed>(*held);
    if (auto s = resume_driving(*record); !s) return fail(s.error());
    // The screen may have changed under the user's hands: the next action needs a fresh capture,
    // and the watch starts again from where the pointer is now.
    desk.state.after_pause = true;
    desk.state.last_capture.reset();
    if (const auto& desktop = uses.services.desktop) {
      desk.guards.start_watch(*desktop, record->cancellation(), desk.state.hands);
      desk.state.hands.last_pointer = desktop->pointer();
    }
    resumed.closing.release();
    input.push_back(developer(drive_pause::resume_note(resumed.reason)));
    return std::nullopt;
  }

  Step failed_request(const AppError& error) {
    if (drop_hosted_search(error, tools, input)) return std::nullopt;
    if (cancellation.yielded()) return std::nullopt;  // the step's checks end the turn
    const auto hiccup = checks.hiccup(error);
    if (!hiccup || second_wind_used) return fail(error);
    second_wind_used = true;
    if (auto s = note_second_wind(*record); !s) return fail(s.error());
    const auto pause =
        uses.services.job_settings->retry_pause().value_or(checks.pause(*hiccup, retry_jitter()));
    if (!pause_unless_cancelled(cancellation, pause)) return fail(AppError::cancelled());
    return std::nullopt;
  }

  Step replied(const Value& reply, const TurnRequestState& state) {
    second_wind_used = false;
    if (cancellation.is_cancelled()) return fail(AppError::cancelled());
    if (auto s = record_step(*record, model, reply); !s) return fail(s.error());
    if (!models::text::is_blank(state.last_summary)) {
      const std::string text =
          "Public reasoning summary: " + std::string(models::text::trim(state.last_summary));
      if (auto s = record->commentary(text); !s) return fail(s.error());
    }
    if (checks.provider_stop(reply) == 2 && !ran_long_used) {
      ran_long_used = true;
      input.push_back(developer(kRanLongNote));
      if (auto s = record->event(kRanLongEvent); !s) return fail(s.error());
      return std::nullopt;
    }
    if (auto s = checks.check_stop(reply); !s) return fail(s.error());
    const Value* output = models::json::member(reply, "output");
    if (!output || !output->is_array()) return fail(AppError::unavailable(kNoTaskOutput));
    for (const auto& line : web::search_steps(*output)) {
      if (auto s = record->event(line); !s) return fail(s.error());
    }
    const auto calls = function_calls(*output);
    if (calls.empty()) return final_text(*output);
    return tool_calls(*output, calls);
  }

  Step final_text(const Value& output) {
    if (desk.state.unverified_action) return fail(AppError::unavailable(kUnverifiedAction));
    std::string text = joined_text(output);
    if (!models::text::is_blank(text)) {
      if (text.size() > kMaxAnswerBytes) return fail(AppError::unavailable(kResultTooLong));
      return end(Answer{std::move(text)});
    }
    if (empty_retry_used) return fail(AppError::unavailable(kNoFinalResult));
    empty_retry_used = true;
    input.push_back(developer(kEmptyReplyNote));
    if (auto s = record->event(kEmptyReplyEvent); !s) return fail(s.error());
    steps = saturating_increment(steps);
    return std::nullopt;
  }

  // The question tool's call: the only one of its step, after any action was verified, its
  // arguments held to the question's own limit.
  Step ask(const tool::Tool& question, const Value& call, size_t call_count) {
    if (call_count > 1 || desk.state.unverified_action) {
      return fail(AppError::bad_request(kQuestionNotAlone));
    }
    const std::string* arguments = string_member(call, "arguments");
    const std::string* call_id = string_member(call, "call_id");
    const auto bad = [] { return fail(AppError::bad_request(kBadQuestionArguments)); };
    if (!arguments || arguments->size() > question.argument_limit) return bad();
    auto parsed = models::json::parse(*arguments);
    if (!parsed) return bad();
    return ran(question.run(view, tool::Call{call_id ? *call_id : "", *parsed}),
               call_id ? *call_id : "");
  }

  // What a tool's run gave: the turn's end, its failure, or the call's output in the input list.
  Step ran(models::Result<tool::Outcome> outcome, std::string_view call_id) {
    if (!outcome) return fail(outcome.error());
    if (auto* q = std::get_if<models::PendingQuestion>(&*outcome)) return end(Question{*q});
    if (auto* e = std::get_if<tool::Ended>(&*outcome)) return end(Answer{e->answer});
    if (auto* handled = std::get_if<tool::Handled>(&*outcome)) {
      if (handled->picture) keep_recent_images(input);
      return std::nullopt;
    }
    input.push_back(Sorted{{"type", "function_call_output"},
                           {"call_id", call_id},
                           {"output", models::json::dump(std::get<Sorted>(*outcome))}});
    return std::nullopt;
  }

  Step tool_calls(const Value& output, const std::vector<Value>& calls) {
    empty_retry_used = false;
    const std::string said(models::text::trim(joined_text(output)));
    if (!said.empty()) {
      if (auto s = record->commentary(said); !s) return fail(s.error());
    }
    if (auto s = clear_live_response(*record); !s) return fail(s.error());
    const tool::Table& table = *uses.tools;
    if (const tool::Tool* question = table.find(kQuestionTool); question && question->run) {
      for (const auto& call : calls) {
        const std::string* name = string_member(call, "name");
        if (name && *name == kQuestionTool) return ask(*question, call, calls.size());
      }
    }
    if (calls.size() > kMaxCallsPerStep) return fail(AppError::bad_request(kTooManyTools));
    for (const auto& item : output) input.push_back(sorted_of(item));

    for (const auto& call : calls) {
      if (cancellation.is_cancelled()) return fail(AppError::cancelled());
      const std::string* name = string_member(call, "name");
      if (!name) return fail(AppError::bad_request(kBadToolName));
      const std::string* call_id = string_member(call, "call_id");
      const std::string* arguments = string_member(call, "arguments");
      if (!call_id || !arguments) return fail(AppError::bad_request(kBadToolCall));
      // A take-over before the call: it waits for the hold of the next step, or the turn stops.
      if (auto decision = drive_pause::before_call(*uses.services.drive_pause, cancellation)) {
        if (auto* stopped = std::get_if<drive_pause::CallStopped>(decision.operator->())) {
          return end(Answer{took_back_control(stopped->reason, AppError::cancelled())});
        }
        input.push_back(Sorted{
            {"type", "function_call_output"},
            {"call_id", *call_id},
            {"output", models::json::dump(Sorted(std::string(drive_pause::kPausedOutput)))}});
        continue;
      }
      auto parsed = table.read_arguments(*name, *arguments);
      if (!parsed) return fail(parsed.error());
      if (auto outcome = table.run(view, *name, tool::Call{*call_id, *parsed})) {
        if (Step stop = ran(std::move(*outcome), *call_id)) return stop;
      } else {
        return fail(unknown_tool(request));
      }
    }
    steps = saturating_increment(steps);
    return std::nullopt;
  }
};

}  // namespace

models::json::Read<QuestionArguments> QuestionArguments::from_json(const Value& v,
                                                                   const std::string& path) {
  return models::json::read_record<QuestionArguments>(v, path);
}

models::Status mark_working(TaskRecord& record) {
  return record.update([](models::AgentTask& task) {
    task.status = models::TaskStatus::Running;
    task.job.running_since = models::now_ms();
    task.job.segment = saturating_increment(task.job.segment);
    task.push_status(kWorkingEvent);
  });
}

tool::TaskRecordCalls record_calls(const std::shared_ptr<TaskRecord>& record) {
  tool::TaskRecordCalls calls;
  calls.snapshot = [record] { return record->snapshot(); };
  calls.change = [record](const std::function<void(models::AgentTask&)>& change) {
    return record->change(change);
  };
  calls.event = [record](std::string_view message) { return record->event(message); };
  calls.file_event = [record](std::string_view message) { return record->file_event(message); };
  calls.write_artifact = [record](const artifacts::WriteArtifact& file) {
    return record->write_artifact(file);
  };
  return calls;
}

models::Status clear_live_response(TaskRecord& record) {
  return record.update([](models::AgentTask& task) { task.live_response.reset(); });
}

models::Status set_live_response(TaskRecord& record, std::string_view text,
                                 std::string_view summary) {
  models::LiveResponse live{web::clean_citations(text), std::string(summary)};
  return record.update([&](models::AgentTask& task) { task.live_response = live; });
}

models::Status note_second_wind(TaskRecord& record) {
  return record.update([](models::AgentTask& task) {
    task.job.second_winds = saturating_increment(task.job.second_winds);
    task.push_status(kSecondWindEvent);
  });
}

models::Status mark_driving(TaskRecord& record) {
  return record.update([](models::AgentTask& task) { task.driving = true; });
}

models::Status resume_driving(TaskRecord& record) {
  return record.update([](models::AgentTask& task) {
    task.driving = true;
    task.push_status(kBackToItEvent);
  });
}

std::vector<Value> function_calls(const Value& output) {
  std::vector<Value> calls;
  if (!output.is_array()) return calls;
  for (const auto& item : output) {
    const std::string* type = string_member(item, "type");
    if (type && *type == "function_call") calls.push_back(item);
  }
  return calls;
}

models::Result<TurnEnd> run_turn(const RunServices& run, const std::shared_ptr<TaskRecord>& record,
                                 models::StartAgent request) {
  return run_turn(run, record, std::move(request), TurnChecks{});
}

models::Result<TurnEnd> run_turn(const RunServices& run, const std::shared_ptr<TaskRecord>& record,
                                 models::StartAgent request, const TurnChecks& checks) {
  Cancellation& cancellation = *record->cancellation();
  // The part starts before the wait for the slot, as the runner's time limit does: the hold's
  // deadline and the part's working time count from here, and the waits give their time back.
  const Clock::time_point began = checks.now();
  const auto waited_before = cancellation.waited();
  // The cancellation judges take-overs with the setting as it is now.
  run.services.drive_pause->sync_setting(cancellation);
  // One task at a time drives the mouse and keyboard; the wait for the slot is time spent
  // waiting, which the part's limit gives back. The permit is released on every ending.
  std::optional<models::Permit> control;
  if (request.allow_control) {
    TRY_STATUS(record->event(drive_pause::kSlotEvent));
    control = drive_pause::wait_for_slot(
        cancellation, [&run](std::stop_token stop) { return run.take_control(stop); });
    if (!control) return std::unexpected(AppError::cancelled());
  }
  if (cancellation.is_cancelled()) return std::unexpected(AppError::cancelled());
  TRY_STATUS(mark_working(*record));

  // The context and the tool list come from the tool table, over the task as the turn begins.
  const models::AgentTask snapshot = record->snapshot();
  const std::optional<helpers::Helper> helper = stored_helper(run, snapshot);
  std::vector<Sorted> input = conversation_input(request, snapshot, handoff_texts());
  const tool::TaskRecordCalls calls = record_calls(record);
  tool::Slots slots;
  DesktopSlot& desk = slots.put(std::make_shared<DesktopSlot>(
      DesktopSlot{record, {}, checks.desktop_guards(run.services), mark_driving}));
  slots.put(std::make_shared<tool::TakeOverWatch>(
      tool::TakeOverWatch{[&desk] { desk.state.hands.rest(); }}));
  tool::Turn view{snapshot, helper, request, run.services, record->cancellation(),
                  calls,    input,  slots};
  run.tools->add_context(view, input);

  Loop loop{run, record, request, checks, cancellation, view, desk};
  loop.tools = run.tools->entries(view);
  loop.model = turn_model(request.mode, run.routing, *run.services.ledger);
  loop.budget = run.services.job_settings->budget();
  loop.start = began;
  loop.waited_at_start = waited_before;
  return loop.run();
}

}  // namespace agents
