#pragma once
// The permissions GET /health reports, as the installed platform answers them.

#include "app/permissions.hpp"

namespace main_entry {

// Asks the installed platform each time, so a permission granted while the runtime runs shows up.
class SystemPermissions final : public app::Permissions {
 public:
  bool screen_capture() const override;
  bool accessibility() const override;
};

}  // namespace main_entry
