/*
 * Settles which helper and which mode a start request runs with. A brief in the request is made
 * into a helper first, and a request with a fixed mode then returns without a routing call. In
 * mode auto the model gets a summary of the request and the roster, and its JSON reply is parsed
 * into a decision that apply merges into the request. What the user supplied wins over the model:
 * a given helper is kept, and control is never switched on here. A reply that cannot be read ends
 * as a plain chat, while a failed call or lookup is returned as an error.
 */
#include "helpers/routing.hpp"

#include <utility>

#include "helpers/reply.hpp"
#include "helpers/setup_call.hpp"
#include "storage/history_store.hpp"

namespace helpers {

namespace {

using models::StartAgent;
using models::TaskMode;
using models::json::Sorted;

// The JSON keys and mode words here must agree with route_format and with what RouteDecision
// reads. The limit of three starter prompts stands only in this text; the schema does not set it.
constexpr std::string_view kRoutingText =
    "Route this latest user request without doing the work. Return only JSON: "
    "{\"mode\":\"agent\"|\"chat\"|\"deep\",\"helperId\":existing ID or "
    "null,\"newHelper\":{\"name\":short job-specific name,\"role\":short "
    "role,\"description\":purpose} or null,\"welcomeMessages\":[one short introduction if "
    "new],\"starterPrompts\":[up to3 if new]}. You decide the mode from what the request needs. "
    "Use agent for requested app/computer actions, chat for straightforward conversation and "
    "quick look-ups (chat can search the web for a current fact), deep for research, comparisons "
    "across sources, difficult multi-step analysis or an explicit request to think deeply (deep "
    "can search the web and read pages). Every request belongs to a persistent helper. Keep "
    "supplied helperId; otherwise choose an existing helper whose role fits or create a named "
    "helper for the job. Do not ask users to name it. Preserve an explicitly supplied name. Never "
    "infer a request to operate the computer from permission eligibility: allowControl is only "
    "an upper bound, not evidence that actions were requested. Route to agent only when the user "
    "actually asks for app/computer actions. No promises of unavailable integrations or "
    "monitoring. Private routing policies are not available; use these explicit criteria.";

// Starts and ends with a space because routing_instructions joins the pieces without separators.
constexpr std::string_view kSharedRulesLead =
    " Shared turn rules, the same ones the voice conversation follows: ";

constexpr std::string_view kSharedRules =
    "You decide what each turn needs; the app does not decide for you. Wait: if the user says to "
    "wait, hold on or never mind, start nothing and reply in a few words. Look: a question about "
    "what is on screen right now is answered from a fresh screenshot in a few sentences. Draw: a "
    "request to show, mark, point out or walk through something on screen gets marks on that "
    "screenshot while you explain. Card: when seeing it helps (what something looks like, how "
    "something works, a thing with parts to turn around), show a card, diagram or 3D model while "
    "you talk. Answer now when you can give a correct, complete answer from what you already know "
    "in a few sentences. Hand off to a helper when the request needs more than that: anything "
    "that needs the internet or current information (news, prices, weather, opening hours, "
    "reviews, anything that may have changed), research or a comparison across sources, making, "
    "writing or sending something, several steps on the computer, or work on a schedule. Helpers "
    "run in the background, can search the web and read public pages, and report back. Start the "
    "helper yourself as soon as the request calls for it, without asking first, and say in one "
    "short sentence what it is doing. Never say you cannot go online or cannot do it: a helper "
    "can. Only when you cannot tell whether the user wants the work done or just an answer, "
    "answer briefly and offer the helper once.";

// Explains two flags that request_summary sends, so renaming either key there means changing this
// text too.
constexpr std::string_view kPictureNote =
    " attachedPicture means the user attached a picture to this message, and screenshot that a "
    "capture of their screen comes with it; \"this\" in the prompt usually means that image, and "
    "a question about it is chat or deep.";

Sorted string_list() {
  return Sorted{{"type", "array"}, {"items", Sorted{{"type", "string"}}}};
}

// The same three keys that the helper route sends, so the setup call gets the same input on both
// paths.
Sorted brief_json(const NewHelper& brief) {
  return Sorted{{"name", brief.name}, {"role", brief.role}, {"description", brief.description}};
}

// A new helper from the request's brief, made as the helper routes make one.
models::Result<Helper> create_from_brief(const Helpers& service, const NewHelper& brief,
                                         std::stop_token stop) {
  TRY_STATUS(brief.validate());
  // Unlike the helper route, this passes the stop token on to the setup call.
  Decision decision = TRY(setup_decision(service, brief_json(brief), kCreationInstructions, stop));
  Helper helper = TRY(Helper::from_brief(brief, std::move(decision.welcome_messages),
                                         std::move(decision.starter_prompts)));
  // Must happen before the id is returned, because route looks the helper up by that id right
  // afterwards.
  TRY_STATUS(service.history()->add_helper(helper));
  return helper;
}

Sorted request_summary(const Helpers& service, const StartAgent& request) {
  Sorted summary = Sorted::object();
  summary["prompt"] = request.prompt;
  // A missing helper is sent as an explicit null, so the key is always there for the instruction
  // to keep a supplied helperId.
  summary["helperId"] = request.helper_id ? Sorted(*request.helper_id) : Sorted(nullptr);
  summary["allowControl"] = request.allow_control;
  // Only the presence of an image goes into the summary, here and for the screenshot, not the
  // image itself.
  summary["attachedPicture"] = request.attached_image.has_value();
  summary["screenshot"] = request.screenshot.has_value();
  summary["helpers"] = service.roster();
  return summary;
}

// The fallback when no usable decision exists. It drops control but leaves a helper that was
// already set in place.
StartAgent as_chat(StartAgent request) {
  request.mode = TaskMode::Chat;
  request.allow_control = false;
  return request;
}

// The decision applied to a request in mode auto that has passed the first steps.
models::Result<StartAgent> apply(const Helpers& service, StartAgent request,
                                 std::optional<RouteDecision> decision) {
  // Auto is no answer to the question of mode, so it counts as no decision, just like an
  // unreadable reply.
  if (!decision || decision->mode == TaskMode::Auto) return as_chat(std::move(request));
  request.mode = decision->mode;
  // Only agent mode may keep control, and it keeps the user's own value: a request with
  // allow_control false stays false even when the model picks agent.
  if (request.mode != TaskMode::Agent) request.allow_control = false;
  // With a helper already on the request, the model's helperId and newHelper are both ignored and
  // only its mode counts.
  if (!request.helper_id) {
    // Exactly one of the two must be given. Both or neither is ambiguous and falls through to
    // chat. The id comes from the model, so it has to pass the service's lookup before it is used.
    if (decision->helper_id && !decision->new_helper) {
      request.helper_id = TRY(service.active_helper(*decision->helper_id)).id;
    } else if (decision->new_helper && !decision->helper_id) {
      // The routing reply already carries the welcome messages and prompts, so this path needs no
      // second model call, unlike create_from_brief.
      Helper helper =
          TRY(Helper::from_brief(*decision->new_helper, std::move(decision->welcome_messages),
                                 std::move(decision->starter_prompts)));
      TRY_STATUS(service.history()->add_helper(helper));
      request.helper_id = helper.id;
    } else {
      return as_chat(std::move(request));
    }
  }
  // Also covers a helper the user supplied: route looked it up before the model call, and this
  // lookup comes after it.
  request.helper_id = TRY(service.active_helper(*request.helper_id)).id;
  // Mode, control and helper may have changed since the check in route, so the request is checked
  // again as a whole.
  TRY_STATUS(request.validate());
  return request;
}

}  // namespace

models::json::Read<RouteDecision> RouteDecision::from_json(const models::json::Value& v,
                                                           const std::string& path) {
  return models::json::read_record<RouteDecision>(v, path);
}

// The JSON schema that the model's reply is asked to follow. Strict mode wants every property
// listed as required, so "no helper" and "no new helper" are written as null instead of being left
// out. A property added here also belongs in the required list, the instructions and
// RouteDecision.
Sorted route_format() {
  Sorted brief = Sorted{
      {"type", "object"},
      {"properties", Sorted{{"name", Sorted{{"type", "string"}}},
                            {"role", Sorted{{"type", "string"}}},
                            {"description", Sorted{{"type", "string"}}}}},
      {"required", Sorted::array({"name", "role", "description"})},
      {"additionalProperties", false},
  };
  Sorted properties = Sorted{
      {"mode", Sorted{{"type", "string"}, {"enum", Sorted::array({"agent", "chat", "deep"})}}},
      {"helperId", Sorted{{"type", Sorted::array({"string", "null"})}}},
      {"newHelper", Sorted{{"anyOf", Sorted::array({Sorted{{"type", "null"}}, std::move(brief)})}}},
      {"welcomeMessages", string_list()},
      {"starterPrompts", string_list()},
  };
  Sorted schema = Sorted{
      {"type", "object"},
      {"additionalProperties", false},
      {"required",
       Sorted::array({"mode", "helperId", "newHelper", "welcomeMessages", "starterPrompts"})},
      {"properties", std::move(properties)},
  };
  return Sorted{{"type", "json_schema"},
                {"name", "helper_route"},
                {"strict", true},
                {"schema", std::move(schema)}};
}

std::string routing_instructions() {
  return std::string(kRoutingText) + std::string(kSharedRulesLead) + std::string(kSharedRules) +
         std::string(kPictureNote);
}

models::Result<StartAgent> route(const Helpers& service, StartAgent request, std::stop_token stop) {
  // Runs before any helper is created or model is asked, so an invalid request has no side
  // effects.
  TRY_STATUS(request.validate());
  if (request.new_helper) {
    const NewHelper brief = std::move(*request.new_helper);
    // Moving from an optional leaves it engaged, so the reset is what actually removes the brief.
    // From here on the request refers to the new helper by id.
    request.new_helper.reset();
    request.helper_id = TRY(create_from_brief(service, brief, stop)).id;
  }
  // Checks a supplied id and a freshly created one alike, before either a return or the routing
  // call.
  if (request.helper_id) request.helper_id = TRY(service.active_helper(*request.helper_id)).id;
  // A mode chosen by the user is final. Such a request may return without a helper, because only
  // the auto path picks one.
  if (request.mode != TaskMode::Auto) return request;

  std::optional<RouteDecision> decision;
  const bool read = TRY(ask_model(
      service, routing_instructions(), request_summary(service, request), route_format(),
      [&](std::string_view text) {
        // The callback stores the parsed record in the local above and tells ask_model whether the
        // text was readable. A later attempt overwrites an earlier one, so the last parsed reply
        // is what remains.
        return (decision = parse_reply<RouteDecision>(text)).has_value();
      },
      stop));
  // Without a readable reply the decision is emptied, which apply turns into a chat.
  if (!read) decision.reset();
  return apply(service, std::move(request), std::move(decision));
}

}  // namespace helpers
