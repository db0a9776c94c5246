#pragma once
// What GET /health reads of the state's model client and task history. The application core
// knows those services only by name, so it asks through this interface, which the composition
// root implements where they are complete types.

#include <optional>
#include <string>

namespace app {

struct AppState;

class ServiceFacts {
 public:
  virtual ~ServiceFacts() = default;
  // Does the state's model client hold a key (white space alone is none)?
  virtual bool configured(const AppState& state) const = 0;
  // The last save error of the state's task history; none after a good save or without one.
  virtual std::optional<std::string> history_error(const AppState& state) const = 0;
};

}  // namespace app
