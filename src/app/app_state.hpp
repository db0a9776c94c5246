#pragma once
// The one value that holds every shared service of the server mode: a plain table of handles.
// Copies are cheap and share everything that changes: each member that holds mutable state is a
// handle that guards itself.
//
// The services are only named here, never included: a feature's routes include the headers of
// the services they use, and the application core stays below every feature. A feature that
// joins the runtime adds its member here; the composition root (`src/main/`) fills it in.

#include <memory>
#include <string>
#include <string_view>

#include "app/model_routing.hpp"
#include "app/permissions.hpp"
#include "models/app_error.hpp"

namespace provider {
class OpenAi;
}
namespace storage {
class HistoryStore;
}
namespace browser {
class BrowserBridge;
}
namespace dictation {
class Dictation;
}
namespace agents {
class Agents;
namespace drive_pause {
class DrivePause;
}
}  // namespace agents
namespace oneway {
class OneWay;
}
namespace helpers {
class Helpers;
}
namespace onboarding {
class Onboarding;
}
namespace error_whisper {
class ErrorWhisper;
}
namespace work_folder {
class WorkFolder;
}
namespace connectors {
class Connectors;
}
namespace ping_me {
class PingMe;
}
namespace margin {
class Margin;
}
namespace postcard {
class WokenApps;
}
namespace your_turn {
class Lessons;
}
namespace receipt {
class Ledger;
namespace api {
struct AgentLookups;
}
}  // namespace receipt
namespace voice_memory {
class VoiceMemory;
class BackgroundFold;
}  // namespace voice_memory
namespace voice::language {
class PreferredLanguages;
}
namespace park {
class Parks;
}
namespace routines {
class Routines;
}
namespace real_check::page {
class Switched;
}

namespace app {

class ServiceFacts;

inline constexpr std::string_view kInvalidToken =
    "The local token must contain 32 to 256 randomly generated URL-safe characters.";

// The model names the runtime uses when its environment names none.
inline constexpr std::string_view kDefaultRealtimeModel = "gpt-realtime-2.1";
inline constexpr std::string_view kDefaultAgentModel = "gpt-6-luna";
inline constexpr std::string_view kDefaultChatModel = "gpt-6-luna";
inline constexpr std::string_view kDefaultDeepModel = "gpt-6-sol";

// 32 to 256 bytes of ASCII letters, digits, "_" and "-".
bool is_local_token(std::string_view token);

// Built with designated initialisers, so the start-up names every member and a test only the ones
// it uses: `AppState::with_configuration({.token = ..., .ledger = ...})`; every member has an
// initialiser, so any may be left out. A handle left out is a service this state does not have;
// the routes of that service must not be served over it.
struct AppState {
  // The local bearer token, read by the token guard.
  std::shared_ptr<const std::string> token{};
  // The model client as the start-up chose it (the OpenAI API or the hosted relay). Features
  // take retagged copies; this one keeps the start-up's metering context.
  std::shared_ptr<const ::provider::OpenAi> provider{};
  std::string realtime_model{kDefaultRealtimeModel};
  routing::ModelRouting models{std::string(kDefaultAgentModel), std::string(kDefaultChatModel),
                               std::string(kDefaultDeepModel)};
  std::shared_ptr<storage::HistoryStore> history{};
  std::shared_ptr<const browser::BrowserBridge> browser{};
  // What the system grants the process; none granted when left out.
  std::shared_ptr<const Permissions> permissions{};
  // What GET /health reads of the services above; nothing configured when left out.
  std::shared_ptr<const ServiceFacts> facts{};
  // Whether the start-up turned on typing into other apps.
  bool desktop_input = false;
  // The cost ledger: the runtime's one, made at its start, or a test's own.
  std::shared_ptr<receipt::Ledger> ledger{};
  // What the ledger's routes read from the agent side; without it there is no task and the job
  // settings are the defaults.
  std::shared_ptr<const receipt::api::AgentLookups> agent_lookups{};
  // The dictation service: its stores, its guard and its cancellation record, shared by copies.
  std::shared_ptr<dictation::Dictation> dictation{};
  // The task registry: the live tasks, their permits and the services their runs use.
  std::shared_ptr<agents::Agents> agents{};
  // The drive pause: its setting and its table of holds, the same one the registry's tasks use.
  std::shared_ptr<agents::drive_pause::DrivePause> drive_pause{};
  // The one-way state: its doors, leases and settings, shared with the tasks' services.
  std::shared_ptr<oneway::OneWay> one_way{};
  // The voice memory, shared by copies: its lines, day summaries and screen notes.
  std::shared_ptr<voice_memory::VoiceMemory> voice_memory{};
  // The runner of the fold a regular voice session starts, joined at shutdown.
  std::shared_ptr<voice_memory::BackgroundFold> voice_fold{};
  // The process's reply languages for typed answers, the same ones the tasks read.
  std::shared_ptr<voice::language::PreferredLanguages> reply_languages{};
  // The helpers service: lookups and revision-guarded edits of helpers and interviews over the
  // history, and the model client and three setup permits of the helper-setup calls.
  std::shared_ptr<helpers::Helpers> helpers{};
  // The first-run introduction, drawing on the helpers service's setup permits.
  std::shared_ptr<onboarding::Onboarding> onboarding{};
  // The error journal and its dialog watcher: the runtime's one, over the data folder's journal.
  std::shared_ptr<::error_whisper::ErrorWhisper> error_whisper{};
  // The user's agent folder, the same setting the tasks' folder tools read.
  std::shared_ptr<work_folder::WorkFolder> work_folder{};
  // The connected tools: the connector configuration, its caches and the tool servers, the same
  // holder the tasks' services hold.
  std::shared_ptr<connectors::Connectors> connectors{};
  // Parked work: the park store, the desk it parks from, the way to Chrome and the tab
  // reopenings that outlive a restore.
  std::shared_ptr<park::Parks> parks{};
  // The screen watches: their registry and their threads, stopped and joined at shutdown.
  std::shared_ptr<::ping_me::PingMe> ping_me{};
  // The pinned notes of the data folder, and the screen they are matched against.
  std::shared_ptr<::margin::Margin> margin{};
  // The routine store of the data folder, the same one the task registry's jobs schedule in.
  std::shared_ptr<routines::Routines> routines{};
  // The apps whose web areas the postcards switched on for reading, each once per process.
  std::shared_ptr<postcard::WokenApps> postcard_woken{};
  // What the lesson checks keep for the life of the process: the apps they switched on for
  // reading and the keys of their fingerprints.
  std::shared_ptr<your_turn::Lessons> lessons{};
  // The apps whose manual accessibility the scam check's page reader switched on, once per app
  // for the life of the process.
  std::shared_ptr<::real_check::page::Switched> real_check_switched{};

  // Checks the token, then the realtime model name, then the three model names; a refused
  // configuration builds nothing.
  static models::Result<AppState> with_configuration(AppState configuration);
  // The same checks alone, for a start-up that runs them before it builds the services the state
  // will hold, so that a refused configuration has built and started nothing.
  static models::Status check_configuration(std::string_view token, std::string_view realtime_model,
                                            const routing::ModelRouting& models);
};

}  // namespace app
