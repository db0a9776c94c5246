/*
 * Reshapes outgoing JSON to what the relay accepts. prepare_body() edits a Responses request in
 * place, replacing or dropping what is not on the lists here, while relay_session() leaves its
 * input alone and builds a new object with the relay's own member names. Neither reports an error:
 * content that doesn't fit is removed, replaced, or written as null or false.
 */
#include "cloud/relay_request.hpp"

#include <algorithm>
#include <array>

namespace cloud {

namespace {

using models::json::Sorted;

constexpr std::array<std::string_view, 3> kRelayModels = {"gpt-6-luna", "gpt-6-sol",
                                                          "gpt-5.6-terra"};
constexpr std::array<std::string_view, 11> kRelayInputTypes = {
    "message",        "refusal",     "reasoning",   "reasoning_text", "summary_text",
    "input_text",     "input_image", "output_text", "function_call",  "function_call_output",
    "web_search_call"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The member as an object, or none when it is missing or not an object.
const Sorted* object_member(const Sorted* v, std::string_view key) {
  const Sorted* m = models::json::member(v, key);
  return m && m->is_object() ? m : nullptr;
}

// The member, or none when it is missing or null.
const Sorted* member(const Sorted* v, std::string_view key) {
  return models::json::non_null_member(v, key);
}

void copy_if_present(Sorted& out, std::string_view name, const Sorted* from, std::string_view key) {
  // A null source member counts as absent, so the key is left out and no null is sent.
  if (const Sorted* v = member(from, key)) out[std::string(name)] = *v;
}

}  // namespace

void prepare_body(std::string_view path, Sorted& body) {
  if (path != "/responses" || !body.is_object()) return;

  auto model = body.find("model");
  // A missing model, one that is not a string and one not on the list are all replaced by the
  // default.
  if (model == body.end() || !model->is_string() ||
      !listed(kRelayModels, model->get_ref<const std::string&>()))
    body["model"] = kRelayDefaultModel;

  if (auto tools = body.find("tools"); tools != body.end() && tools->is_array()) {
    auto& list = *tools;
    // Tools must prove their kind: one that is not an object or has no type is dropped. remove_if
    // moves the kept ones forward in order, and the erase below cuts off the rest.
    auto kept = std::remove_if(list.begin(), list.end(), [](const Sorted& tool) {
      if (!tool.is_object()) return true;
      auto type = tool.find("type");
      return type == tool.end() || !(*type == "function" || *type == "web_search");
    });
    list.erase(kept, list.end());
    // Also true when the array came in empty. tool_choice goes too, as it would otherwise refer to
    // tools that are no longer sent.
    if (list.empty()) {
      body.erase("tools");
      body.erase("tool_choice");
    }
  }

  if (auto input = body.find("input"); input != body.end() && input->is_array()) {
    auto& list = *input;
    // The default is the reverse of the one for tools: an item without a string type is kept, and
    // just a type that is named but not listed removes it.
    auto kept = std::remove_if(list.begin(), list.end(), [](const Sorted& item) {
      if (!item.is_object()) return false;
      auto type = item.find("type");
      if (type == item.end() || !type->is_string()) return false;
      return !listed(kRelayInputTypes, type->get_ref<const std::string&>());
    });
    list.erase(kept, list.end());
  }
}

Sorted relay_session(const Sorted& session) {
  // A level that is missing or not an object becomes a null pointer, which is handed on to the
  // next lookup, so no nesting has to be present.
  const Sorted* s = session.is_object() ? &session : nullptr;
  const Sorted* audio = object_member(s, "audio");
  const Sorted* input = object_member(audio, "input");
  const Sorted* output = object_member(audio, "output");

  Sorted out = Sorted::object();
  if (const Sorted* t = object_member(input, "turn_detection")) {
    Sorted turn = Sorted::object();
    auto type = t->find("type");
    // Inside a turn object the type is written even when absent, as null; the other settings are
    // left out instead.
    turn["type"] = type == t->end() ? Sorted(nullptr) : *type;
    copy_if_present(turn, "eagerness", t, "eagerness");
    copy_if_present(turn, "createResponse", t, "create_response");
    copy_if_present(turn, "interruptResponse", t, "interrupt_response");
    out["turnDetection"] = std::move(turn);
  } else {
    out["turnDetection"] = nullptr;
  }
  // Just the presence of the settings object is sent, as true or false; its contents are not.
  out["transcription"] = object_member(input, "transcription") != nullptr;
  const Sorted* noise = object_member(input, "noise_reduction");
  const Sorted* noise_type = noise ? member(noise, "type") : nullptr;
  // The nested object is flattened to its type string, so {"type": "near_field"} becomes
  // "near_field"; anything else becomes null.
  out["noiseReduction"] = (noise_type && noise_type->is_string()) ? *noise_type : Sorted(nullptr);
  copy_if_present(out, "voice", output, "voice");
  copy_if_present(out, "speed", output, "speed");
  copy_if_present(out, "instructions", s, "instructions");
  copy_if_present(out, "tools", s, "tools");
  copy_if_present(out, "toolChoice", s, "tool_choice");
  copy_if_present(out, "outputModalities", s, "output_modalities");
  copy_if_present(out, "maxOutputTokens", s, "max_output_tokens");
  return out;
}

}  // namespace cloud
