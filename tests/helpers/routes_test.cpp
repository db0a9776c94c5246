// The /helpers and /helpers/interviews routes over a real history and the fake model service:
// bodies, the reader's refusals, the revision checks and a whole interview.

#include "helpers/routes.hpp"

#include <future>

#include "helpers/interviews.hpp"
#include "helpers/setup_call.hpp"
#include "helpers_fixture.hpp"
#include "support/route_harness.hpp"

namespace helpers_test {
namespace {

// Gives the complete error body, so comparing against it also proves that the response carries no
// other field.
std::string error_body(std::string_view message) {
  return json::dump(json::Value{{"error", std::string(message)}});
}

json::Value body_of(const http::Response& r) {
  return json::Value::parse(r.body);
}

// The helper in this reply is named "Other" so that a test can tell whether a stored name came
// from the reply or from the request. As an answer to the first interview question it is a helper
// offered too early.
constexpr const char* kIntroduction =
    R"({"question":null,"helper":{"name":"Other","role":"x","description":"y"},"welcomeMessages":["I plan trips."],"starterPrompts":["Plan Rome"]})";
constexpr const char* kBrief =
    R"({"name":"Trips","role":"Plans trips","description":"Plans travel for me."})";

class HelperRoutes : public HelpersFixture {
 protected:
  // Each call builds a new Helpers object and harness over the fixture's one history. The
  // interview tests call this for every request, so what they read back cannot depend on a Helpers
  // object kept from the request before.
  testing_support::RouteHarness api() {
    return testing_support::RouteHarness(
        {.history = history, .helpers = std::make_shared<helpers::Helpers>(service())},
        helpers::routes());
  }
};

TEST_F(HelperRoutes, ListsCreatesAndShowsMemory) {
  // The this-> is required: inside its own initializer the local name api already hides the
  // method.
  auto api = this->api();
  EXPECT_EQ(api.get("/helpers").body, R"({"helpers":[]})");

  // The reply must be scripted before the post, because creating a helper calls the model during
  // the request.
  openai.script("/v1/responses", reply(kIntroduction));
  auto created = api.post("/helpers", kBrief);
  ASSERT_EQ(created.status, 200) << created.body;
  const json::Value helper = body_of(created);
  EXPECT_EQ(helper["name"], "Trips");  // the request's, not the reply's
  EXPECT_EQ(helper["welcomeMessages"], json::Value::array({"I plan trips."}));
  // A new helper starts at revision 1, the number its first edit has to name.
  EXPECT_EQ(helper["revision"], 1);
  // The created helper is written with its id first, while the same helper in the list below
  // starts with archived and createdAt, in alphabetical order. Both orders are compared as text,
  // so changing how either body is written shows up here.
  EXPECT_TRUE(created.body.starts_with(R"({"id":")"));  // declared order
  EXPECT_EQ(sent()[0]["instructions"], helpers::with_language_rule(helpers::kCreationInstructions));

  const std::string listed = api.get("/helpers").body;
  EXPECT_TRUE(listed.starts_with(R"({"helpers":[{"archived":false,"createdAt":)")) << listed;
  EXPECT_EQ(body_of(api.get("/helpers"))["helpers"][0]["id"], helper["id"]);

  // The memory route is addressed by slug here and by id in the edit test below; both forms have
  // to resolve to the same helper.
  const std::string slug = helper["slug"];
  auto memory = api.get("/helpers/" + slug + "/memory");
  ASSERT_EQ(memory.status, 200);
  EXPECT_EQ(
      memory.body,
      R"({"helperId":")" + helper["id"].get<std::string>() +
          R"(","helperName":"Trips","instructions":"","limited":true,"notes":"","revision":1,"tasks":[]})");
  EXPECT_EQ(api.get("/helpers/helper-none/memory").body, error_body("Helper not found."));
}

// Covers two refusals that come before any model request: a brief that breaks the limits, and a
// setup that finds no free permit.
TEST_F(HelperRoutes, ABriefOutOfLimitsOrBusySetupStoresNothing) {
  auto api = this->api();
  // A name may have 60 characters, so 61 is the shortest one that is refused.
  auto refused = api.post(
      "/helpers", R"({"name":")" + std::string(61, 'n') + R"(","role":"r","description":"d"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(openai.request_count(), 0u);

  // Takes the whole supply of setup permits and keeps them in the vector until the test ends. Each
  // try_acquire is dereferenced unchecked, so the loop relies on all kSetupPermits being free at
  // this point.
  std::vector<models::Permit> held;
  for (size_t i = 0; i < helpers::kSetupPermits; ++i) held.push_back(*permits->try_acquire());
  auto busy = api.post("/helpers", kBrief);
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(busy.body, error_body(helpers::kSetupBusy));
  EXPECT_EQ(openai.request_count(), 0u);
  EXPECT_TRUE(history->helpers().empty());
}

// Each accepted edit raises the revision by one, and the next edit must name the new number:
// archive 1 to 2, update 2 to 3, memory 3 to 4, restore 4 to 5. Adding or removing an edit here
// shifts the revisions in all the requests after it.
TEST_F(HelperRoutes, EditsNameTheRevisionTheyAreBasedOn) {
  const auto h = add(stored_helper());
  auto api = this->api();
  const std::string base = "/helpers/" + h.id;
  auto archived = api.post(base + "/archive", R"({"revision":1,"archived":true})");
  ASSERT_EQ(archived.status, 200) << archived.body;
  EXPECT_EQ(body_of(archived)["archived"], true);
  EXPECT_EQ(body_of(archived)["revision"], 2);
  // The helper is already archived, so this request would change nothing, yet it is refused: the
  // revision decides, not whether the content differs.
  auto again = api.post(base + "/archive", R"({"revision":1,"archived":true})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, error_body(helpers::kHelperChanged));

  auto edited =
      api.post(base + "/update",
               R"({"revision":2,"name":"Ada","role":"r","description":"d","instructions":""})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  // An archived helper can still be edited, and the update leaves it archived.
  EXPECT_EQ(body_of(edited)["archived"], true);
  // 16000 characters is the longest accepted text for notes; the table below tries 16001.
  auto notes = api.post("/helpers/" + h.slug + "/memory",
                        R"({"revision":3,"notes":")" + std::string(16000, 'n') + R"("})");
  ASSERT_EQ(notes.status, 200) << notes.body.substr(0, 200);
  // The fields may come in any order; here revision follows archived.
  auto restored = api.post(base + "/archive", R"({"archived":false,"revision":4})");
  ASSERT_EQ(restored.status, 200);
  EXPECT_EQ(body_of(restored)["revision"], 5);

  struct Case {
    std::string path, body;
    uint16_t status;
  };
  // A body of the wrong shape gets 422: an unknown field, a missing one, a revision that is a
  // string or negative, a null flag or a repeated key. A well-formed body whose notes are too long
  // gets 400, and an unknown helper gets 404. Where the revision is usable it is the current 5, so
  // none of these can be mistaken for a 409.
  const std::vector<Case> refused{
      {base + "/update",
       R"({"revision":5,"name":"a","role":"r","description":"d","instructions":"","slug":"x"})",
       422},
      {base + "/update", R"({"revision":5,"name":"a","role":"r","description":"d"})", 422},
      {base + "/memory", R"({"revision":"5","notes":""})", 422},
      {base + "/memory", R"({"revision":-1,"notes":""})", 422},
      {base + "/archive", R"({"revision":5,"archived":null})", 422},
      {base + "/archive", R"({"revision":5,"revision":5,"archived":true})", 422},
      {base + "/memory", R"({"revision":5,"notes":")" + std::string(16001, 'n') + R"("})", 400},
      {"/helpers/helper-none/archive", R"({"revision":5,"archived":true})", 404},
  };
  for (const auto& c : refused) {
    auto reply = api.post(c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.substr(0, 80);
  }
  // Still 5, so none of the refused requests was stored in part.
  EXPECT_EQ(history->helpers()[0].revision, 5u);
}

class InterviewRoutes : public HelperRoutes {
 protected:
  // The check is the non-fatal kind because GoogleTest's ASSERT macros return without a value and
  // cannot be used in a function that returns one.
  json::Value start() {
    auto started = api().post("/helpers/interviews", "{}");
    EXPECT_EQ(started.status, 200) << started.body;
    return body_of(started);
  }
  // The revision is copied from the interview passed in, not read from the server. Passing an
  // older snapshot, or one with a changed revision, is how the tests produce a stale answer.
  http::Response answer(const json::Value& interview, std::string text) {
    return api().post(
        "/helpers/interviews/" + interview["id"].get<std::string>() + "/answer",
        json::dump(json::Value{{"revision", interview["revision"]}, {"answer", std::move(text)}}));
  }
};

// Follows one interview through its states: waiting at revision 1, waiting at 2 after the first
// answer, completed at 3 after the second. Each step answers from the record the previous one
// returned.
TEST_F(InterviewRoutes, AnInterviewAsksThenFoundsTheHelper) {
  const json::Value opened = start();
  EXPECT_EQ(opened["status"], "waiting");
  EXPECT_EQ(opened["revision"], 1);
  EXPECT_EQ(opened["answeredCount"], 0);
  EXPECT_EQ(opened["question"], helpers::kOpeningQuestion);
  // The opening question is fixed text and is stored as the first message, which is why starting
  // an interview needs no model request.
  EXPECT_EQ(opened["messages"],
            json::Value::parse(R"([{"role":"assistant","text":")" +
                               std::string(helpers::kOpeningQuestion) + R"("}])"));
  EXPECT_FALSE(opened.contains("helperId"));
  EXPECT_EQ(openai.request_count(), 0u);

  // The replies are used in order, one for each answer. The second holds both a question and a
  // helper; with two answers given the helper wins and the question is dropped.
  openai.script(
      "/v1/responses",
      {reply(R"({"question":"  Who travels? ","helper":null})"),
       reply(
           R"({"question":"ignored","helper":{"name":"Other","role":"x","description":"y"},"welcomeMessages":["I plan trips."]})")});
  auto first = answer(opened, "  Plan my holidays \n");
  ASSERT_EQ(first.status, 200) << first.body;
  const json::Value asked = body_of(first);
  EXPECT_EQ(asked["revision"], 2);
  // The model's question is kept with its spaces, while the user's answer is stored trimmed.
  EXPECT_EQ(asked["question"], "  Who travels? ");
  EXPECT_EQ(asked["messages"][1]["text"], "Plan my holidays");
  // The content sent to the model is itself JSON text inside a string, so it has to be parsed a
  // second time.
  const json::Value input = json::Value::parse(sent()[0]["input"][0]["content"].get<std::string>());
  // The answer being handled is already counted and already in the messages, although it is stored
  // only after the model has replied with something usable.
  EXPECT_EQ(input["answeredCount"], 1);
  EXPECT_EQ(input["existingHelpers"], json::Value::array());
  EXPECT_EQ(input["messages"].size(), 2u);
  EXPECT_EQ(sent()[0]["instructions"],
            helpers::with_language_rule(helpers::kInterviewInstructions));

  auto second = answer(asked, "Two of us.");
  ASSERT_EQ(second.status, 200) << second.body;
  const json::Value done = body_of(second);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["revision"], 3);
  EXPECT_EQ(done["answeredCount"], 2);
  EXPECT_FALSE(done.contains("question"));
  // Opening question, answer, second question, answer: finishing adds no message of its own.
  EXPECT_EQ(done["messages"].size(), 4u);
  ASSERT_EQ(history->helpers().size(), 1u);
  EXPECT_EQ(done["helperId"], history->helpers()[0].id);
  // An interview has no brief from the user, so the name comes from the model's reply, unlike a
  // post to /helpers, where the request's name is kept.
  EXPECT_EQ(history->helpers()[0].name, "Other");

  // Ended: both an answer and a cancel are refused.
  EXPECT_EQ(answer(done, "more").status, 409);
  // Revision 3 is the current one, so this refusal comes from the interview having ended and not
  // from a stale number.
  auto cancel = api().post("/helpers/interviews/" + done["id"].get<std::string>() + "/cancel",
                           R"({"revision":3})");
  EXPECT_EQ(cancel.status, 409);
  EXPECT_EQ(cancel.body, error_body(helpers::kInterviewChanged));
}

// The cases share one interview and answer it from the same snapshot at revision 1. That works
// only because a refused answer does not raise the revision; if one did, the next case would get
// 409 instead of its own status.
TEST_F(InterviewRoutes, RefusedAnswersLeaveTheInterviewAsItWas) {
  const json::Value opened = start();
  const std::string id = opened["id"];
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> replies;
    std::string answer;
    uint16_t status;
    std::string message;
  };
  // The first two cases fail on the answer itself and script no reply. The other two fail on the
  // reply: a helper after one answer, when two are needed, and a question that is blank once
  // trimmed.
  const std::vector<Case> cases{
      {"a blank answer", {}, " \n ", 400, std::string(helpers::kBadAnswer)},
      {"an answer over the limit",
       {},
       std::string(12001, 'a'),
       400,
       std::string(helpers::kBadAnswer)},
      {"the first answer brings a helper",
       {reply(kIntroduction)},
       "Plan trips",
       503,
       "Helper setup tried to finish before both answers. Your saved interview is unchanged; "
       "retry this answer."},
      {"no valid question",
       {reply(R"({"question":" "})")},
       "Plan trips",
       503,
       std::string(helpers::kNoValidQuestion)},
  };
  for (const auto& c : cases) {
    if (!c.replies.empty()) openai.script("/v1/responses", c.replies);
    auto reply = answer(opened, c.answer);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, error_body(c.message)) << c.name;
  }
  // Compares the whole record, so a message or a timestamp changed by a refused answer would fail
  // here.
  EXPECT_EQ(body_of(api().get("/helpers/interviews/" + id)), opened);
  // The stored revision is 1, so 2 lies ahead of it: a revision must match exactly, not merely be
  // recent enough.
  json::Value stale = opened;
  stale["revision"] = 2;
  EXPECT_EQ(answer(stale, "x").status, 409);
  EXPECT_EQ(api().get("/helpers/interviews/nope").body, error_body("Helper interview not found."));
  EXPECT_EQ(
      api()
          .post("/helpers/interviews/" + id + "/answer", R"({"revision":1,"answer":"x","extra":1})")
          .status,
      422);
  EXPECT_EQ(api().post("/helpers/interviews", R"({"x":1})").status, 422);

  // The cancel is accepted with revision 1, after all the refusals above, and counts as a change
  // of its own, giving revision 2.
  auto cancelled = api().post("/helpers/interviews/" + id + "/cancel", R"({"revision":1})");
  ASSERT_EQ(cancelled.status, 200);
  EXPECT_EQ(body_of(cancelled)["status"], "cancelled");
  EXPECT_EQ(body_of(cancelled)["revision"], 2);
}

// Four answers may each lead to another question. At the fifth a reply that only asks again is
// refused, so an interview cannot go on without end.
TEST_F(InterviewRoutes, TheFifthAnswerMustFoundTheHelper) {
  json::Value interview = start();
  // This one scripted reply serves all five answers.
  openai.script("/v1/responses", reply(R"({"question":"And then?"})"));
  for (int i = 0; i < 4; ++i) {
    auto next = answer(interview, "answer " + std::to_string(i));
    ASSERT_EQ(next.status, 200) << next.body;
    // The next answer must carry the revision this one produced, so the snapshot is replaced on
    // each round.
    interview = body_of(next);
  }
  auto fifth = answer(interview, "last");
  EXPECT_EQ(fifth.status, 503);
  EXPECT_EQ(fifth.body,
            error_body("Helper setup needs to finish from the supplied answers. Retry; no extra "
                       "question was saved."));
  // The count stays at 4: the fifth answer was not saved and can be sent again.
  EXPECT_EQ(body_of(api().get("/helpers/interviews/" +
                              interview["id"].get<std::string>()))["answeredCount"],
            4);
}

// Both answers name revision 1. The one stored second finds that the interview has moved on while
// the model was replying, so the revision has to hold when the answer is stored and not only when
// it arrives.
TEST_F(InterviewRoutes, TwoAnswersFromOneRevisionStoreOnlyTheFirst) {
  const json::Value opened = start();
  // The 300 ms delay keeps the model calls open long enough for the two requests to overlap.
  openai.script("/v1/responses", stalled(R"({"question":"Who?"})", std::chrono::milliseconds(300)));
  // The async policy is needed for a real overlap; with the default one the calls could be
  // deferred and run one after the other in get().
  auto a = std::async(std::launch::async, [&] { return answer(opened, "one"); });
  auto b = std::async(std::launch::async, [&] { return answer(opened, "two"); });
  const auto ra = a.get();
  const auto rb = b.get();
  std::vector<uint16_t> statuses{ra.status, rb.status};
  // Either thread may win, so the statuses are sorted before the comparison and the loser is
  // picked out by its 409.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<uint16_t>{200, 409}));
  const auto& late = ra.status == 409 ? ra : rb;
  EXPECT_EQ(late.body,
            error_body("This interview changed or ended. The late answer was not saved."));
}

// A history without interviews gives an empty list, not an error. With two, the one started later
// comes first.
TEST_F(InterviewRoutes, TheListShowsTheNewestFirst) {
  EXPECT_EQ(api().get("/helpers/interviews").body, R"({"interviews":[]})");
  const json::Value older = start();
  // The next start must carry a later time.
  const uint64_t after = older["updatedAt"].get<uint64_t>();
  while (models::now_ms() <= after) std::this_thread::yield();
  const json::Value newer = start();
  const json::Value listed = body_of(api().get("/helpers/interviews"))["interviews"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], newer["id"]);
  EXPECT_EQ(listed[1]["id"], older["id"]);
}

}  // namespace
}  // namespace helpers_test
