#pragma once
// The two system permissions that GET /health reports. The application core only asks; the
// composition root gives the state the implementation that asks the installed platform.

namespace app {

class Permissions {
 public:
  virtual ~Permissions() = default;
  // May the process record the screen (asked without prompting the user)?
  virtual bool screen_capture() const = 0;
  // Is the process trusted for accessibility?
  virtual bool accessibility() const = 0;
};

class NotGranted final : public Permissions {
 public:
  bool screen_capture() const override { return false; }
  bool accessibility() const override { return false; }
};

}  // namespace app
