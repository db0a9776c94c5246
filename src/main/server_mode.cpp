#include "main/server_mode.hpp"

#include <malloc.h>

#include <memory>
#include <thread>

#include "agents/answer_style/answer_style.hpp"
#include "agents/drive_pause/drive_pause.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/registry/registry.hpp"
#include "agents/runner/runner.hpp"
#include "app/app_state.hpp"
#include "app/router.hpp"
#include "browser/bridge.hpp"
#include "browser/listen.hpp"
#include "desktop/desktop.hpp"
#include "dictation/dictation.hpp"
#include "look/never_show.hpp"
#include "main/emit.hpp"
#include "main/environment.hpp"
#include "main/model_client.hpp"
#include "main/parent_watch.hpp"
#include "main/routes.hpp"
#include "main/routines_tick.hpp"
#include "main/startup.hpp"
#include "main/state_facts.hpp"
#include "main/system_permissions.hpp"
#include "main/tools.hpp"
#include "net/server.hpp"
#include "oneway/native/target.hpp"
#include "oneway/oneway.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "receipt/ledger.hpp"
#include "storage/history_store.hpp"
#include "tool/task_services.hpp"
#include "tool/tool.hpp"

namespace main_entry {

namespace {

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

net::Service service_of(std::shared_ptr<const app::Router> router) {
  net::Service service;
  // The route is decided once, from the head; the server answers a route that never blocks on
  // its I/O thread.
  service.check_head = [router](const http::Request& head) {
    app::Router::Decision decided = router->decide(head);
    return net::HeadDecision{std::move(decided.answer), decided.may_block, decided.route};
  };
  service.handle = [router](const http::Request& request, size_t route) {
    return router->answer(request, route);
  };
  service.reject = [router](uint16_t status, std::string text) {
    return router->reject(status, std::move(text));
  };
  service.body_limit = app::kBodyLimit;
  return service;
}

// The direct client's base URL. Tests point it at a stand-in service with
// OSTREL_TEST_OPENAI_BASE_URL, which counts only when it names plain http on 127.0.0.1, so the
// variable can never send the user's key to another machine.
std::string direct_base_url() {
  std::string url = env_or("OSTREL_TEST_OPENAI_BASE_URL", "");
  if (is_loopback_test_url(url)) return url;
  return std::string(provider::kOpenAiBaseUrl);
}

// The process-wide ledger as a handle of the state. It is never destroyed, so the handle does not
// own it.
std::shared_ptr<receipt::Ledger> process_ledger() {
  return std::shared_ptr<receipt::Ledger>(std::shared_ptr<receipt::Ledger>(), &*receipt::LEDGER);
}

// The drive pause's process-wide table as a handle of the task services, owned no more than the
// ledger's.
std::shared_ptr<agents::drive_pause::DriveState> process_drive_state() {
  return std::shared_ptr<agents::drive_pause::DriveState>(
      std::shared_ptr<agents::drive_pause::DriveState>(), &agents::drive_pause::DRIVE_STATE());
}

}  // namespace

bool is_loopback_test_url(std::string_view url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!url.starts_with(kPrefix)) return false;
  url.remove_prefix(kPrefix.size());
  size_t digits = 0;
  while (digits < url.size() && url[digits] >= '0' && url[digits] <= '9') ++digits;
  if (digits == 0 || digits > 5) return false;
  url.remove_prefix(digits);
  if (url.empty()) return true;
  if (url.front() != '/' || url.back() == '/') return false;
  for (char c : url) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> serve() {
  auto startup = read_startup();
  if (!startup) return fail(startup.error());

  auto port = parse_port(env_or("OSTREL_PORT", "0"));
  if (!port) return fail("OSTREL_PORT must be a valid TCP port.");
  routing::ModelRouting models{env_or("OSTREL_AGENT_MODEL", app::kDefaultAgentModel),
                               env_or("OSTREL_CHAT_MODEL", app::kDefaultChatModel),
                               env_or("OSTREL_DEEP_MODEL", app::kDefaultDeepModel)};

  // The ledger's month is read beside the history's opening; only open below creates anything.
  auto ledger_month = receipt::read_ahead(startup->dataDir);
  auto history = storage::HistoryStore::open(startup->dataDir);
  if (!history) return fail(history.error().message);

  // The model client: the hosted relay for a Tarvik sign-in without an own key, else the API.
  // It meters into the process-wide ledger, the one the state holds.
  auto provider =
      model_client(startup->apiKey, startup->hosted, process_ledger(), direct_base_url());
  if (!provider) return fail(provider.error().message);

  std::string realtime_model = env_or("OSTREL_REALTIME_MODEL", app::kDefaultRealtimeModel);

  // The desktop the runtime acts on: on this build the simulated Mac of OSTREL_SIM_DESKTOP.
  if (auto desktop = platform::sim::install_from_environment(); !desktop)
    return fail(desktop.error().message);

  // Dictation meters as dictation and cleans up with the chat model. Its stores are opened in the
  // data folder here, once, before the server serves.
  auto dictation_service = dictation::Dictation::with_data_dir(
      dictation::Dictation::create(provider->for_trigger(receipt::Trigger::dictation), models.chat,
                                   startup->desktopInput),
      startup->dataDir);

  // The desktop the tasks see and drive, reading the control under a point for the one-way
  // checks. Its screen captures are veiled by the desktop tools, which know the Never Show list.
  desktop::NativeDesktop::Senses senses;
  senses.element_at = oneway::native::element_at;

  // The one-way state of the data folder, which the /oneway routes and the tasks share.
  auto one_way = std::make_shared<oneway::OneWay>(oneway::OneWay::open(startup->dataDir));

  // The services every task uses, each made once: the job settings of the data folder, the
  // process's one answer style and Never Show list (kept in memory only), the one-way state, the
  // desktop, the ledger and the drive pause's table. The subsystems still to come leave their
  // slots empty.
  tool::TaskServices task_services{
      .job_settings = std::make_shared<agents::job::JobSettingsStore>(
          agents::job::JobSettingsStore::open(startup->dataDir)),
      .answer_style = std::make_shared<agents::answer_style::AnswerStyleStore>(),
      .desktop = std::make_shared<desktop::NativeDesktop>(std::move(senses)),
      .one_way = one_way,
      .never_show = std::make_shared<look::NeverShow>(),
      .ledger = process_ledger(),
      .drive_pause = process_drive_state(),
  };

  // The task registry over the history, with the task services and the tools of every feature.
  // Its runs are stopped and joined before the history goes away (see the stop routine below).
  auto task_registry = std::make_shared<agents::Agents>(agents::Agents::create(
      *provider, models, *history, agents::run_task, std::move(task_services),
      std::make_shared<const tool::Table>(tools())));

  // The one place the state is built: every service of the runtime, as the routes find it.
  auto state = app::AppState::with_configuration({
      .token = std::make_shared<const std::string>(std::move(startup->token)),
      .provider = std::make_shared<const provider::OpenAi>(std::move(*provider)),
      .realtime_model = std::move(realtime_model),
      .models = std::move(models),
      .history = std::move(*history),
      .browser = std::make_shared<const browser::BrowserBridge>(),
      .permissions = std::make_shared<const SystemPermissions>(),
      .facts = std::make_shared<const StateFacts>(),
      .desktop_input = startup->desktopInput,
      .ledger = process_ledger(),
      .dictation = std::move(dictation_service),
      .agents = task_registry,
      .one_way = std::move(one_way),
  });
  if (!state) return fail(state.error().message);

  // The bridge sets up its folder, socket and rendezvous file (two syncs) while the ledger
  // takes its month and the port is bound: they share no file and no state, and all are done
  // before the ready line.
  std::jthread bridge_setup(
      [dir = startup->dataDir, bridge = state->browser] { browser::listen::start(dir, *bridge); });

  // The process-wide stores open whatever they find; none of them stops the start-up.
  receipt::open(startup->dataDir, std::move(ledger_month));

  // Due routines run from this task once routines are part of the runtime.
  RoutinesTick tick([](uint64_t) {});

  auto server = net::Server::bind(*port);
  if (!server) {
    return fail(server.error() == net::BindError::bind
                    ? "Could not bind the local Ostrel service."
                    : "Could not inspect the local Ostrel port.");
  }

  bridge_setup.join();

  models::json::Sorted ready = models::json::Sorted::object();
  ready["type"] = "ready";
  ready["port"] = (*server)->port();
  if (auto written = emit(ready); !written) return fail(written.error());

  // The stores' opening freed what it read and parsed (a month of ledger rows, the history file);
  // give those pages back now rather than keep them for the life of the server.
  ::malloc_trim(0);

  std::shared_ptr<const browser::BrowserBridge> bridge = state->browser;
  ParentWatch parent((*server)->stop_handle());
  auto router = std::make_shared<const app::Router>(std::move(*state), routes());
  // On SIGTERM or the end of stdin: queued and running tasks are interrupted (saved while the
  // history is still there) and their runs joined, then the bridge closes.
  bool served = (*server)->serve(service_of(router), [bridge, task_registry] {
    task_registry->interrupt_all();
    bridge->close();
  });
  if (!served) return fail("The local ostrel server stopped unexpectedly.");
  receipt::finish();  // the month as served, for the next start-up to load
  return {};
}

}  // namespace main_entry
