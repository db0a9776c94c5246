#pragma once
// The services a task uses: one table of handles, built once where the runtime is put together
// and handed to every run of every task, whose tools read what they need from it. Like the
// application state it only names the services, so the tool interface stays below every feature.
// A handle left out is a service this table does not have (tests leave out what they do not
// use): the tools that need it tell the model or fail the turn, each as its own rule says.

#include <memory>

namespace agents {
namespace job {
class JobSettingsStore;
}
namespace answer_style {
class AnswerStyleStore;
}
namespace drive_pause {
class DrivePause;
}
namespace web {
class WebReader;
}
namespace upload {
class UploadConsents;
}
}  // namespace agents
namespace browser {
class BrowserBridge;
}
namespace connectors {
class Connectors;
}
namespace helpers {
class Helpers;
}
namespace desktop {
class Desktop;
}
namespace look {
class NeverShow;
}
namespace oneway {
class OneWay;
}
namespace receipt {
class Ledger;
}
namespace routines {
class Routines;
}
namespace storage {
class HistoryStore;
}
namespace work_folder {
class WorkFolder;
}
namespace voice::language {
class PreferredLanguages;
}

namespace tool {

struct TaskServices {
  // Part length, Not now minutes, web reading and the upload sites.
  std::shared_ptr<agents::job::JobSettingsStore> job_settings{};
  // The process's one answer style, read afresh for every model request.
  std::shared_ptr<agents::answer_style::AnswerStyleStore> answer_style{};
  // The desktop the tasks see and drive.
  std::shared_ptr<desktop::Desktop> desktop{};
  // The doors, leases and cautions of steps that cannot be undone.
  std::shared_ptr<oneway::OneWay> one_way{};
  // The apps whose windows the veil keeps from the model.
  std::shared_ptr<look::NeverShow> never_show{};
  // The cost ledger: the month's spending, against which a job's cap is checked.
  std::shared_ptr<receipt::Ledger> ledger{};
  // The drive pause: its setting and its table of holds, which the notch routes share.
  std::shared_ptr<agents::drive_pause::DrivePause> drive_pause{};
  // The reply languages the user chose for typed answers, read afresh for every model request.
  std::shared_ptr<const voice::language::PreferredLanguages> reply_languages{};
  // The helpers service, whose memory view gives a turn its helper's standing context.
  std::shared_ptr<helpers::Helpers> helpers{};
  // The process's one public web reader, which every task's web_read shares.
  std::shared_ptr<const agents::web::WebReader> web_reader{};

  // The helpers' routines, through which a job may schedule itself.
  std::shared_ptr<routines::Routines> routines{};

  // The Chrome bridge, through which the browser tool and uploads act in the user's Chrome.
  std::shared_ptr<const browser::BrowserBridge> browser{};
  // The connected apps and tool servers of the connector configuration.
  std::shared_ptr<connectors::Connectors> connectors{};
  // The user's agent folder, in which each helper has a folder of its own.
  std::shared_ptr<work_folder::WorkFolder> work_folder{};
  // The user's answers to uploads into web pages, per task and site; in memory only.
  std::shared_ptr<agents::upload::UploadConsents> upload_consents{};
  // The task history, which keeps the generated files with their records.
  std::shared_ptr<storage::HistoryStore> history{};
};

}  // namespace tool
