#pragma once
// The operating system as the runtime sees it: one object that hands out every desktop service,
// installed once per process. Without an installed implementation the process runs on an
// unavailable platform: no permissions, no displays, no windows, no apps, and tools that cannot
// start.

#include <memory>

#include "platform/accessibility.hpp"
#include "platform/apps.hpp"
#include "platform/audio.hpp"
#include "platform/commands.hpp"
#include "platform/events.hpp"
#include "platform/files.hpp"
#include "platform/pasteboard.hpp"
#include "platform/system_state.hpp"
#include "platform/text_services.hpp"
#include "platform/windows.hpp"

namespace platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual ax::Accessibility& accessibility() = 0;
  virtual events::Events& events() = 0;
  virtual Windows& windows() = 0;
  virtual Pasteboard& pasteboard() = 0;
  virtual Apps& apps() = 0;
  virtual TextRecognition& text_recognition() = 0;
  virtual SpellChecker& spell_checker() = 0;
  virtual audio::Audio& audio() = 0;
  virtual FocusStatus& focus_status() = 0;
  virtual ScreenWatcher& screen_watcher() = 0;
  virtual Power& power() = 0;
  virtual Reachability& reachability() = 0;
  virtual Preferences& preferences() = 0;
  virtual CommandRunner& commands() = 0;
  // The file system; a platform that has none answers that every path is missing.
  virtual Files& files();
};

// The process-wide implementation; never null. Callers keep the returned handle for the length of
// one operation, so a later `install` never pulls a platform from under a running call.
std::shared_ptr<Platform> current();

// Replaces the process-wide implementation (null restores the unavailable platform).
void install(std::shared_ptr<Platform> platform);

// A platform on which nothing is available.
std::shared_ptr<Platform> unavailable_platform();

}  // namespace platform
