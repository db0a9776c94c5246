/*
 * Declares the function tools of a realtime voice session as JSON schemas. object_schema builds
 * the parameter objects, tool wraps each with its name and description, and realtime_tools lists
 * the results in a fixed order. The descriptions carry the rules that link the tools, such as
 * which call supplies an id that another needs. Nothing here runs a tool or keeps state.
 */
#include "provider/voice_tools.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace provider {

using models::json::Sorted;

namespace {

Sorted typed(std::string_view type) {
  return Sorted{{"type", type}};
}

// An object schema with the given properties, of which `required` lists the compulsory ones in
// their order; no other member is allowed.
Sorted object_schema(std::initializer_list<std::pair<std::string_view, Sorted>> properties,
                     std::initializer_list<std::string_view> required) {
  // Properties and required names are passed separately so that a tool can have optional
  // arguments. Nothing checks one list against the other: a new compulsory property must be added
  // to both.
  Sorted props = Sorted::object();
  for (const auto& [name, schema] : properties) props[std::string(name)] = schema;
  Sorted names = Sorted::array();
  for (std::string_view name : required) names.push_back(name);
  return Sorted{{"type", "object"},
                {"properties", std::move(props)},
                {"required", std::move(names)},
                {"additionalProperties", false}};
}

// Carries no "strict" member, unlike the agent tools, which fits schemas that leave some
// properties optional.
Sorted tool(std::string_view name, std::string_view description, Sorted parameters) {
  return Sorted{{"type", "function"},
                {"name", name},
                {"description", description},
                {"parameters", std::move(parameters)}};
}

// A position as a fraction of the image, both ends included: 0.5 is the middle whatever the image
// size.
Sorted unit_coordinate() {
  return Sorted{{"type", "number"}, {"minimum", 0}, {"maximum", 1}};
}

// The last point repeats the first, so a triangle takes four points, A, B, C, A, which is the
// minimum here. The schema cannot express that repetition; the draw_on_screen description asks for
// it. At most 3 marks of 128 points make 384 points in one call.
Sorted marks() {
  Sorted points{
      {"type", "array"},
      {"minItems", 4},
      {"maxItems", 128},
      {"items", object_schema({{"x", unit_coordinate()}, {"y", unit_coordinate()}}, {"x", "y"})}};
  // The anchors make the pattern cover the whole string: "#1A2b3C" matches, while "#fff" and "red"
  // do not.
  Sorted mark =
      object_schema({{"points", std::move(points)},
                     {"label", Sorted{{"type", "string"}, {"maxLength", 80}}},
                     {"color", Sorted{{"type", "string"}, {"pattern", "^#[0-9a-fA-F]{6}$"}}}},
                    {"points", "label", "color"});
  // The range of 1 to 3 is also written in the draw_on_screen description; change both together.
  return Sorted{{"type", "array"}, {"minItems", 1}, {"maxItems", 3}, {"items", std::move(mark)}};
}

}  // namespace

std::vector<Sorted> realtime_tools() {
  // One string schema serves many properties below. It is const, so each use copies it.
  const Sorted text = typed("string");
  std::vector<Sorted> tools;
  // A tool without arguments still declares a closed, empty object, so an argument sent anyway
  // does not match.
  tools.push_back(tool("list_helpers", "List the user's saved named helpers and their identities.",
                       object_schema({}, {})));
  tools.push_back(tool("helper_memory",
                       "Read bounded saved conversation and results for an existing helper. Read "
                       "this before describing what it previously knows or did; missing history "
                       "is unknown.",
                       object_schema({{"helper_id", text}}, {"helper_id"})));
  // Only prompt and allow_control are compulsory, so the model has to state its choice on computer
  // control each time. helper_id and new_helper are both optional; that one of them is to be given
  // is said in the description, not enforced by the schema. When new_helper is present, its name,
  // role and description are all needed.
  tools.push_back(tool(
      "start_helper_job",
      "Delegate a new task to a persistent named helper. Select helper_id or provide new_helper "
      "when none fits. Only request computer control when the user asks for computer actions; "
      "saved app permissions are enforced.",
      object_schema(
          {{"prompt", text},
           {"allow_control", typed("boolean")},
           {"helper_id", text},
           {"new_helper", object_schema({{"name", text}, {"role", text}, {"description", text}},
                                        {"name", "role", "description"})}},
          {"prompt", "allow_control"})));
  // id is the task's id, not the helper's. It continues that task, where start_helper_job would
  // open another.
  tools.push_back(tool("message_helper_job",
                       "Continue an existing helper task using its exact task id. Do not start a "
                       "duplicate task or replay completed actions.",
                       object_schema({{"id", text}, {"prompt", text}}, {"id", "prompt"})));
  // turn_id and question_id tie the answer to one particular question of the task, which is why
  // both are compulsory beside id.
  tools.push_back(tool(
      "answer_agent_question",
      "Answer the current structured pending question for a paused helper task. Use its current "
      "turn_id and question_id; never infer an answer the user did not give.",
      object_schema({{"id", text}, {"turn_id", text}, {"question_id", text}, {"answer", text}},
                    {"id", "turn_id", "question_id", "answer"})));
  // Unlike in start_helper_job, helper_id is required, so this tool can only address a helper that
  // already exists.
  tools.push_back(tool(
      "escalate_to_deep_model",
      "Send a difficult analysis or an explicit request to think deeply to the configured deeper "
      "model for an existing named helper. Supply its helper_id from list_helpers or the selected "
      "helper; do not create a bare task.",
      object_schema({{"prompt", text}, {"helper_id", text}}, {"prompt", "helper_id"})));
  // Has the same name as the agent's snapshot tool but takes no display argument. The two tools
  // below need the screenshot_id of its image.
  tools.push_back(tool("take_screen_snapshot",
                       "Get the current screen image when the user has enabled screen sharing.",
                       object_schema({}, {})));
  // Coordinates here are image pixels, while draw_on_screen uses fractions: in an image 1000
  // pixels wide, x 250 here is x 0.25 there. The schema sets no upper bound, as the image size
  // varies.
  tools.push_back(tool(
      "point_to",
      "Point Tarvik at a location grounded in the most recent take_screen_snapshot image. Use its "
      "screenshot_id and image-pixel coordinates measured from the top-left. This only shows a "
      "visual pointer; it does not click or control the computer.",
      object_schema({{"screenshot_id", text},
                     {"x", typed("number")},
                     {"y", typed("number")},
                     {"text", Sorted{{"type", "string"}, {"maxLength", 160}}}},
                    {"screenshot_id", "x", "y", "text"})));
  tools.push_back(tool(
      "draw_on_screen",
      "Draw 1\u20133 closed outline polygons around requested items in the latest shared screen. "
      "Use its screenshot_id and normalized coordinates from 0 to 1, with the last point "
      "repeating the first. This only displays annotations; it does not operate apps.",
      object_schema({{"screenshot_id", text}, {"marks", marks()}}, {"screenshot_id", "marks"})));
  tools.push_back(tool("get_agent_status", "Read the latest background task status and result.",
                       object_schema({{"id", text}}, {"id"})));
  return tools;
}

}  // namespace provider
