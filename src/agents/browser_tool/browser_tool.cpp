/*
 * Decides whether a turn gets the browser tool and runs its calls in the user's Chrome. The
 * context step in tools() puts the offer into the turn's slot, and the tool's entry and run read
 * that slot, so the context has to come first. A call then passes through chrome_gate, which
 * settles the site's lease and a possible one-way door, then a second look at the consent, and
 * only then reaches the session and the bridge. Refusals the model should read come back as
 * ordinary output, while a broken run comes back as an error.
 */
#include "agents/browser_tool/browser_tool.hpp"

#include "agents/job/job_settings_store.hpp"
#include "browser/action.hpp"
#include "cancellation/cancellation.hpp"
#include "oneway/classify/classify.hpp"
#include "oneway/door/confirm.hpp"
#include "oneway/door/decision.hpp"
#include "oneway/gate/gate.hpp"
#include "oneway/oneway.hpp"
#include "oneway/settings.hpp"
#include "work_folder/work_folder.hpp"

namespace agents::browser_tool {

namespace {

using browser::action::BrowserAction;
using browser::action::Kind;
using models::AppError;
using models::json::Sorted;
using models::json::Value;
using oneway::lease::LeaseKind;

Sorted failure(std::string_view text) {
  return Sorted{{"error", std::string(text)}, {"ok", false}};
}

// Goes through text because the bridge answers in Sorted while the one-way functions called here
// are given a Value.
Value value_of(const Sorted& sorted) {
  return Value::parse(models::json::dump(sorted));
}

// Converts by number, so both enums must keep the same kinds in the same order; a kind added to
// one has to be added at the same place in the other.
oneway::ChromeStep::Kind step_kind(Kind kind) {
  return static_cast<oneway::ChromeStep::Kind>(static_cast<int>(kind));
}

// A status line on the task; a failed save is left for the next save to report.
oneway::door::StatusReporter reporter(const std::shared_ptr<TaskRecord>& record) {
  // The lambda holds its own shared pointer, so the record lives at least as long as the reporter.
  return [record](std::string_view line) { (void)record->event(line); };
}

// What a step that cannot be undone would do, or none.
std::optional<oneway::classify::OneWayStep> one_way_step(const BrowserAction& action,
                                                         const oneway::OneWay& one_way,
                                                         const models::AgentTask& task,
                                                         const std::string& host) {
  const bool cautioned = !host.empty() && one_way.cautioned(host);
  const uint32_t tab = action.tab.value_or(0);
  switch (action.kind) {
    case Kind::Click: {
      auto element = one_way.element(task.id, tab, action.ref);
      // An element that was not noted before still counts as a button with an empty label, so the
      // click is classified instead of passing unchecked.
      const std::string role = element ? element->role : "button";
      const std::string label = element ? element->label : "";
      return oneway::classify::press(oneway::classify::Element{role, label, host, true}, cautioned);
    }
    case Kind::Type:
      // Typing that also submits is classified as a form submit on every site; typing without a
      // submit meets a door only on a cautioned one.
      if (action.submit) {
        auto element = one_way.element(task.id, tab, action.ref);
        return oneway::classify::form_submit(host, element ? element->label : "");
      }
      if (cautioned) return oneway::classify::cautioned_step("type into the page", host);
      return std::nullopt;
    case Kind::Open:
      if (cautioned) return oneway::classify::cautioned_step("open a page", host);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// What the Chrome gate decides before the consent: go on, or the step's outcome.
using Gate = std::optional<models::Result<upload::Outcome>>;

// An empty result means go on to the consent check; a set one ends the call with a question, a
// refusal or an error. The lease is settled before the door, so nobody is asked to confirm a step
// on a site they have not allowed.
Gate chrome_gate(const Step& step, const models::AgentTask& task, const BrowserAction& action,
                 std::optional<bool> consent) {
  const browser::BrowserBridge& bridge = *step.bridge;
  Cancellation& cancellation = *step.record->cancellation();
  oneway::OneWay& one_way = *step.services.one_way;

  std::optional<uint32_t> tab;
  std::optional<std::string> host;
  // An open is judged by the address it goes to, the other steps by the page last noted for their
  // tab. Listing tabs has no site, so it needs no lease.
  if (action.kind == Kind::Open) {
    tab = action.tab;
    host = oneway::host_of(action.url);
  } else if (action.kind != Kind::Tabs) {
    tab = action.tab;
    host = one_way.page_host(task.id, *tab);
  }
  // With the site unknown, the tabs are listed to learn it. This already acts in Chrome, so it
  // needs a consent of yes; an unanswered one does not do.
  if (!host && tab && action.kind != Kind::Upload && consent == true) {
    auto tabs = BrowserAction::parse(Value{{"action", "tabs"}});
    auto listing = bridge.run_action(*tabs, cancellation);
    if (!listing) return models::Result<upload::Outcome>(std::unexpected(listing.error()));
    const Value seen = value_of(*listing);
    (void)one_way.note_page(task.id, std::nullopt, seen);
    host = oneway::listed_host(seen, *tab);
    if (!host) host = one_way.page_host(task.id, *tab);
  }

  if (host) {
    const uint64_t now = models::now_ms();
    if (!one_way.leases().covers(task.id, LeaseKind::Chrome, *host, now)) {
      // A declined site is answered at once, so the user is not asked the same thing twice in one
      // request.
      if (one_way.leases().declined(task.id, LeaseKind::Chrome, *host)) {
        return models::Result<upload::Outcome>(
            failure("The user hasn't allowed " + *host +
                    " in Chrome for this request. Continue without it and say what is left for "
                    "them."));
      }
      models::PendingQuestion question = models::PendingQuestion::browser_use(task.turn_id);
      question.prompt = "May I work on " + *host + " in your Chrome " +
                        oneway::gate::lasting(one_way.lease_minutes()) +
                        "? I'll stay inside a separate tab group labelled Ostrel, and you can stop "
                        "me from that page at any time.";
      // If Chrome itself is already allowed, the question is only about this site and is marked
      // Clarify; otherwise it keeps the purpose that browser_use gave it.
      if (consent == true) question.purpose = models::QuestionPurpose::Clarify;
      // The planned lease carries the question's id, which links the user's answer to this site.
      one_way.leases().plan(task.id,
                            oneway::lease::Planned{LeaseKind::Chrome, *host, *host, question.id});
      (void)step.record->event(kAskingChrome);
      return models::Result<upload::Outcome>(std::move(question));
    }
  }

  // A step on a page whose site could not be read is classified all the same: a step that cannot
  // be undone waits at its door whatever the site.
  const std::string place = host.value_or("");
  auto door = one_way_step(action, one_way, task, place);
  if (!door) return std::nullopt;
  // The hands are optional here, so a step without a take-over watch skips this.
  if (step.hands) step.hands->rest();
  oneway::door::ConfirmRequest request;
  request.lease_kind = LeaseKind::Chrome;
  // For an unknown site the scope stays unset, while the place shown is empty text.
  request.lease_scope = host;
  request.doors = &one_way.doors();
  request.leases = &one_way.leases();
  request.task_id = task.id;
  request.step = *door;
  request.place = place;
  request.senses = one_way.senses_for(step.services.desktop);
  request.cancellation = &cancellation;
  request.report = reporter(step.record);
  request.kind = oneway::door::DoorKind::Chrome;
  auto decision = oneway::door::confirm(request);
  if (!decision) return models::Result<upload::Outcome>(std::unexpected(decision.error()));
  if (oneway::door::goes_ahead(*decision)) return std::nullopt;
  return models::Result<upload::Outcome>(failure(oneway::door::model_text(*decision)));
}

}  // namespace

std::optional<browser::BrowserBridge> offer_browser(const tool::Turn& turn) {
  const auto& bridge = turn.services.browser;
  // Only a consent of no blocks the offer. An unanswered one still offers the tool, and the first
  // call then asks.
  if (!bridge || turn.request.mode != models::TaskMode::Agent || turn.task.routine_id ||
      !bridge->connected() || bridge->consent(turn.task.id) == false) {
    return std::nullopt;
  }
  return *bridge;
}

// The weak pointer keeps a session from holding the record alive; once the record is gone the hook
// does nothing.
std::function<void()> cancel_turn_hook(std::weak_ptr<TaskRecord> record, std::string turn_id) {
  return [record = std::move(record), turn_id = std::move(turn_id)] {
    if (auto live = record.lock()) (void)live->cancel_for_turn(turn_id);
  };
}

models::Result<upload::Outcome> run_action(const Step& step, const Value& arguments) {
  if (!step.bridge) return std::unexpected(AppError::forbidden(kNotOffered));
  const models::AgentTask task = step.record->snapshot();
  auto action = BrowserAction::parse(arguments);
  // Bad arguments are returned as output rather than as an error, so the model can read what was
  // wrong and call again.
  if (!action) return failure(action.error());
  const browser::BrowserBridge& bridge = *step.bridge;
  Cancellation& cancellation = *step.record->cancellation();

  std::optional<bool> consent = bridge.consent(task.id);
  // Unanswered consent goes through the gate too, so its question can name the site. A no skips
  // the gate and is answered below.
  if (consent != false) {
    if (Gate decided = chrome_gate(step, task, *action, consent)) return std::move(*decided);
  }

  // Read again because the gate may have waited at a door, and the user may have changed the
  // consent meanwhile.
  consent = bridge.consent(task.id);
  // Reached when the gate had no site to ask about: a first call that lists tabs has no host and
  // no door, so the general question is asked here.
  if (!consent) {
    TRY_STATUS(step.record->event(kAskingChrome));
    return models::PendingQuestion::browser_use(task.turn_id);
  }
  if (!*consent) return failure(kChromeDeclined);

  // The session sits in the turn's slot and is reached by reference, so later calls of the turn
  // reuse it.
  if (!step.session) {
    step.session.emplace(bridge.open_session(cancel_turn_hook(step.record, task.turn_id)));
  }
  if (action->kind == Kind::Upload) {
    return upload::run(
        upload::UploadStep{task, *step.record, bridge, *step.services.upload_consents,
                           *step.services.job_settings, step.helper_folder, cancellation},
        *action);
  }
  TRY_STATUS(step.record->event(action->describe()));
  const Sorted result = TRY(bridge.run_action(*action, cancellation));
  // A cancel during the action drops its result, and after_chrome records nothing of it.
  if (cancellation.is_cancelled()) return std::unexpected(AppError::cancelled());
  step.services.one_way->after_chrome(task,
                                      oneway::ChromeStep{step_kind(action->kind), action->tab},
                                      value_of(result), reporter(step.record));
  return result;
}

tool::Tools tools() {
  tool::Tools out;
  tool::Tool browser;
  browser.name = std::string(kToolName);
  browser.entry = [](const tool::Turn& turn) -> std::optional<Sorted> {
    const BrowserTurn* kept = turn.slots.find<BrowserTurn>();
    if (!kept || !kept->offer) return std::nullopt;
    return browser::action::tool();
  };
  browser.run = [](tool::Turn& turn, const tool::Call& call) -> models::Result<tool::Outcome> {
    BrowserTurn* kept = turn.slots.find<BrowserTurn>();
    DesktopSlot* desk = turn.slots.find<DesktopSlot>();
    // The desktop slot is needed as well, since the record and the hands come from there.
    if (!kept || !kept->offer || !desk) return std::unexpected(AppError::forbidden(kNotOffered));
    std::optional<std::filesystem::path> folder;
    if (turn.helper && turn.services.work_folder)
      folder = turn.services.work_folder->helper_dir(turn.helper->name);
    // The step refers to objects in the slots and the turn, so it must not outlive this call.
    const Step step{desk->record,  kept->offer,        kept->session,
                    turn.services, &desk->state.hands, std::move(folder)};
    auto outcome = TRY(run_action(step, call.arguments));
    if (auto* question = std::get_if<models::PendingQuestion>(&outcome))
      return tool::Outcome{std::move(*question)};
    return tool::Outcome{std::move(std::get<Sorted>(outcome))};
  };
  out.tools.push_back(std::move(browser));
  // The offer is decided once, as the turn's context is put together, and kept for its calls.
  out.contexts.push_back([](const tool::Turn& turn, std::vector<Sorted>& input) {
    auto offer = offer_browser(turn);
    const bool offered = offer.has_value();
    // Stored even when there is no offer, and with no session yet; entry and run then see the same
    // decision for the whole turn.
    turn.slots.put(std::make_shared<BrowserTurn>(BrowserTurn{std::move(offer), std::nullopt}));
    if (!offered) return;
    // Goes in just before the last entry, so that one stays last: with three entries the context
    // becomes the third and the old third the fourth. An empty input simply gets it as its only
    // entry.
    const auto at = input.empty() ? input.begin() : input.end() - 1;
    input.insert(at, Sorted{{"role", "developer"}, {"content", std::string(kChromeContext)}});
  });
  return out;
}

}  // namespace agents::browser_tool
