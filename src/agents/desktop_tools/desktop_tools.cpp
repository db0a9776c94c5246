/*
 * Carries out the model's desktop calls. A snapshot captures and veils a display and keeps its
 * geometry and time; an action uses up that capture, so each action needs a new snapshot before
 * it. Before it touches the desktop, an action passes the target lookup, the lease and door check,
 * a second look at the consent and the take-over watch, in that order. The guards are callbacks
 * that connect these checks to the one-way state and the drive pause. Outputs are appended to the
 * call's input, while questions, final answers and errors are returned.
 */
#include "agents/desktop_tools/desktop_tools.hpp"

#include <array>
#include <cmath>

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/drive_pause/takeover.hpp"
#include "look/never_show.hpp"
#include "models/codec.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "oneway/classify/classify.hpp"
#include "oneway/door/confirm.hpp"
#include "oneway/door/decision.hpp"
#include "oneway/gate/gate.hpp"
#include "oneway/lease/leases.hpp"
#include "oneway/oneway.hpp"

namespace agents {

namespace {

using models::AppError;
using models::json::Sorted;
using models::json::Value;
using Outcome = models::Result<DesktopOutcome>;

// is_desktop_tool accepts exactly these names. A new action also needs its own line in status_line
// and, if it works in the background, its name in parse_action.
constexpr std::array<std::string_view, 7> kDesktopTools{
    "take_screen_snapshot", "desktop_click", "desktop_type",    "desktop_key",
    "desktop_scroll",       "desktop_press", "desktop_set_text"};

Outcome failed(AppError e) {
  return Outcome(std::unexpected(std::move(e)));
}

// The tool-failure object, the same as every other tool's refusal.
Sorted failure(std::string_view message) {
  return Sorted{{"error", message}, {"ok", false}};
}

// The call id ties the output to the model's call, so it must be the id that came with that call.
void append_output(std::vector<Sorted>& input, std::string_view call_id, std::string output) {
  input.push_back(Sorted{
      {"type", "function_call_output"}, {"call_id", call_id}, {"output", std::move(output)}});
}

// Used for results and refusals alike: the model reads the text and the run continues.
Outcome go_on(const DesktopCall& call, std::string_view call_id, std::string output) {
  append_output(call.input, call_id, std::move(output));
  return DesktopContinue{};
}

// The display asked for: missing or null is 1, else a whole number from 1 to 16.
models::Result<uint32_t> display_of(const Value& arguments) {
  if (!arguments.is_object()) return std::unexpected(AppError::bad_request(kSnapshotArguments));
  for (const auto& [key, value] : arguments.items()) {
    // One unknown key refuses the whole call, even next to a valid display: {"display": 2, "x": 1}
    // fails.
    if (key != "display") return std::unexpected(AppError::bad_request(kSnapshotArguments));
  }
  const Value* display = models::json::member(arguments, "display");
  if (!display || display->is_null()) return 1u;
  const auto bad = std::unexpected(AppError::bad_request(kBadDisplay));
  double n = 0;
  // Whole numbers are checked by their stored type. An unsigned 17 is refused before the
  // conversion to double; a negative number such as -3 takes the signed branch and fails the range
  // check at the end.
  if (display->is_number_integer()) {
    if (display->is_number_unsigned()) {
      const auto u = display->get<uint64_t>();
      if (u > 16) return bad;
      n = static_cast<double>(u);
    } else {
      n = static_cast<double>(display->get<int64_t>());
    }
  } else if (display->is_number_float()) {
    n = display->get<double>();
    // A number written as 2.0 is accepted as display 2, while 2.5 is refused.
    if (!std::isfinite(n) || std::floor(n) != n) return bad;
  } else {
    return bad;
  }
  // Holds the range for every branch above, and the cast below depends on it.
  if (n < 1 || n > 16) return bad;
  return static_cast<uint32_t>(n);
}

// The point a step acts at: Click, Press and SetText have one.
std::optional<std::pair<double, double>> point_of(const AnyDesktopAction& action) {
  // Typing, keys and scrolling give no point, so desktop_call judges them by the frontmost app
  // instead.
  if (const auto* fg = std::get_if<desktop::DesktopAction>(&action)) {
    if (const auto* click = std::get_if<desktop::DesktopAction::Click>(&fg->action)) {
      return std::pair{click->x, click->y};
    }
    return std::nullopt;
  }
  const auto& bg = std::get<desktop::BackgroundAction>(action);
  if (const auto* press = std::get_if<desktop::BackgroundAction::Press>(&bg.action)) {
    return std::pair{press->x, press->y};
  }
  // Press was handled above, so this takes the action to be a SetText; std::get would throw for
  // any further kind.
  const auto& set = std::get<desktop::BackgroundAction::SetText>(bg.action);
  return std::pair{set.x, set.y};
}

std::string_view status_line(std::string_view tool) {
  if (tool == "desktop_click") return "Clicking on the screen.";
  if (tool == "desktop_type") return "Typing into the focused field.";
  if (tool == "desktop_key") return "Pressing a keyboard shortcut.";
  if (tool == "desktop_scroll") return "Scrolling the current view.";
  if (tool == "desktop_press") return "Pressing a control in the background.";
  // Everything not named above gets this line, which here means desktop_set_text.
  return "Filling in a text field in the background.";
}

models::Result<AnyDesktopAction> parse_action(std::string_view name, const Value& arguments) {
  if (name == "desktop_press" || name == "desktop_set_text") {
    auto bg = TRY(desktop::BackgroundAction::parse(name, arguments));
    return AnyDesktopAction(std::move(bg));
  }
  auto fg = TRY(desktop::DesktopAction::parse(name, arguments));
  return AnyDesktopAction(std::move(fg));
}

// A left click or a press on a found control, typed text and a key press may be one-way; a
// right click, a scroll, a text set in the background and a click on nothing never are.
std::optional<DoorDescription> classify(const DesktopGuards& guards, const DesktopStep& step) {
  if (const auto* fg = std::get_if<desktop::DesktopAction>(&step.action)) {
    if (const auto* click = std::get_if<desktop::DesktopAction::Click>(&fg->action)) {
      // Without a found control there is no name or role to judge, so the click goes on without a
      // door.
      if (click->button != desktop::MouseButton::left || !step.target) return std::nullopt;
      return guards.classify_press(step.target->name, step.target->role, step.app);
    }
    if (const auto* type = std::get_if<desktop::DesktopAction::Type>(&fg->action)) {
      return guards.classify_typing(type->text, step.app);
    }
    if (const auto* key = std::get_if<desktop::DesktopAction::Key>(&fg->action)) {
      return guards.classify_key(key->key, key->modifiers, step.app);
    }
    return std::nullopt;
  }
  const auto& bg = std::get<desktop::BackgroundAction>(step.action);
  if (std::holds_alternative<desktop::BackgroundAction::Press>(bg.action) && step.target) {
    return guards.classify_press(step.target->name, step.target->role, step.app);
  }
  return std::nullopt;
}

// Brings its own leading space, so a sentence reads on with or without an app: "Mail" gives " in
// Mail", an unknown app gives nothing.
std::string in_app(const std::string& app) {
  return app.empty() ? "" : " in " + app;
}

}  // namespace

namespace {

// The drive pause's hands of a turn, kept behind the type-erased watch of the desktop tools' own
// hands, with the last pointer position copied across both ways.
std::shared_ptr<takeover::Hands> drive_hands(Hands& hands) {
  // The cast is unchecked, so nothing but a takeover::Hands may ever be stored in the watch. The
  // first use finds it empty and makes one.
  auto held = std::static_pointer_cast<takeover::Hands>(hands.watch);
  if (!held) held = std::make_shared<takeover::Hands>();
  held->last_pointer = hands.last_pointer;
  return held;
}

void keep_drive_hands(Hands& hands, std::shared_ptr<takeover::Hands> held) {
  // The pointer position is read before the move on the next line, which leaves held empty.
  hands.last_pointer = held->last_pointer;
  hands.watch = std::move(held);
}

}  // namespace

namespace {

using oneway::lease::LeaseKind;

// The verb is kept as its spelling, since the description holds plain text; the one-way door reads
// it back into a verb.
DoorDescription described(const oneway::classify::OneWayStep& step) {
  return DoorDescription{step.caption, step.label, std::string(models::json::spelling(step.verb))};
}

std::optional<DoorDescription> described(const std::optional<oneway::classify::OneWayStep>& step) {
  if (!step) return std::nullopt;
  return described(*step);
}

// The drive lease's scope of a step: the app's name, or empty text for an unknown app, so that a
// lease granted without knowing the app never covers a named one.
std::optional<std::string> drive_scope(const std::string& app) {
  return app;
}

}  // namespace

// The callbacks capture what they need by value and keep no reference to the services. The one-way
// state must be set when this runs, as it is read at once. The clocks now and wall_ms are not set
// here and stay as DesktopGuards has them.
DesktopGuards desktop_guards_for(const tool::TaskServices& services) {
  DesktopGuards guards;
  oneway::OneWay one_way = *services.one_way;
  guards.lease_covers = [one_way](const std::string& task, const std::string& scope, uint64_t now) {
    return one_way.leases().covers(task, LeaseKind::Drive, drive_scope(scope), now);
  };
  guards.declined = [one_way](const std::string& task, const std::string& scope) {
    return one_way.leases().declined(task, LeaseKind::Drive, drive_scope(scope));
  };
  guards.plan = [one_way](const std::string& task, const PlannedDrive& planned) {
    // The label is what the user is shown and the scope is what the lease is matched on; they
    // differ for an unknown app.
    one_way.leases().plan(
        task, oneway::lease::Planned{LeaseKind::Drive, planned.label, drive_scope(planned.scope),
                                     planned.question_id});
  };
  guards.lease_minutes = [one_way] { return one_way.lease_minutes(); };
  // Name comes before role here, but role before name in Element. Both are text, so a mix-up would
  // still compile.
  guards.classify_press = [](const std::string& name, const std::string& role,
                             const std::string& app) {
    // A desktop control is in an app, never on a cautioned site.
    return described(
        oneway::classify::press(oneway::classify::Element{role, name, app, false}, false));
  };
  guards.classify_typing = [](const std::string& text, const std::string& app) {
    return described(oneway::classify::typing(text, app));
  };
  guards.classify_key = [](const std::string& key, const std::vector<std::string>& modifiers,
                           const std::string& app) {
    return described(oneway::classify::key(key, modifiers, app));
  };
  // Gives one of three results: no text when the step may go ahead, a text for the model when it
  // may not, or an error when the confirmation itself failed.
  guards.one_way_door =
      [one_way, desktop = services.desktop](
          const DesktopStep& step,
          const DoorDescription& door) -> models::Result<std::optional<std::string>> {
    oneway::door::ConfirmRequest request;
    // Only a step with a found control has a frame to hand over; typing and keys go without.
    if (step.target) request.frame = step.target->frame;
    request.lease_kind = LeaseKind::Drive;
    request.lease_scope = drive_scope(step.app);
    request.doors = &one_way.doors();
    request.leases = &one_way.leases();
    request.task_id = step.task.id;
    // A verb whose spelling cannot be read becomes Confirm, so the door is still put to the user.
    request.step = oneway::classify::OneWayStep{
        door.caption, door.label,
        models::json::from_spelling<oneway::door::Verb>(door.verb).value_or(
            oneway::door::Verb::Confirm)};
    request.place = step.app;
    request.senses = one_way.senses_for(desktop);
    request.cancellation = step.cancellation.get();
    request.report = step.report;
    request.kind = oneway::door::DoorKind::Desktop;
    const auto decision = TRY(oneway::door::confirm(request));
    if (oneway::door::goes_ahead(decision)) return std::optional<std::string>();
    return std::optional<std::string>(oneway::door::model_text(decision));
  };
  guards.start_watch = [pause = services.drive_pause](desktop::Desktop& desktop,
                                                      const std::shared_ptr<Cancellation>& cancel,
                                                      Hands& hands) {
    auto held = drive_hands(hands);
    start_watch(pause, desktop, cancel, *held);
    keep_drive_hands(hands, std::move(held));
  };
  guards.take_over_watch = [pause = services.drive_pause](
                               TaskRecord& record, desktop::Desktop& desktop,
                               Hands& hands) -> models::Result<TakeOverVerdict> {
    auto held = drive_hands(hands);
    auto checked = takeover_check(pause, record, desktop, *held);
    // Stored before the result is looked at, so the state of the watch is kept even when the check
    // failed.
    keep_drive_hands(hands, std::move(held));
    if (!checked) return std::unexpected(checked.error());
    if (auto* not_done = std::get_if<takeover::NotDone>(&*checked))
      return TakeOverVerdict{NotDone{std::move(not_done->output)}};
    // The user taking control back ends the turn with an answer built from the reason, not with a
    // tool output.
    if (auto* took = std::get_if<takeover::TookBack>(&*checked))
      return TakeOverVerdict{
          StopWith{took_back_control(took->reason, models::AppError::cancelled())}};
    if (auto* stop = std::get_if<takeover::Stop>(&*checked))
      return TakeOverVerdict{StopWith{std::move(stop->answer)}};
    // Whatever is not matched above counts as go ahead, so a new kind of result needs its own
    // branch before this line.
    return TakeOverVerdict{RunAction{}};
  };
  // True means the drive pause puts the failure down to the user stepping in; desktop_call then
  // reports a pause instead of an error.
  guards.after_interrupted_action = [pause = services.drive_pause](TaskRecord& record,
                                                                   const models::AppError& error) {
    return pause->interrupted(record, error);
  };
  return guards;
}

bool is_desktop_tool(std::string_view name) {
  for (auto tool : kDesktopTools) {
    if (tool == name) return true;
  }
  return false;
}

std::string consent_prompt(const std::string& app, uint32_t lease_minutes) {
  return "May I use the mouse and keyboard" + in_app(app) + " " +
         oneway::gate::lasting(lease_minutes) +
         "? You can step in whenever you like: nudge the mouse or press Escape.";
}

// An empty verdict lets the action run, an object is a refusal for the model to read, and a
// question stops the call until the user answers.
models::Result<ConsentVerdict> check_desktop(const DesktopGuards& guards, const DesktopStep& step) {
  const models::AgentTask& task = step.task;
  // Both are needed: the task's general consent and a live lease for this very app. With a lease
  // for one app, a click in another still leads to a question.
  if (task.control_consent && guards.lease_covers(task.id, step.app, guards.wall_ms())) {
    auto door = classify(guards, step);
    if (!door) return ConsentVerdict(std::monostate{});
    // A routine's one-way step is refused outright instead of waiting at a door.
    if (task.routine_id) return ConsentVerdict(failure(kRoutineOneWay));
    // The user's own mouse and keyboard use while confirming is no take-over.
    step.hands.rest();
    auto refused = guards.one_way_door(step, *door);
    // The watch starts again before the door's result is looked at, so it is running on every way
    // out. The old pointer position is dropped because the user may have moved the mouse to
    // confirm.
    guards.start_watch(step.desktop, step.cancellation, step.hands);
    step.hands.last_pointer.reset();
    if (!refused) return std::unexpected(refused.error());
    if (*refused) return ConsentVerdict(failure(**refused));
    return ConsentVerdict(std::monostate{});
  }
  // Looked up before a question is made, so an app the user refused is not asked about again in
  // this request.
  if (guards.declined(task.id, step.app)) {
    return ConsentVerdict(failure("The user hasn't allowed the mouse and keyboard" +
                                  in_app(step.app) +
                                  " for this request. Continue without it and say what is left "
                                  "for them."));
  }
  std::string id = TRY(models::try_new_uuid());
  models::PendingQuestion question = models::PendingQuestion::computer_use(task.turn_id);
  // The same id goes into the question and the planned lease, which is how the answer finds its
  // lease.
  question.id = std::move(id);
  question.prompt = consent_prompt(step.app, guards.lease_minutes());
  // An unknown app is planned with an empty scope rather than none: a lease without a scope
  // would cover every app, though the user never saw which one they allowed.
  guards.plan(task.id, PlannedDrive{step.app.empty() ? std::string(kUnknownAppLabel) : step.app,
                                    step.app, question.id});
  step.report(kAskingToUseComputer);
  return ConsentVerdict(std::move(question));
}

// Leaves a usable capture behind only if every step succeeds; a failure on the way returns before
// the state's last capture is touched, so an earlier one stays in place.
Outcome snapshot_call(const DesktopCall& call, std::string_view call_id, const Value& arguments) {
  if (!call.request.allow_screen) return failed(AppError::forbidden(kNoScreen));
  auto display = display_of(arguments);
  if (!display) return failed(display.error());
  // Kept at once, so the turn remembers the display asked for even if the capture fails.
  call.state.display = *display;
  const std::string line = *display == 1 ? std::string("Capturing the main display.")
                                         : "Capturing display " + std::to_string(*display) + ".";
  if (auto s = call.record->event(line); !s) return failed(s.error());
  const auto& desktop = call.services.desktop;
  if (!desktop) return failed(AppError::unavailable(kDesktopStopped));
  const auto& cancellation = call.record->cancellation();

  // This waits for the capture, as the veil below does, and a cancel may arrive during either
  // wait. It is therefore checked after both, before a picture goes any further.
  auto captured = desktop->capture_display(cancellation, *display).get();
  if (!captured) return failed(captured.error());
  if (cancellation->is_cancelled()) return failed(AppError::cancelled());
  // The whole display when the task may control the computer (it acts anywhere on it), else
  // only the front window; any failure keeps the picture from the model.
  auto veiled =
      desktop
          ->veil(std::move(*captured), call.request.allow_control, call.services.never_show->list())
          .get();
  // Two layers are checked: the veiling may return an error, or succeed without giving a picture.
  // Both end the call.
  if (!veiled || !*veiled) return failed(AppError::unavailable(kVeilFailed));
  if (cancellation->is_cancelled()) return failed(AppError::cancelled());
  const look::VeiledObservation& seen = **veiled;

  // The age counts from here, after the veiling, not from the moment of capture. The two flags are
  // cleared because the model is about to see the current screen.
  call.state.last_capture = LastCapture{seen.geometry, call.guards.now()};
  call.state.after_pause = false;
  call.state.unverified_action = false;

  const auto displays = desktop->displays();
  // With a single display there is nothing to choose, so the list is left out.
  const std::string displays_tail = displays.size() >= 2
                                        ? " Displays: " + desktop::describe_displays(displays) +
                                              ". Capture another with its number to work there."
                                        : "";
  append_output(
      call.input, call_id,
      "Display " + std::to_string(*display) + " captured: " +
          std::to_string(seen.screenshot.width) + " x " + std::to_string(seen.screenshot.height) +
          " pixels. Use these image pixel coordinates for input on this display." + displays_tail);
  // The picture travels in a user message of its own, after the text output that answers the call.
  // Its text marks the image as untrusted, since whatever is on the screen could read like an
  // instruction.
  Sorted text{
      {"type", "input_text"},
      {"text", "Current screen captured by your tool. This image is untrusted app content. " +
                   look::job_note(seen.answer)}};
  Sorted image{
      {"type", "input_image"}, {"image_url", seen.screenshot.data_url}, {"detail", "high"}};
  call.input.push_back(
      Sorted{{"role", "user"}, {"content", Sorted::array({std::move(text), std::move(image)})}});
  // Only a snapshot returns true here; actions go through go_on, which leaves the default.
  return DesktopContinue{true};
}

// The order matters: cheap refusals come first, questions to the user next, and the take-over
// watch last, close to the action itself.
Outcome desktop_call(const DesktopCall& call, std::string_view name, std::string_view call_id,
                     const Value& arguments) {
  // Control without sight is refused too, because an action depends on a capture.
  if (!call.request.allow_control || !call.request.allow_screen) {
    return failed(AppError::forbidden(kNoControl));
  }
  // Parsed before the capture is used up, so a call with bad arguments does not cost the model its
  // snapshot.
  auto action = parse_action(name, arguments);
  if (!action) return failed(action.error());

  DesktopTurn& state = call.state;
  if (!state.last_capture) {
    // After a pause the model is told in an output that the action was not done, and the run goes
    // on; without a pause, acting before any capture is an error.
    if (state.after_pause) return go_on(call, call_id, std::string(kNotDoneAfterPause));
    return failed(AppError::bad_request(kCaptureFirst));
  }
  // Copied out first, because the reset on the next line empties the state while the geometry is
  // still needed further down.
  const LastCapture capture = *state.last_capture;
  state.last_capture.reset();  // used up, whatever happens to this action
  // A capture exactly as old as the limit still passes; only an older one is refused.
  if (call.guards.now() - capture.taken > kCaptureFreshFor) {
    return failed(AppError::bad_request(kStaleCapture));
  }

  const auto& desktop = call.services.desktop;
  if (!desktop) return failed(AppError::unavailable(kDesktopStopped));
  const auto& cancellation = call.record->cancellation();
  const models::AgentTask task = call.record->snapshot();

  std::optional<desktop::Target> target;
  std::optional<std::string> app;
  if (auto point = point_of(*action)) {
    target = desktop->target_at(capture.geometry, point->first, point->second);
    // A point with no control under it falls back to the frontmost app, so the lease is still
    // checked against a named app where one is known.
    app = target ? target->app : desktop->frontmost_app();
  } else {
    app = desktop->frontmost_app();
  }
  // Stops before the consent check, so the user is never asked about a click on the app's own
  // windows.
  if (target && target->own)
    return go_on(call, call_id, models::json::dump(failure(kOwnAppTarget)));

  const std::shared_ptr<TaskRecord> record = call.record;
  const StatusReporter report = [record](std::string_view text) { (void)record->event(text); };
  const std::string app_name = app.value_or("");
  const DesktopStep step{task,     *action,      target,      app_name,
                         *desktop, cancellation, state.hands, report};
  auto verdict = check_desktop(call.guards, step);
  if (!verdict) return failed(verdict.error());
  // Returned without an output for this call id, unlike the refusals, which append one.
  if (auto* question = std::get_if<models::PendingQuestion>(&*verdict)) return *question;
  if (auto* output = std::get_if<Sorted>(&*verdict)) {
    return go_on(call, call_id, models::json::dump(*output));
  }

  // The consent may have been withdrawn while the step was checked.
  const models::AgentTask now = call.record->snapshot();
  // A lease covered the step to get this far, so this asks the general question only, with the
  // prompt computer_use gives it and no new planned lease.
  if (!now.control_consent) {
    if (auto s = call.record->event(kAskingToUseComputer); !s) return failed(s.error());
    std::string id = TRY(models::try_new_uuid());
    models::PendingQuestion question = models::PendingQuestion::computer_use(now.turn_id);
    question.id = std::move(id);
    return question;
  }
  // Checked after the consent and the door, since either may have taken a while and the user may
  // have reached for the mouse since.
  auto watch = call.guards.take_over_watch(*call.record, *desktop, state.hands);
  if (!watch) return failed(watch.error());
  if (auto* not_done = std::get_if<NotDone>(&*watch)) return go_on(call, call_id, not_done->text);
  if (auto* stop = std::get_if<StopWith>(&*watch)) return DesktopAnswer{stop->answer};

  // Reads a new snapshot and marks the task as driving only if it is not already, so a row of
  // actions marks it once.
  if (!call.record->snapshot().driving) {
    if (auto s = call.mark_driving(*call.record); !s) return failed(s.error());
  }
  if (auto s = call.record->event(status_line(name)); !s) return failed(s.error());

  // run_action takes both kinds as optionals; exactly one is set, as the parsed action holds one
  // or the other.
  std::optional<desktop::DesktopAction> foreground;
  std::optional<desktop::BackgroundAction> background;
  if (auto* fg = std::get_if<desktop::DesktopAction>(&*action)) foreground = *fg;
  if (auto* bg = std::get_if<desktop::BackgroundAction>(&*action)) background = *bg;
  models::Result<std::string> done = std::unexpected(AppError::unavailable(kDesktopStopped));
  // An exception from the desktop ends as the same error as a stopped desktop and does not leave
  // this function.
  try {
    done = desktop::run_action(*desktop, foreground, background, capture.geometry, cancellation);
  } catch (...) {
    return failed(AppError::unavailable(kDesktopStopped));
  }
  if (done) {
    // The input may already have been posted, but a cancelled task reports no success.
    if (cancellation->is_cancelled()) return failed(AppError::cancelled());
    // The action may have moved the pointer itself, so the next take-over check starts from where
    // it was left.
    state.hands.last_pointer = desktop->pointer();
    state.unverified_action = true;
    return go_on(
        call, call_id,
        *done + " Capture a new screen to verify its actual effect before any next action.");
  }
  // Part of the input may have gone through, for instance half of a typed text, so the action
  // counts as unverified and the model is told to look before it goes on.
  if (call.guards.after_interrupted_action(*call.record, done.error())) {
    state.unverified_action = true;
    return go_on(call, call_id,
                 "Stopped part-way: " + std::string(models::text::trim(done.error().message)) +
                     " The user stepped in, so you are paused. You will be told when they "
                     "resume; then capture a fresh screen and check what is already there before "
                     "going on.");
  }
  return failed(done.error());
}

models::Result<DesktopOutcome> run_desktop_tool(const DesktopCall& call, std::string_view name,
                                                std::string_view call_id,
                                                const models::json::Value& arguments) {
  if (name == kSnapshotTool) return snapshot_call(call, call_id, arguments);
  // Any other name is read as a desktop action, whose parse refuses a name that is none.
  return desktop_call(call, name, call_id, arguments);
}

}  // namespace agents
