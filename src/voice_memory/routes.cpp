/*
 * Connects HTTP requests to the voice memory held in the application state. The POST handlers
 * receive a typed request, call the memory or the model, and let TRY hand an error back before a
 * success reply is built. The handlers dereference the state's memory and provider without testing
 * them; only the background start does that.
 */
#include "voice_memory/routes.hpp"

#include "app/root_records.hpp"
#include "models/clock.hpp"
#include "provider/openai.hpp"
#include "receipt/row.hpp"
#include "voice_memory/background.hpp"
#include "voice_memory/fold.hpp"
#include "voice_memory/memory.hpp"
#include "voice_memory/screen.hpp"

namespace voice_memory {

namespace json = models::json;

namespace {

using Reply = models::Result<http::Response>;

Reply value_reply(const json::Value& value) {
  return http::Response::json(200, json::dump(value));
}

Reply list(app::AppState& state, const app::Incoming&) {
  return app::answer(state.voice_memory->list(models::now_ms()).to_json());
}

Reply append(app::AppState& state, const app::Incoming&, const app::AppendMemory& request) {
  // The time is read here and passed in, so append works with the caller's clock reading.
  MemoryEntry entry = TRY(state.voice_memory->append(request, models::now_ms()));
  return value_reply(json::write(entry));
}

Reply clear(app::AppState& state, const app::Incoming&, const app::EmptyRequest&) {
  TRY_STATUS(state.voice_memory->clear());
  json::Sorted cleared = json::Sorted::object();
  cleared["cleared"] = true;
  return app::answer(cleared);
}

Reply screen(app::AppState& state, const app::Incoming&, const app::RememberScreen& request) {
  // The memory goes in by value and the client by reference, so the client must outlive this call.
  ScreenNote note =
      TRY(remember_screen(*state.voice_memory, *state.provider, state.models.chat, request));
  return value_reply(json::write(note));
}

Reply fold(app::AppState& state, const app::Incoming&, const app::EmptyRequest&) {
  FoldOutcome outcome =
      TRY(compact(*state.voice_memory, *state.provider, state.models.chat, models::SystemClock{}));
  return value_reply(outcome.to_json());
}

}  // namespace

app::Routes routes() {
  return {
      app::get("/voice/memory", list),
      app::post_json<app::AppendMemory>("/voice/memory/append", append),
      app::post_json<app::EmptyRequest>("/voice/memory/clear", clear),
      app::post_json<app::RememberScreen>("/voice/memory/screen", screen),
      app::post_json<app::EmptyRequest>("/voice/memory/compact", fold),
  };
}

void start_background_fold(const app::AppState& state) {
  // With no fold runner, memory or provider this returns without a word; the caller gets no sign
  // that nothing was started.
  if (!state.voice_fold || !state.voice_memory || !state.provider) return;
  state.voice_fold->launch(*state.voice_memory,
                           state.provider->for_trigger(receipt::Trigger::memory),
                           state.models.chat);
}

}  // namespace voice_memory
