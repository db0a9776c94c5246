#pragma once
// The model service's replies as the fake of it sends them: output items (a message, a function
// call), a streamed reply whose one event completes the response, and a plain one and its body.
// Shared by the end-to-end tests and the demo, so it needs nothing of the test framework.

#include <string>
#include <utility>

#include "models/json.hpp"
#include "support/fake_model_service.hpp"

namespace testing_support::replies {

// One server-sent event carrying this data.
inline std::string sse_event(const models::json::Sorted& data) {
  return "data: " + models::json::dump(data) + "\n\n";
}

inline models::json::Sorted message_item(const std::string& text, const std::string& id = "msg_1") {
  using models::json::Sorted;
  return {{"type", "message"},
          {"id", id},
          {"role", "assistant"},
          {"content", Sorted::array({Sorted{{"type", "output_text"}, {"text", text}}})}};
}

inline models::json::Sorted call_item(const std::string& name, const std::string& call_id,
                                      const models::json::Sorted& arguments) {
  return {{"type", "function_call"},
          {"id", "fc_" + call_id},
          {"name", name},
          {"call_id", call_id},
          {"arguments", models::json::dump(arguments)}};
}

// What a completed response says of itself besides its output.
struct Completion {
  std::string id = "resp_1";
  int sequence = 1;
  int input_tokens = 12;
  int output_tokens = 4;
};

// The event that completes a streamed response with this output.
inline std::string completed_event(models::json::Sorted output, const Completion& c = {}) {
  return sse_event(
      {{"type", "response.completed"},
       {"sequence_number", c.sequence},
       {"response",
        {{"id", c.id},
         {"status", "completed"},
         {"output", std::move(output)},
         {"usage", {{"input_tokens", c.input_tokens}, {"output_tokens", c.output_tokens}}}}}});
}

// A streamed reply that completes at once with this output.
inline ScriptedAnswer completed_reply(models::json::Sorted output, const Completion& c = {}) {
  return ScriptedAnswer::events({completed_event(std::move(output), c)});
}

// A plain (not streamed) reply holding this one text.
inline ScriptedAnswer plain_reply(const std::string& text, const std::string& id = "resp_s") {
  models::json::Sorted body = {{"id", id},
                               {"status", "completed"},
                               {"output", models::json::Sorted::array({message_item(text)})}};
  return ScriptedAnswer::json(200, models::json::dump(body));
}

// A plain answer whose one message holds this text in `parts` text parts, in the order the
// service writes it, and its body.
inline models::json::Value answer_value(const std::string& text,
                                        const std::string& status = "completed", int parts = 1) {
  using models::json::Value;
  Value content = Value::array();
  for (int i = 0; i < parts; ++i) content.push_back(Value{{"type", "output_text"}, {"text", text}});
  return Value{{"status", status},
               {"output", Value::array({Value{{"type", "message"}, {"content", content}}})}};
}
inline std::string answer_body(const std::string& text, const std::string& status = "completed") {
  return models::json::dump(answer_value(text, status));
}
inline ScriptedAnswer answer_reply(const std::string& text,
                                   const std::string& status = "completed") {
  return ScriptedAnswer::json(200, answer_body(text, status));
}

}  // namespace testing_support::replies
