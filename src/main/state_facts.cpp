/*
 * A missing provider reads as not configured, and a missing history as no error, so neither has to
 * be set before asking.
 */
#include "main/state_facts.hpp"

#include "app/app_state.hpp"
#include "provider/openai.hpp"
#include "storage/history_store.hpp"

namespace main_entry {

bool StateFacts::configured(const app::AppState& state) const {
  return state.provider && state.provider->key_present();
}

std::optional<std::string> StateFacts::history_error(const app::AppState& state) const {
  return state.history ? state.history->error() : std::nullopt;
}

}  // namespace main_entry
