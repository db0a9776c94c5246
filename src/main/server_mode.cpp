#include "main/server_mode.hpp"

#include <malloc.h>

#include <future>
#include <memory>
#include <thread>

#include "agents/answer_style/answer_style.hpp"
#include "agents/drive_pause/drive_pause.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/registry/registry.hpp"
#include "agents/runner/runner.hpp"
#include "agents/task/task_record.hpp"
#include "agents/web/reader.hpp"
#include "app/app_state.hpp"
#include "app/router.hpp"
#include "browser/bridge.hpp"
#include "browser/listen.hpp"
#include "connectors/connectors.hpp"
#include "desktop/desktop.hpp"
#include "dictation/dictation.hpp"
#include "error_whisper/error_whisper.hpp"
#include "helpers/helpers.hpp"
#include "look/desktop_veil.hpp"
#include "look/never_show.hpp"
#include "main/emit.hpp"
#include "main/environment.hpp"
#include "main/model_client.hpp"
#include "main/parent_watch.hpp"
#include "main/park_chrome.hpp"
#include "main/routes.hpp"
#include "main/startup.hpp"
#include "main/state_facts.hpp"
#include "main/system_permissions.hpp"
#include "main/tools.hpp"
#include "margin/margin.hpp"
#include "net/http_client.hpp"
#include "net/server.hpp"
#include "onboarding/onboarding.hpp"
#include "oneway/native/target.hpp"
#include "oneway/oneway.hpp"
#include "park/native/native_desk.hpp"
#include "park/parks.hpp"
#include "park/store.hpp"
#include "ping_me/ping_me.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "postcard/native.hpp"
#include "real_check/page/page.hpp"
#include "receipt/ledger.hpp"
#include "receipt/routes.hpp"
#include "routines/store/routines.hpp"
#include "routines/tick.hpp"
#include "routines/ticker.hpp"
#include "storage/history_store.hpp"
#include "store/stale_temporaries.hpp"
#include "tool/task_services.hpp"
#include "tool/tool.hpp"
#include "voice/preferred_languages.hpp"
#include "voice_memory/background.hpp"
#include "voice_memory/memory.hpp"
#include "work_folder/work_folder.hpp"
#include "your_turn/probe.hpp"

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

// What the server mode is told before it opens anything: the start-up line, the port to bind and
// the models of the environment.
struct Launch {
  Startup startup;
  uint16_t port = 0;
  routing::ModelRouting models;
};

std::expected<Launch, std::string> read_launch() {
  auto startup = read_startup();
  if (!startup) return fail(startup.error());

  auto port = parse_port(env_or("OSTREL_PORT", "0"));
  if (!port) return fail("OSTREL_PORT must be a valid TCP port.");
  routing::ModelRouting models{env_or("OSTREL_AGENT_MODEL", app::kDefaultAgentModel),
                               env_or("OSTREL_CHAT_MODEL", app::kDefaultChatModel),
                               env_or("OSTREL_DEEP_MODEL", app::kDefaultDeepModel)};
  return Launch{std::move(*startup), *port, std::move(models)};
}

// The stores of the data folder that only read their files as they open, read on a thread of
// their own while the history opens. None writes at its opening, so a start-up that stops before
// their step leaves their files as it found them.
struct FolderStores {
  dictation::lexicon::LexiconStore lexicon;
  std::shared_ptr<oneway::OneWay> one_way;
  std::shared_ptr<agents::job::JobSettingsStore> job_settings;
  std::shared_ptr<voice_memory::VoiceMemory> voice_memory;
  std::unique_ptr<park::Store> parks;
  std::shared_ptr<error_whisper::ErrorWhisper> error_whisper;
  std::shared_ptr<margin::Margin> margin;
};

FolderStores open_folder_stores(const std::string& data_dir) {
  return FolderStores{
      // Read without the lexicon's sweep of the data folder, which comes with the other writes.
      .lexicon = dictation::lexicon::LexiconStore::read(data_dir),
      .one_way = std::make_shared<oneway::OneWay>(oneway::OneWay::open(data_dir)),
      .job_settings = std::make_shared<agents::job::JobSettingsStore>(
          agents::job::JobSettingsStore::open(data_dir)),
      .voice_memory =
          std::make_shared<voice_memory::VoiceMemory>(voice_memory::VoiceMemory::open(data_dir)),
      .parks = park::Store::open(data_dir),
      // The error journal, with its watcher on the system's clocks.
      .error_whisper = error_whisper::ErrorWhisper::open(
          data_dir, std::make_shared<const models::SystemClock>()),
      // The pinned notes, matched against the system's screen.
      .margin = margin::Margin::open(data_dir),
  };
}

// The services every task uses, each made once: the job settings of the data folder, the
// process's one answer style and Never Show list (kept in memory only), the one-way state, the
// desktop, the ledger, the drive pause, the reply languages, the web reader and the Chrome bridge;
// the caller adds the services it builds beside the state (helpers, folders, history, connected
// tools, routines).
tool::TaskServices task_services(std::shared_ptr<agents::job::JobSettingsStore> job_settings,
                                 std::shared_ptr<oneway::OneWay> one_way,
                                 std::shared_ptr<receipt::Ledger> ledger,
                                 std::shared_ptr<agents::drive_pause::DrivePause> drive_pause,
                                 std::shared_ptr<voice::language::PreferredLanguages> languages,
                                 std::shared_ptr<const browser::BrowserBridge> bridge) {
  // The desktop the tasks see and drive, reading the control under a point for the one-way
  // checks. Its veil, which the desktop tools ask with the task's Never Show list for every
  // capture, runs the screen reading's.
  desktop::NativeDesktop::Senses senses;
  senses.element_at = oneway::native::element_at;
  senses.veil = look::desktop_veil;

  return tool::TaskServices{
      .job_settings = std::move(job_settings),
      .answer_style = std::make_shared<agents::answer_style::AnswerStyleStore>(),
      .desktop = std::make_shared<desktop::NativeDesktop>(std::move(senses)),
      .one_way = std::move(one_way),
      .never_show = std::make_shared<look::NeverShow>(),
      .ledger = ledger,
      .drive_pause = std::move(drive_pause),
      .reply_languages = std::move(languages),
      // The one public web reader, metering every page it reads into the runtime's ledger.
      .web_reader = std::make_shared<const agents::web::WebReader>(
          std::make_shared<const agents::web::SystemResolver>(), ledger),
      // The Chrome bridge the state's routes share.
      .browser = std::move(bridge),
  };
}

// The task registry over the history, with the task services and the tools of every feature.
// Its runs are stopped and joined before the history goes away (see the stop routine in `serve`).
// The registry takes in the stored tasks, still being prepared, before its first use.
std::shared_ptr<agents::Agents> task_registry(const provider::OpenAi& provider,
                                              const routing::ModelRouting& models,
                                              std::shared_ptr<storage::HistoryStore> history,
                                              tool::TaskServices services,
                                              std::shared_ptr<const tool::Table> tools,
                                              std::future<std::vector<models::AgentTask>> stored) {
  return std::make_shared<agents::Agents>(
      agents::Agents::create(provider, models, std::move(history), agents::run_task,
                             std::move(services), std::move(tools), std::move(stored)));
}

// What the steps that can stop the start-up after the history's opening give, each taken in its
// turn: the saved routines, the model client (metering into the runtime's one ledger, in memory
// until it is opened), the realtime model, the desktop, the checked configuration and the
// connected tools. The first that fails stops the start-up before anything of the later steps is
// built, started or written.
struct Configured {
  std::shared_ptr<routines::Routines> routines;
  std::shared_ptr<receipt::Ledger> ledger;
  std::shared_ptr<const provider::OpenAi> provider;
  std::string realtime_model;
  std::shared_ptr<connectors::Connectors> connectors;
};

std::expected<Configured, std::string> configure(
    const Launch& launch, std::future<models::Result<routines::Routines>> saved_routines) {
  // The routines of the data folder: a file that is there but cannot be used stops the start-up.
  auto routine_store = saved_routines.get();
  if (!routine_store) return fail(routine_store.error().message);
  // Whatever meters or reads spending holds the one ledger: the model client and every copy of
  // it, and the state.
  auto ledger = std::make_shared<receipt::Ledger>(models::now_ms());

  // The model client: the hosted relay for a Tarvik sign-in without an own key, else the API.
  const Startup& startup = launch.startup;
  auto provider = model_client(startup.apiKey, startup.hosted, ledger, direct_base_url());
  if (!provider) return fail(provider.error().message);

  std::string realtime_model = env_or("OSTREL_REALTIME_MODEL", app::kDefaultRealtimeModel);

  // The desktop the runtime acts on: on this build the simulated Mac of OSTREL_SIM_DESKTOP.
  if (auto desktop = platform::sim::install_from_environment(); !desktop)
    return fail(desktop.error().message);

  // The token and the model names are checked before any service of the state is made.
  if (auto checked =
          app::AppState::check_configuration(startup.token, realtime_model, launch.models);
      !checked)
    return fail(checked.error().message);
  // The connected tools of the process, over the connected-app service's own address; the
  // routes and the tasks share them.
  auto connected =
      connectors::Connectors::with_base_url(connectors::kBuiltInBaseUrl, {.ledger = ledger});
  if (!connected) return fail(connected.error().message);

  return Configured{
      .routines = std::make_shared<routines::Routines>(std::move(*routine_store)),
      .ledger = std::move(ledger),
      .provider = std::make_shared<const provider::OpenAi>(std::move(*provider)),
      .realtime_model = std::move(realtime_model),
      .connectors = std::move(*connected),
  };
}

// The one place the state is built: every service of the runtime over the opened history and
// what `configure` checked, as the routes find it. The start-up line's token moves into the state.
std::expected<app::AppState, std::string> build_state(
    Launch& launch, Configured configured, std::shared_ptr<storage::HistoryStore> history,
    std::future<std::vector<models::AgentTask>> stored_tasks,
    dictation::Dictation::Stores dictation_stores, FolderStores folder,
    std::shared_ptr<const browser::BrowserBridge> bridge,
    std::shared_ptr<const tool::Table> tools) {
  Startup& startup = launch.startup;
  std::shared_ptr<receipt::Ledger> ledger = configured.ledger;
  const provider::OpenAi& provider = *configured.provider;

  // Dictation meters as dictation and cleans up with the chat model, over its stores of the data
  // folder.
  auto dictation_service = dictation::Dictation::with_stores(
      dictation::Dictation::create(provider.for_trigger(receipt::Trigger::dictation),
                                   launch.models.chat, startup.desktopInput),
      std::move(dictation_stores), std::move(folder.lexicon));

  // The runtime's drive pause: the notch's routes set it, the tasks' turns pause and hold in it.
  auto drive_pause = std::make_shared<agents::drive_pause::DrivePause>();
  // The one-way state of the data folder, which the /oneway routes and the tasks share.
  std::shared_ptr<oneway::OneWay> one_way = std::move(folder.one_way);
  std::shared_ptr<connectors::Connectors> connected_tools = configured.connectors;
  // The process's reply languages, in memory only: the languages routes set them, the tasks'
  // turns read them.
  auto languages = std::make_shared<voice::language::PreferredLanguages>();
  // Helper setup, routing and onboarding calls are metered as helper calls and use the chat
  // model; the onboarding service shares the helpers service's three setup permits.
  auto helper_service = std::make_shared<helpers::Helpers>(
      provider.for_trigger(receipt::Trigger::helper), launch.models.chat, history);
  helper_service->set_reply_languages(languages);
  // Its starter-helper plan reads the connected tools' summary from what the connectors hold.
  auto onboarding_service = std::make_shared<onboarding::Onboarding>(
      *helper_service, [connected_tools]() -> std::optional<models::json::Value> {
        return models::json::Value::parse(connected_tools->onboarding_context().dump());
      });
  // The agent folder, unset until the desktop app names it; the routes and the tasks share it.
  auto work_folder = std::make_shared<work_folder::WorkFolder>();
  tool::TaskServices services = task_services(std::move(folder.job_settings), one_way, ledger,
                                              drive_pause, languages, bridge);
  services.helpers = helper_service;
  services.work_folder = work_folder;
  services.history = history;
  services.connectors = connected_tools;
  services.routines = configured.routines;
  auto tasks = task_registry(provider, launch.models, history, std::move(services),
                             std::move(tools), std::move(stored_tasks));
  // The voice memory of the data folder.
  std::shared_ptr<voice_memory::VoiceMemory> voice_store = std::move(folder.voice_memory);

  // The ledger's job view and its estimates read the tasks and the job settings of the registry.
  auto lookups = std::make_shared<receipt::api::AgentLookups>();
  lookups->task = [tasks](std::string_view id) -> std::optional<models::AgentTask> {
    auto record = tasks->get(id);
    if (!record) return std::nullopt;
    return (*record)->snapshot();
  };
  lookups->segment_steps = [tasks] { return tasks->services().job_settings->get().segment_steps; };

  // Parked work: `parks.json` of the data folder, the desk over the platform, and Chrome through
  // the browser bridge.
  auto parks = std::make_shared<park::Parks>(
      std::move(folder.parks), std::make_shared<park::native::NativeDesk>(), park_chrome(bridge));

  auto state = app::AppState::with_configuration({
      .token = std::make_shared<const std::string>(std::move(startup.token)),
      .provider = std::move(configured.provider),
      .realtime_model = std::move(configured.realtime_model),
      .models = std::move(launch.models),
      .history = std::move(history),
      .browser = std::move(bridge),
      .permissions = std::make_shared<const SystemPermissions>(),
      .facts = std::make_shared<const StateFacts>(),
      .desktop_input = startup.desktopInput,
      .ledger = ledger,
      .agent_lookups = std::move(lookups),
      .dictation = std::move(dictation_service),
      .agents = std::move(tasks),
      .drive_pause = std::move(drive_pause),
      .one_way = std::move(one_way),
      .voice_memory = std::move(voice_store),
      .voice_fold = std::make_shared<voice_memory::BackgroundFold>(),
      .reply_languages = std::move(languages),
      .helpers = std::move(helper_service),
      .onboarding = std::move(onboarding_service),
      // The error journal of the data folder.
      .error_whisper = std::move(folder.error_whisper),
      .work_folder = std::move(work_folder),
      .connectors = std::move(connected_tools),
      .parks = std::move(parks),
      // The screen watches over the system's screen, pausing on the system's clocks.
      .ping_me = std::make_shared<ping_me::PingMe>(std::make_shared<ping_me::NativeEyes>(),
                                                   std::make_shared<const models::SystemClock>()),
      // The pinned notes of the data folder.
      .margin = std::move(folder.margin),
      .routines = std::move(configured.routines),
      .postcard_woken = std::make_shared<postcard::WokenApps>(),
      .lessons = std::make_shared<your_turn::Lessons>(),
      .real_check_switched = std::make_shared<real_check::page::Switched>(),
  });
  if (!state) return fail(state.error().message);
  return std::move(*state);
}

std::expected<std::unique_ptr<net::Server>, std::string> bind_local(uint16_t port) {
  auto server = net::Server::bind(port);
  if (!server) {
    return fail(server.error() == net::BindError::bind
                    ? "Could not bind the local Ostrel service."
                    : "Could not inspect the local Ostrel port.");
  }
  return std::move(*server);
}

std::expected<void, std::string> announce_ready(uint16_t port) {
  models::json::Sorted ready = models::json::Sorted::object();
  ready["type"] = "ready";
  ready["port"] = port;
  if (auto written = emit(ready); !written) return fail(written.error());

  // The stores' opening freed what it read and parsed (a month of ledger rows, the history file);
  // give those pages back now rather than keep them for the life of the server. From here on a
  // block of under 4 MiB comes from the arenas, and an arena gives back its free end once that
  // passes 4 MiB: the buffers of a history written whole at each change are used again up to
  // that size, and the four arenas together keep no more unused than one arena kept after a
  // write of a history of 8 MiB, when the allocator set its own limits from the largest block
  // freed.
  ::malloc_trim(0);
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  return {};
}

// The drive pause's process-wide table as a handle of the task services, owned no more than the
// ledger's.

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
  // Four malloc arenas for all threads. The start-up reads and parses its stores on a dozen
  // threads at once (the history's parts, the ledger's month, the secrets of stored
  // conversations, the other stores), which one arena's lock would make wait on each other; an
  // arena of its own per thread would keep what each freed for the life of the server. Until the
  // ready line every block of 256 KiB or more is mapped on its own (a file read whole is freed
  // once it is parsed) and an arena keeps no more than 256 KiB free at its end, so that what the
  // start-up's threads freed goes back as they free it; both are raised once the server serves
  // (see `announce_ready`).
  ::mallopt(M_ARENA_MAX, 4);
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024);
  auto launch = read_launch();
  if (!launch) return fail(launch.error());
  const std::string& data_dir = launch->startup.dataDir;

  // The stores of the data folder are read on threads of their own while the history opens; none
  // of them writes anything as it reads, so a start-up that stops at any step before theirs leaves
  // their files as it found them. What their opening writes (the ledger's old months pruned, the
  // spool tidied, the folder swept) comes once every step that can stop the start-up before the
  // port is bound has passed.
  auto ledger_month = receipt::read_ahead(data_dir);
  auto dictation_stores = std::async(
      std::launch::async, [dir = data_dir] { return dictation::Dictation::read_stores(dir); });
  std::promise<models::Result<routines::Routines>> opened_routines;
  std::future<models::Result<routines::Routines>> saved_routines = opened_routines.get_future();
  auto folder_stores = std::async(
      std::launch::async, [dir = data_dir, opened_routines = std::move(opened_routines)]() mutable {
        opened_routines.set_value(routines::Routines::open(dir));
        return open_folder_stores(dir);
      });
  // The tool table and the route table are the same on every start-up and read no store: they
  // are made on a thread of their own meanwhile, the tools first, since the task registry takes
  // them before the router takes the routes.
  std::promise<std::shared_ptr<const tool::Table>> made_tools;
  std::future<std::shared_ptr<const tool::Table>> tool_table = made_tools.get_future();
  auto route_table = std::async(std::launch::async, [made_tools = std::move(made_tools)]() mutable {
    made_tools.set_value(std::make_shared<const tool::Table>(tools()));
    return routes();
  });

  // The task history opens first; its rewrite (two syncs) goes to disk while the steps after it
  // are checked. Its failure is the one reported when a later check fails too, since it comes
  // first.
  auto opened = storage::HistoryStore::open_unwritten(data_dir);
  if (!opened) return fail(opened.error().message);
  std::shared_ptr<storage::HistoryStore> history = std::move(opened->store);
  std::shared_future<models::Status> history_written =
      std::async(opened->rewrite ? std::launch::async : std::launch::deferred,
                 [history, rewrite = opened->rewrite]() -> models::Status {
                   return rewrite ? history->write_opened() : models::ok();
                 })
          .share();
  // Whether the steps after the history's opening that can stop the start-up passed, told once
  // they are checked. What the later steps write waits for both: it comes only once every step
  // that can stop the start-up before the bind has passed. Those writes are in separate places, so
  // they go side by side while the state is built in memory, and all are done before the routines
  // tick and the ready line.
  std::promise<bool> checked;
  std::shared_future<bool> passed = checked.get_future().share();
  const auto go_on = [history_written, passed] {
    return passed.get() && history_written.get().has_value();
  };
  // - The dictation spool is tidied of what earlier runs left in it; then the Chrome bridge sets
  //   up its folder, socket and rendezvous file. The bridge's secret and rendezvous file are made
  //   at once, the file without a name, so that its sync to disk goes on beside the history's;
  //   it gets its name in the set-up.
  std::promise<dictation::session::Sessions> spool;
  auto bridge = std::make_shared<const browser::BrowserBridge>();
  std::jthread bridge_setup([dir = data_dir, bridge, go_on, spool = spool.get_future()]() mutable {
    browser::listen::Prepared prepared = browser::listen::prepare(dir);
    if (!go_on()) return;
    spool.get().tidy();
    browser::listen::start(dir, *bridge, std::move(prepared));
  });
  // - The stored tasks are cleaned of their secrets and the jobs cut off by a restart restored,
  //   both saved through the history; then the data folder is swept of the temporaries that cut
  //   writes left (the lexicon's sweep), which would take the temporary of a history write still
  //   in progress.
  std::promise<std::vector<models::AgentTask>> cleaned;
  std::future<std::vector<models::AgentTask>> stored_tasks = cleaned.get_future();
  std::jthread restore([history, dir = data_dir, go_on, cleaned = std::move(cleaned)]() mutable {
    if (!go_on()) return cleaned.set_value({});
    cleaned.set_value(agents::stored_tasks(*history));
    store::remove_stale_temporaries(dir);
  });

  // A failure of the history's write, which comes first, is the one a later failure reports too.
  const auto stop = [&](std::string message) {
    if (auto written = history_written.get(); !written) message = written.error().message;
    return fail(message);
  };
  auto configured = configure(*launch, std::move(saved_routines));
  checked.set_value(configured.has_value());
  if (!configured) return stop(configured.error());

  // - The ledger takes its month, pruning the oldest.
  std::jthread ledger_open([go_on, dir = data_dir, ledger = configured->ledger,
                            month = std::move(ledger_month)]() mutable {
    if (go_on()) receipt::open(*ledger, dir, std::move(month));
  });
  dictation::Dictation::Stores dictation_opened = dictation_stores.get();
  spool.set_value(dictation_opened.sessions);

  auto state =
      build_state(*launch, std::move(*configured), history, std::move(stored_tasks),
                  std::move(dictation_opened), folder_stores.get(), bridge, tool_table.get());
  if (!state) return stop(state.error());
  std::shared_ptr<agents::Agents> tasks = state->agents;
  std::shared_ptr<receipt::Ledger> ledger = state->ledger;
  std::shared_ptr<voice_memory::BackgroundFold> voice_fold = state->voice_fold;
  std::shared_ptr<error_whisper::ErrorWhisper> whisper = state->error_whisper;
  std::shared_ptr<park::Parks> parks = state->parks;
  std::shared_ptr<ping_me::PingMe> watches = state->ping_me;
  app::AppState tick_state = *state;
  // A route registered twice stops the start-up before the ready line.
  auto router = api_router(std::move(*state), route_table.get());
  if (!router) return stop(router.error());
  if (auto written = history_written.get(); !written) return fail(written.error().message);
  // The port is bound; its failure is reported only where the bind stands, after the tick.
  auto server = bind_local(launch->port);
  ledger_open.join();

  // The registry holds its stored tasks, cleaned and restored, and the bridge is set up, before
  // the routines tick or any request can see them.
  restore.join();
  tasks->adopt_stored();
  bridge_setup.join();

  // Due routines start from this tick: one step at once, then every 30 seconds. A start-up that
  // stops from here on (the port, the ready line) does so once that first step has run, as the
  // tick started before it would have.
  auto first_step = std::make_shared<std::promise<void>>();
  std::future<void> stepped = first_step->get_future();
  auto tick = std::make_shared<routines::Ticker>(
      [tick_state, first_step](uint64_t now) mutable {
        (void)routines::tick(tick_state, now);
        if (first_step) {
          first_step->set_value();
          first_step.reset();
        }
      },
      std::make_shared<const models::SystemClock>());
  const auto stop_ticked = [&](std::string message) {
    stepped.wait();
    return fail(message);
  };

  if (!server) return stop_ticked(server.error());
  if (auto ready = announce_ready((*server)->port()); !ready) return stop_ticked(ready.error());
  ParentWatch parent((*server)->stop_handle());
  // On SIGTERM or the end of stdin: the routines tick is stopped and joined, queued and running
  // tasks are interrupted (saved while the history is still there) and their runs joined, a
  // background fold of voice memory and the parks' tab reopenings are stopped and joined, the
  // bridge closes, and the error-dialog watcher and the screen watches are stopped and joined.
  bool served = (*server)->serve(
      service_of(*router),
      [bridge, tasks, voice_fold, parks, whisper, watches, tick] {
        tick->stop();  // no run starts once the tasks are being interrupted
        tasks->interrupt_all();
        voice_fold->stop();
        parks->stop();
        bridge->close();
        whisper->shutdown();
        watches->shutdown();
      },
      // The transport library of outbound requests loads once the server serves, not in the
      // first request that sends something: while the loader maps it no thread can start, so it
      // waits until every thread of the server is there. A request that needs the library
      // meanwhile waits for this load alone.
      net::load_transport);
  if (!served) return fail("The local ostrel server stopped unexpectedly.");
  receipt::finish(*ledger);  // the month as served, for the next start-up to load
  return {};
}

}  // namespace main_entry
