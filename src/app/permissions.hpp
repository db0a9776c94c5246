#pragma once
// The two system permissions that GET /health reports, as the platform layer answers them.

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

// Asks the installed platform each time, so a permission granted while the runtime runs shows up.
class SystemPermissions final : public Permissions {
 public:
  bool screen_capture() const override;
  bool accessibility() const override;
};

}  // namespace app
