#pragma once
// How pinned notes read the screen: whether accessibility may be used, the front window with
// the controls and the page address a check asks for, and the control under the pointer.
// `NativeEyes` is the system's own, through the platform layer; it keeps the app identities it
// has worked out and the apps it has asked to expose their accessibility trees.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "margin/match.hpp"
#include "models/app_error.hpp"

namespace margin {

inline constexpr std::string_view kTurnOnAccessibility =
    "Turn on Accessibility for Tarvik in System Settings so it can pin notes.";
inline constexpr std::string_view kPointElsewhere =
    "Point at a button or field in another app, then ask again.";
inline constexpr std::string_view kCouldNotRead =
    "Tarvik couldn\u2019t read the control under the pointer. Point at it and try again.";

class Eyes {
 public:
  virtual ~Eyes() = default;
  virtual bool trusted() = 0;
  virtual std::optional<Front> front(const std::function<Wanted(const Front&)>& wants) = 0;
  virtual models::Result<Pointed> pointed(double x, double y) = 0;
};

class NativeEyes final : public Eyes {
 public:
  bool trusted() override;
  std::optional<Front> front(const std::function<Wanted(const Front&)>& wants) override;
  models::Result<Pointed> pointed(double x, double y) override;

 private:
  std::pair<std::string, std::string> identity(int32_t pid, const std::string& title,
                                               const std::string& fallback);
  bool ask_manual(int32_t pid);

  std::mutex identity_mu_;
  std::map<int32_t, std::tuple<std::string, std::string, std::string>> identities_;
  std::mutex manual_mu_;
  std::set<int32_t> manual_;
};

// The bundle that holds an executable path ("/A/B.app/Contents/MacOS/B" gives "/A/B.app").
std::optional<std::string> bundle_path(std::string_view executable);
// False for roles whose value is content rather than a name.
bool value_may_label(std::string_view role);

}  // namespace margin
