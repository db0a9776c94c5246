/*
 * Holds the expected text of two sets of tool declarations and puts it together into the JSON in
 * which they are sent. agent() and voice() return records whose parameter schema is already JSON;
 * wire() sets one record between fixed keys, and wire_list() joins the results into an array.
 * Nothing is parsed or escaped on the way, so the stored strings must already be valid inside
 * JSON. The order of records and keys is part of the text, so a change of order shows up as a
 * difference. Strictness is not stored in a record but chosen by the caller.
 */
#pragma once
// The tool declarations written out by hand, member by member in byte order, so the builders are
// compared with the wire text rather than with themselves.

#include <string>
#include <vector>

namespace expected_tools {

// The lists below fill this by position, so the order of the fields matters: name and description
// have the same type, and a swap would compile. Both are put between quotes as they stand, so a
// quote, backslash or line break in them would need its JSON escape here. The parameters go in
// without quotes, as an object.
struct Tool {
  std::string name;
  std::string description;
  std::string parameters;  // compact JSON
};

// A tool without arguments still sends a full object schema. The empty properties together with
// additionalProperties false mean that {} is the one object that fits.
inline const std::string kClosedNone =
    R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})";

// Each object schema here names all its properties in required, as strict function calling
// demands, so an argument that may be left open is typed as nullable instead, like display.
// Property keys are sorted, but required is an array whose order is data: desktop_click has
// button, x, y in the one and x, y, button in the other. Adjacent literals join with nothing
// between them, so a break may fall anywhere in the JSON. The limits of 2000 characters for
// desktop_type and 1200 for desktop_scroll stand in the description alone, not in the schema.
inline std::vector<Tool> agent() {
  return {
      {"ask_question",
       "Pause the task for a missing user decision. Ask one concise question with up to four "
       "useful options; empty options allows a freeform answer. Never ask for already-granted "
       "permissions or needless confirmation. This must be the only call in this step, after "
       "verifying any previous action.",
       R"({"additionalProperties":false,"properties":{"options":{"items":{"additionalProperties":false,)"
       R"("properties":{"id":{"maxLength":80,"type":"string"},"label":{"maxLength":300,"type":"string"}},)"
       R"("required":["id","label"],"type":"object"},"maxItems":4,"type":"array"},)"
       R"("prompt":{"maxLength":2000,"type":"string"}},"required":["prompt","options"],"type":"object"})"},
      {"take_screen_snapshot",
       "Capture a display: null or 1 is the main display; the result lists any others by number. "
       "Coordinates for input tools are pixels in the most recent screenshot, on that display. "
       "Capture before controlling and after each action to verify the result.",
       R"({"additionalProperties":false,"properties":{"display":{"type":["integer","null"]}},)"
       R"("required":["display"],"type":"object"})"},
      {"desktop_click", "Click a pixel location on the most recent primary-display screenshot.",
       R"({"additionalProperties":false,"properties":{"button":{"enum":["left","right"],"type":"string"},)"
       R"("x":{"type":"number"},"y":{"type":"number"}},"required":["x","y","button"],"type":"object"})"},
      {"desktop_type",
       "Type literal text into the currently focused field. Maximum 2000 characters. Do not type "
       "commands into a shell or execute code.",
       R"({"additionalProperties":false,"properties":{"text":{"type":"string"}},"required":["text"],)"
       R"("type":"object"})"},
      {"desktop_key",
       "Press an allowed key with optional modifiers. Use meta for the macOS Command key.",
       R"({"additionalProperties":false,"properties":{"key":{"enum":["Enter","Tab","Escape","Backspace",)"
       R"("Delete","ArrowUp","ArrowDown","ArrowLeft","ArrowRight","Home","End","PageUp","PageDown",)"
       R"("Space","A","C","V","X","Z","F","L"],"type":"string"},"modifiers":{"items":{"enum":["meta",)"
       R"("ctrl","alt","shift"],"type":"string"},"maxItems":4,"type":"array"}},)"
       R"("required":["key","modifiers"],"type":"object"})"},
      {"desktop_scroll",
       "Scroll at the most recently clicked screen location. Pixel deltas; positive dy scrolls "
       "down, positive dx scrolls right. Maximum magnitude 1200.",
       R"({"additionalProperties":false,"properties":{"dx":{"type":"integer"},"dy":{"type":"integer"}},)"
       R"("required":["dx","dy"],"type":"object"})"},
      {"desktop_press",
       "Press the button, checkbox, menu item or other control at a pixel location on the most "
       "recent screenshot through Accessibility, without moving the user's pointer or bringing "
       "that app forward. Prefer it for simple presses; fall back to desktop_click when it says "
       "the control cannot be pressed this way.",
       R"({"additionalProperties":false,"properties":{"x":{"type":"number"},"y":{"type":"number"}},)"
       R"("required":["x","y"],"type":"object"})"},
      {"desktop_set_text",
       "Replace the whole text of the editable field at a pixel location on the most recent "
       "screenshot through Accessibility, without moving the pointer, focusing the field or "
       "switching apps. Maximum 2000 characters. Never for password fields. Fall back to "
       "desktop_click then desktop_type when it says the field does not accept this.",
       R"({"additionalProperties":false,"properties":{"text":{"type":"string"},"x":{"type":"number"},)"
       R"("y":{"type":"number"}},"required":["x","y","text"],"type":"object"})"},
  };
}

// Here required may leave properties out: start_helper_job demands prompt and allow_control, while
// helper_id and new_helper are optional, though a new_helper that is given needs all three of its
// members. take_screen_snapshot is also an agent tool, but with another description and a display
// argument, so the two lists can't be merged by name. In draw_on_screen the last point repeats the
// first, which is why minItems is 4: a triangle is sent as A, B, C, A.
inline std::vector<Tool> voice() {
  return {
      {"list_helpers", "List the user's saved named helpers and their identities.", kClosedNone},
      {"helper_memory",
       "Read bounded saved conversation and results for an existing helper. Read this before "
       "describing what it previously knows or did; missing history is unknown.",
       R"({"additionalProperties":false,"properties":{"helper_id":{"type":"string"}},)"
       R"("required":["helper_id"],"type":"object"})"},
      {"start_helper_job",
       "Delegate a new task to a persistent named helper. Select helper_id or provide new_helper "
       "when none fits. Only request computer control when the user asks for computer actions; "
       "saved app permissions are enforced.",
       R"({"additionalProperties":false,"properties":{"allow_control":{"type":"boolean"},)"
       R"("helper_id":{"type":"string"},"new_helper":{"additionalProperties":false,"properties":)"
       R"({"description":{"type":"string"},"name":{"type":"string"},"role":{"type":"string"}},)"
       R"("required":["name","role","description"],"type":"object"},"prompt":{"type":"string"}},)"
       R"("required":["prompt","allow_control"],"type":"object"})"},
      {"message_helper_job",
       "Continue an existing helper task using its exact task id. Do not start a duplicate task "
       "or replay completed actions.",
       R"({"additionalProperties":false,"properties":{"id":{"type":"string"},"prompt":{"type":"string"}},)"
       R"("required":["id","prompt"],"type":"object"})"},
      {"answer_agent_question",
       "Answer the current structured pending question for a paused helper task. Use its current "
       "turn_id and question_id; never infer an answer the user did not give.",
       R"({"additionalProperties":false,"properties":{"answer":{"type":"string"},"id":{"type":"string"},)"
       R"("question_id":{"type":"string"},"turn_id":{"type":"string"}},)"
       R"("required":["id","turn_id","question_id","answer"],"type":"object"})"},
      {"escalate_to_deep_model",
       "Send a difficult analysis or an explicit request to think deeply to the configured deeper "
       "model for an existing named helper. Supply its helper_id from list_helpers or the "
       "selected helper; do not create a bare task.",
       R"({"additionalProperties":false,"properties":{"helper_id":{"type":"string"},)"
       R"("prompt":{"type":"string"}},"required":["prompt","helper_id"],"type":"object"})"},
      {"take_screen_snapshot",
       "Get the current screen image when the user has enabled screen sharing.", kClosedNone},
      {"point_to",
       "Point Tarvik at a location grounded in the most recent take_screen_snapshot image. Use "
       "its screenshot_id and image-pixel coordinates measured from the top-left. This only shows "
       "a visual pointer; it does not click or control the computer.",
       R"({"additionalProperties":false,"properties":{"screenshot_id":{"type":"string"},)"
       R"("text":{"maxLength":160,"type":"string"},"x":{"type":"number"},"y":{"type":"number"}},)"
       R"("required":["screenshot_id","x","y","text"],"type":"object"})"},
      {"draw_on_screen",
       "Draw 1–3 closed outline polygons around requested items in the latest shared screen. Use "
       "its screenshot_id and normalized coordinates from 0 to 1, with the last point repeating "
       "the first. This only displays annotations; it does not operate apps.",
       R"({"additionalProperties":false,"properties":{"marks":{"items":{"additionalProperties":false,)"
       R"("properties":{"color":{"pattern":"^#[0-9a-fA-F]{6}$","type":"string"},)"
       R"("label":{"maxLength":80,"type":"string"},"points":{"items":{"additionalProperties":false,)"
       R"("properties":{"x":{"maximum":1,"minimum":0,"type":"number"},)"
       R"("y":{"maximum":1,"minimum":0,"type":"number"}},"required":["x","y"],"type":"object"},)"
       R"("maxItems":128,"minItems":4,"type":"array"}},"required":["points","label","color"],)"
       R"("type":"object"},"maxItems":3,"minItems":1,"type":"array"},)"
       R"("screenshot_id":{"type":"string"}},"required":["screenshot_id","marks"],"type":"object"})"},
      {"get_agent_status", "Read the latest background task status and result.",
       R"({"additionalProperties":false,"properties":{"id":{"type":"string"}},"required":["id"],)"
       R"("type":"object"})"},
  };
}

// A tool object as sent: agent tools are strict, voice tools carry no "strict" member.
inline std::string wire(const Tool& t, bool strict) {
  // For a tool a with description b and parameters {}, the result without strict is
  // {"description":"b","name":"a","parameters":{},"type":"function"}. The keys are fixed text, so
  // a new member has to be put in at its sorted place by hand.
  std::string out = R"({"description":")" + t.description + R"(","name":")" + t.name +
                    R"(","parameters":)" + t.parameters;
  // The member sorts between parameters and type, so it has to be added at this point. When strict
  // is off it is left out altogether; "strict":false would be a different text.
  if (strict) out += R"(,"strict":true)";
  out += R"(,"type":"function"})";
  return out;
}

// One strict value holds for the whole list, so agent and voice tools need a call each. The
// records keep their order, and an empty list gives [].
inline std::string wire_list(const std::vector<Tool>& tools, bool strict) {
  std::string out = "[";
  for (size_t i = 0; i < tools.size(); ++i) {
    // The comma goes before each tool but the first, since JSON allows none after the last
    // element.
    if (i) out += ',';
    out += wire(tools[i], strict);
  }
  return out + "]";
}

}  // namespace expected_tools
