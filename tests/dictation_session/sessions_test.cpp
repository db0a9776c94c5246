/*
 * Takes dictation sessions through their life, from start over parts to take or discard, against a
 * scripted model service, a hand-moved clock and real files. A start writes meta.json and occupies
 * one of three places; an accepted part is checked, spooled and transcribed in a task of its own,
 * limited by permits that the sessions of one object share. Take closes a session and hands over
 * its tasks, whose wait gives the results, while discard stops them and deletes the folder.
 * Results can therefore be read only after a take, which the fixture's results helper does itself.
 */
#include "dictation/session/sessions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dictation/session/messages.hpp"
#include "dictation/transcriber/transcriber.hpp"
#include "session_fixture.hpp"

using namespace session_testing;
using dictation::TranscriptionContext;
using models::AppError;
using testing_support::read_file;
using testing_support::ScriptedAnswer;
using testing_support::write_file;

namespace {

// Whole errors are compared, so a right message with the wrong kind fails as well.
const AppError kOutOfOrder = AppError::bad_request(ds::kOutOfOrder);
const AppError kNotValidAudio = AppError::bad_request(ds::kNotValidAudio);

// Drops the file type bits of st_mode but keeps the set-id and sticky bits, so a comparison with
// 0600 also rules those out.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(SessionsTest, StartTakesTheCanonicalTypeAndWritesMeta) {
  struct Case {
    std::string mime;
    std::string canonical;
  };
  // Parameters are dropped, case and surrounding spaces are ignored, and x-wav becomes plain wav.
  const std::vector<Case> cases{
      {"audio/webm;codecs=opus", "audio/webm"},
      {"  AUDIO/X-WAV ", "audio/wav"},
      {"audio/mp4; codecs=mp4a.40.2", "audio/mp4"},
  };
  for (const auto& c : cases) {
    auto id = sessions.start({c.mime, "de", {}}, {}, TranscriptionContext::wordForWord, 42);
    ASSERT_TRUE(id) << c.mime;
    EXPECT_TRUE(ds::valid_id(*id));
    // Compared as text, so member order counts. createdAt is the caller's value, not the time of
    // the call.
    EXPECT_EQ(read_file(spool / *id / "meta.json"),
              R"({"createdAt":42,"mimeType":")" + c.canonical +
                  R"(","language":"de","transcriptionContext":"wordForWord"})");
    EXPECT_EQ(mode_of(spool / *id / "meta.json"), 0600u);
    sessions.discard(*id);
  }
}

TEST_F(SessionsTest, StartRefusesAnUnknownTypeBeforeAnythingElse) {
  for (int i = 0; i < 3; ++i) start();
  // Even with every place taken, the type is what is refused, and nothing is created.
  for (const char* mime : {"audio/ogg", "audio/webm;codecs=vorbis", ""}) {
    // The vorbis case has an accepted base type, so the codec must be looked at before the
    // parameters are dropped.
    auto refused = sessions.start({mime, "auto", {}}, {}, TranscriptionContext::general, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::bad_request(dictation::kUnsupportedAudio));
  }
  EXPECT_EQ(folder_names(spool).size(), 3u);
}

TEST_F(SessionsTest, AStartWhoseMetaCannotBeSavedOpensNoSession) {
  // A plain file where the spool folder belongs makes creating the session's folder fail.
  write_file(spool, "not a folder");
  auto failed = sessions.start({"audio/webm", "auto", {}}, {}, TranscriptionContext::general, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::storage("Could not save the dictation recording."));

  // The failed start took no place.
  fs::remove(spool);
  // All three starts succeed only if the failed one gave its place back.
  for (int i = 0; i < 3; ++i) start();
}

TEST_F(SessionsTest, AFourthSessionIsBusyUntilAnIdleOneIsDropped) {
  const std::string a = start("audio/webm", "auto", 1000);
  // Gives the recording a part, without which recovery would delete it instead of listing it. It
  // is also the last activity from which the idle time of a is counted.
  ASSERT_TRUE(sessions.add_part(a, 0, webm(), client));
  uptime.advance(1000s);
  const std::string b = start();
  const std::string c = start();

  uptime.advance(799s);  // a has been idle for 1,799 seconds
  auto busy = sessions.start({"audio/webm", "auto", {}}, {}, TranscriptionContext::general, 2);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), AppError::busy(ds::kBusy));
  // The refused start left no folder behind.
  EXPECT_EQ(folder_names(spool).size(), 3u);

  // At 1,800 seconds a may be dropped, while b and c have been idle for only 800. The drop happens
  // when the next start needs a place.
  uptime.advance(1s);  // now 1,800
  const std::string d = start();
  EXPECT_FALSE(sessions.is_open(a));
  EXPECT_EQ(sessions.add_part(a, 1, webm(), client), std::unexpected(ds::not_found()));
  for (const auto& open : {b, c, d}) EXPECT_TRUE(sessions.is_open(open));
  // The dropped recording waits to be recovered; the open ones are not listed.
  auto listed = sessions.recoverable(1'000'000);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (ds::Recovery{a, 1000, 1, webm().size()}));
}

TEST_F(SessionsTest, AnAcceptedPartKeepsItsSessionAwake) {
  const std::string a = start();
  start();
  start();
  // The part arrives at 1,799 seconds, one before a could be dropped. After the second step a has
  // again been idle for 1,799 seconds, but the two others for 3,598.
  uptime.advance(1799s);
  ASSERT_TRUE(sessions.add_part(a, 0, webm(), client));
  uptime.advance(1799s);
  // The two others are dropped, a is not.
  start();
  EXPECT_TRUE(sessions.is_open(a));
  // Now a and two new sessions fill the three places, so the next start is refused. If a had been
  // dropped, it would have succeeded.
  start();
  auto busy = sessions.start({"audio/webm", "auto", {}}, {}, TranscriptionContext::general, 2);
  EXPECT_FALSE(busy);
}

TEST_F(SessionsTest, PartsAreCheckedInOrderAndTheFirstFaultDecides) {
  const std::string id = start();
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), client));
  struct Case {
    std::string name;
    std::string id;
    uint32_t index;
    std::string audio;
    AppError error;
  };
  // Several rows break more than one rule, and the expected error shows which check comes first:
  // the unknown session also has a bad index and no audio, and index 80 also comes without audio.
  // The id in the second row is well formed but was given out by another Sessions object. Three
  // bytes are one short of the four-byte WebM signature.
  const std::vector<Case> cases{
      {"unknown session", "made-up", 80, "", ds::not_found()},
      {"a closed id", ds::Sessions().start({"audio/webm", "auto", {}}, {}, {}, 1).value(), 1,
       webm(), ds::not_found()},
      {"index above 79", id, 80, "", kOutOfOrder},
      {"index seen before", id, 0, webm(), kOutOfOrder},
      {"empty", id, 1, "", kNotValidAudio},
      {"too short for its signature", id, 1, kEbml.substr(0, 3), kNotValidAudio},
      {"a WAV part in a WebM session", id, 1, wav(), kNotValidAudio},
      {"one byte over 8 MiB", id, 1, webm(ds::kMaxPartBytes + 1), kNotValidAudio},
  };
  for (const auto& c : cases) {
    auto result = sessions.add_part(c.id, c.index, c.audio, client);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // Any order, gaps allowed; the last index is 79.
  for (uint32_t index : {79u, 2u, 1u}) EXPECT_TRUE(sessions.add_part(id, index, webm(), client));
  auto session = sessions.take(id);
  ASSERT_TRUE(session);
  std::vector<uint32_t> indexes;
  for (const auto& [index, task] : session->parts) indexes.push_back(index);
  // The parts arrived as 0, 79, 2, 1 but are kept in index order.
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 79}));
  // Only accepted parts count towards the size: four of 16 bytes make 64.
  EXPECT_EQ(session->bytes, 4 * webm().size());
}

TEST_F(SessionsTest, PartAndSessionSizesReachTheirLimitsExactly) {
  // Nothing needs transcribing here: a model service that is gone fails each part at once.
  provider::OpenAi gone = [&] {
    testing_support::FakeModelService closed;
    return testing_support::direct(closed, ledger);
  }();
  const std::string id = start();
  const std::string full = webm(ds::kMaxPartBytes);
  // Twelve parts of 8 MiB make 96 MiB, exactly the session limit.
  for (uint32_t i = 0; i < 12; ++i) ASSERT_TRUE(sessions.add_part(id, i, full, gone)) << i;
  // Four bytes are just the signature, the smallest valid part, so only the session total can be
  // the reason for refusing it.
  auto over = sessions.add_part(id, 12, webm(4), gone);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), AppError::bad_request(ds::kTooLong));
  EXPECT_EQ(fs::file_size(spool / id / "0011.webm"), ds::kMaxPartBytes);
  auto session = sessions.take(id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->bytes, ds::kMaxSessionBytes);
  EXPECT_EQ(session->parts.size(), 12u);
}

TEST_F(SessionsTest, EachPartIsSpooledUnderItsNameWithOwnerOnlyPermissions) {
  struct Case {
    std::string mime;
    std::string audio;
    std::string ext;
  };
  const std::vector<Case> cases{
      {"audio/webm", webm(), "webm"}, {"audio/wav", wav(), "wav"}, {"audio/mp4", mp4(), "mp4"}};
  for (const auto& c : cases) {
    const std::string id = start(c.mime);
    // Sent out of order, each with its index appended to the audio, so a file named by order of
    // arrival would hold the wrong content.
    for (uint32_t index : {0u, 2u, 1u})
      ASSERT_TRUE(sessions.add_part(id, index, c.audio + std::to_string(index), client));
    EXPECT_EQ(folder_names(spool / id), (std::vector<std::string>{"0000." + c.ext, "0001." + c.ext,
                                                                  "0002." + c.ext, "meta.json"}));
    for (int index : {0, 1, 2}) {
      const fs::path part = spool / id / ("000" + std::to_string(index) + "." + c.ext);
      EXPECT_EQ(read_file(part), c.audio + std::to_string(index));
      EXPECT_EQ(mode_of(part), 0600u);
    }
    // Closes the session but leaves its files, so no session stays open into the next case.
    sessions.take(id);
  }
}

TEST_F(SessionsTest, APartThatCannotBeWrittenIsNotAcceptedAndMaySimplyBeSentAgain) {
  const std::string id = start();
  fs::create_directory(spool / id / "0000.webm");  // the rename onto it fails
  auto failed = sessions.add_part(id, 0, webm(), client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::storage(ds::kPartNotKept));
  // No temporary file stays behind after the failed rename.
  EXPECT_EQ(folder_names(spool / id), (std::vector<std::string>{"0000.webm", "meta.json"}));

  fs::remove(spool / id / "0000.webm");
  // Index 0 is accepted again because a failed write does not mark it as seen.
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), client));
  EXPECT_EQ(read_file(spool / id / "0000.webm"), webm());
  auto session = sessions.take(id);
  ASSERT_TRUE(session);
  // The bytes of the failed attempt were not counted: 16, not 32.
  EXPECT_EQ(session->bytes, webm().size());
  EXPECT_EQ(session->parts.size(), 1u);
}

TEST_F(SessionsTest, APartWrittenAfterItsFolderWasRemovedBringsBackTheMeta) {
  const std::string id =
      sessions
          .start({"audio/wav", "fr", {}}, {}, TranscriptionContext::wordForWord, 1'700'000'000'000)
          .value();
  const std::string meta = read_file(spool / id / "meta.json");
  ASSERT_TRUE(sessions.add_part(id, 0, wav(), client));

  // A recovery discard of the id removes the folder while the session goes on.
  sessions.remove(id);
  EXPECT_FALSE(fs::exists(spool / id));
  EXPECT_TRUE(sessions.is_open(id));

  ASSERT_TRUE(sessions.add_part(id, 1, wav(), client));
  // Part 0 went with the folder and does not return; only the new part and the meta are there.
  EXPECT_EQ(folder_names(spool / id), (std::vector<std::string>{"0001.wav", "meta.json"}));
  // The session still knows what it was started with, so the meta comes back byte for byte.
  // Without it recovery would take the folder for a broken one and delete it, new part included.
  EXPECT_EQ(read_file(spool / id / "meta.json"), meta);
  ASSERT_TRUE(sessions.take(id));
  auto listed = sessions.recoverable(1'700'000'000'000);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (ds::Recovery{id, 1'700'000'000'000, 1, wav().size()}));
}

TEST_F(SessionsTest, APartIsNeverWrittenThroughALinkInPlaceOfItsFolder) {
  const std::string id = start();
  const fs::path elsewhere = data / "elsewhere";
  fs::create_directory(elsewhere);
  // The session's own folder is swapped for a link while the session is open.
  fs::remove_all(spool / id);
  fs::create_directory_symlink(elsewhere, spool / id);
  auto refused = sessions.add_part(id, 0, webm(), client);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::storage(ds::kPartNotKept));
  // Neither the part nor a temporary file was written to the link's target.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SessionsTest, TakeHandsOverTheSessionAndClosesItWithoutTouchingFiles) {
  const std::string id =
      sessions
          .start({"audio/webm;codecs=opus", "en", {}}, {"Zoë"}, TranscriptionContext::general, 7)
          .value();
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), client));
  auto session = sessions.take(id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->language, "en");
  EXPECT_EQ(session->hints, (std::vector<std::string>{"Zoë"}));
  EXPECT_EQ(session->mime_type, "audio/webm");
  // The upload name follows from the canonical type, without the codec.
  EXPECT_EQ(session->file_name, "dictation.webm");
  EXPECT_EQ(session->context, TranscriptionContext::general);
  // A session can be taken once; after that its id is unknown to take and add_part alike.
  EXPECT_FALSE(sessions.take(id));
  EXPECT_EQ(sessions.add_part(id, 1, webm(), client), std::unexpected(ds::not_found()));
  EXPECT_EQ(folder_names(spool / id), (std::vector<std::string>{"0000.webm", "meta.json"}));

  // The task goes on after the take, and wait blocks until it ends. The scripted answer is " heard
  // ", so the result has been trimmed.
  auto transcript = session->parts.at(0).wait();
  ASSERT_TRUE(transcript);
  EXPECT_EQ(*transcript, ds::PartResult("heard"));
}

TEST_F(SessionsTest, DiscardClosesStopsAndDeletesForAnyId) {
  const std::string id = start();
  const std::string other = start();
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), client));
  sessions.discard(id);
  EXPECT_FALSE(fs::exists(spool / id));
  EXPECT_FALSE(sessions.is_open(id));
  EXPECT_EQ(sessions.add_part(id, 1, webm(), client), std::unexpected(ds::not_found()));

  // Unknown, repeated, upper-case and made-up ids change nothing else.
  std::string upper = other;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The folder exists so that a delete by this id would be noticed.
  fs::create_directory(spool / upper);
  // Joined to the spool path, "../dictation-spool" would lead back to the spool itself, so
  // deleting without checking the id would remove every recording.
  for (const std::string& any : {id, upper, std::string("../dictation-spool"), std::string()})
    sessions.discard(any);
  EXPECT_TRUE(fs::exists(spool / upper));
  EXPECT_TRUE(fs::exists(spool / other / "meta.json"));
  EXPECT_TRUE(sessions.is_open(other));
}

TEST_F(SessionsTest, DiscardStopsAPartWaitingForAPermitAndFreesItsPlace) {
  // Holding all the permits keeps the new part's task waiting before it can send anything.
  std::vector<models::Permit> held;
  for (size_t i = 0; i < ds::kTranscriptionPermits; ++i)
    held.push_back(sessions.permits()->acquire().value());
  const std::string id = start();
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), client));
  // The task runs on its own, so the test has to wait until it is queued; an earlier discard would
  // not test the waiting state.
  ASSERT_TRUE(eventually([&] { return sessions.permits()->waiting() == 1; }));

  sessions.discard(id);  // returns once the task has ended
  EXPECT_EQ(sessions.permits()->waiting(), 0u);
  // Letting go of the held permits must bring the count back to the full number, which shows that
  // the discarded task neither took nor lost one.
  held.clear();
  EXPECT_EQ(sessions.permits()->available(), ds::kTranscriptionPermits);
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(SessionsTest, APartIsTranscribedWithTheSessionsTypeLanguageAndHints) {
  const std::string id =
      sessions.start({"audio/wav", "de", {}}, {"Quinoa"}, TranscriptionContext::wordForWord, 1)
          .value();
  ASSERT_TRUE(sessions.add_part(id, 0, wav(), client));
  auto done = results(id);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], std::optional<ds::PartResult>("heard"));

  auto request = fake.requests().at(0);
  auto form =
      testing_support::parse_multipart(request.header("content-type").value_or(""), request.body);
  ASSERT_TRUE(form);
  std::map<std::string, std::vector<std::string>> sent;
  // Grouped by field name, because a multipart form may repeat a name, as with keywords[].
  for (const auto& part : *form) sent[part.name].push_back(part.data);
  EXPECT_EQ(sent["file"], (std::vector<std::string>{wav()}));
  EXPECT_EQ(sent["languages[]"], (std::vector<std::string>{"de"}));
  EXPECT_FALSE(sent["keywords[]"].empty());
  // Only the last keyword is checked: the session's hints come at the end, and others may stand
  // before them.
  EXPECT_EQ(sent["keywords[]"].back(), "Quinoa");
  EXPECT_EQ(sent["prompt"].size(), 1u);  // word for word
  for (const auto& part : *form) {
    if (part.name == "file") {
      EXPECT_EQ(part.file_name, "dictation.wav");
    }
  }
}

TEST_F(SessionsTest, AFailedTranscriptionIsTriedOnceMoreAndTheSecondAnswerIsFinal) {
  // The error the client makes of a refused request, as a single transcription sees it.
  const models::Result<std::string> refused = [&] {
    testing_support::FakeModelService other;
    other.script(kTranscriptions, ScriptedAnswer::json(400, R"({"error":{"message":"no"}})"));
    return dictation::transcriber::transcribe({webm(),
                                               testing_support::direct(other, ledger),
                                               "audio/webm",
                                               "dictation.webm",
                                               "auto",
                                               {},
                                               TranscriptionContext::general});
  }();
  ASSERT_FALSE(refused);

  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> answers;
    ds::PartResult result;
  };
  // Both a server error and a 200 without text lead to a second attempt. When both fail, the
  // result must equal the error of the single refused call above, which belongs to the second
  // answer and not the first.
  const std::vector<Case> cases{
      {"second succeeds",
       {ScriptedAnswer::json(500, R"({"error":{"message":"busy"}})"),
        ScriptedAnswer::json(200, R"({"text":"second"})")},
       ds::PartResult("second")},
      {"both fail",
       {ScriptedAnswer::json(200, R"({"nothing":1})"),
        ScriptedAnswer::json(400, R"({"error":{"message":"no"}})")},
       refused},
  };
  for (const auto& c : cases) {
    testing_support::FakeModelService service;
    service.script(kTranscriptions, c.answers);
    // The real pause between the attempts.
    ds::Sessions paced(data / c.name, ds::Timing{uptime.clock(), ds::kRetryPause});
    const std::string id =
        paced.start({"audio/webm", "auto", {}}, {}, TranscriptionContext::general, 1).value();
    // Taken before the part is added, so the measured time includes the whole pause.
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(paced.add_part(id, 0, webm(), testing_support::direct(service, ledger)));
    auto session = paced.take(id);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->parts.at(0).wait(), std::optional<ds::PartResult>(c.result)) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - began, ds::kRetryPause) << c.name;
    // Exactly two requests: one retry and no more.
    EXPECT_EQ(service.request_count(), 2u) << c.name;
  }
}

TEST_F(SessionsTest, AbortingAPartInItsRetryPauseEndsItWithoutASecondAttempt) {
  fake.script(kTranscriptions, ScriptedAnswer::json(500, R"({"error":{"message":"busy"}})"));
  // With a pause of an hour, the wait below returns in reasonable time only if the abort ends the
  // task early.
  ds::Sessions slow(data.path(), ds::Timing{uptime.clock(), std::chrono::hours(1)});
  const std::string id =
      slow.start({"audio/webm", "auto", {}}, {}, TranscriptionContext::general, 1).value();
  ASSERT_TRUE(slow.add_part(id, 0, webm(), client));
  // Makes sure that the first attempt reached the service before the abort.
  ASSERT_TRUE(fake.wait_for_requests(1));
  auto session = slow.take(id);
  ASSERT_TRUE(session);
  session->abort();
  EXPECT_FALSE(session->parts.at(0).wait().has_value());  // ended without a result
  EXPECT_EQ(fake.request_count(), 1u);
  // An aborted task gives its permit back.
  EXPECT_EQ(slow.permits()->available(), ds::kTranscriptionPermits);
}

TEST_F(SessionsTest, DiscardAbandonsAPartWhoseRequestIsInFlight) {
  // The answer is held far longer than the discard may take.
  auto held = ScriptedAnswer::json(200, R"({"text":"held"})");
  // Thirty seconds against the ten allowed below: a discard that waited for the answer would fail
  // the check.
  held.before_head = 30s;
  fake.script(kTranscriptions, {held});
  const std::string id = start();
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), client));
  // Without this wait the discard might come before any request was sent.
  ASSERT_TRUE(fake.wait_for_requests(1));

  const auto began = std::chrono::steady_clock::now();
  sessions.discard(id);  // returns once the task has ended
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(sessions.permits()->available(), ds::kTranscriptionPermits);
  EXPECT_FALSE(fs::exists(spool / id));
}

TEST_F(SessionsTest, AtMostThreePartsAreTranscribedAtOnceAcrossSessions) {
  // The first three answers are held; later ones come at once.
  std::vector<ScriptedAnswer> answers;
  for (int i = 0; i < 3; ++i) {
    auto held = ScriptedAnswer::json(200, R"({"text":"held"})");
    // Long enough for the checks made while three requests are in progress; they have to finish
    // before the first answer arrives and frees a permit.
    held.before_head = 3s;
    answers.push_back(held);
  }
  answers.push_back(ScriptedAnswer::json(200, R"({"text":"quick"})"));
  fake.script(kTranscriptions, answers);

  const std::string a = start();
  const std::string b = start();
  // Two parts in each of two sessions make four tasks for three permits, so one has to wait
  // whichever session it belongs to.
  for (uint32_t index : {0u, 1u}) ASSERT_TRUE(sessions.add_part(a, index, webm(), client));
  for (uint32_t index : {0u, 1u}) ASSERT_TRUE(sessions.add_part(b, index, webm(), client));

  ASSERT_TRUE(fake.wait_for_requests(3));
  ASSERT_TRUE(eventually([&] { return sessions.permits()->waiting() == 1; }));
  EXPECT_EQ(sessions.permits()->available(), 0u);
  // The waiting part has not sent its request yet.
  EXPECT_EQ(fake.request_count(), 3u);

  size_t held = 0;
  for (const auto& id : {a, b})
    for (const auto& result : results(id)) {
      // Two layers: the optional is empty if the task ended without a result, and the result
      // inside may hold an error instead of text.
      ASSERT_TRUE(result && *result);
      held += **result == "held";
    }
  // Which part gets the quick answer depends on scheduling, so only the number of held answers is
  // checked.
  EXPECT_EQ(held, 3u);
  EXPECT_EQ(fake.request_count(), 4u);
  EXPECT_EQ(sessions.permits()->available(), ds::kTranscriptionPermits);
}

TEST(SessionsWithoutDataFolder, WorkInMemoryAndNeverWriteOrRecover) {
  testing_support::TestLedger ledger;
  testing_support::FakeModelService fake;
  fake.script(kTranscriptions, ScriptedAnswer::json(200, R"({"text":"in memory"})"));
  ds::Sessions sessions;
  EXPECT_FALSE(sessions.root());
  const std::string id =
      sessions.start({"audio/webm", "auto", {}}, {}, TranscriptionContext::general, 1).value();
  EXPECT_FALSE(sessions.folder(id));
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), testing_support::direct(fake, ledger)));
  // Remove is about files on disk, and there are none here, so the session stays open.
  sessions.remove(id);
  EXPECT_TRUE(sessions.is_open(id));
  EXPECT_TRUE(sessions.recoverable(2).empty());
  auto session = sessions.take(id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->parts.at(0).wait(), std::optional<ds::PartResult>("in memory"));
  // With no data folder, a path joined to an empty root would be relative, so this looks for a
  // spool in the working directory.
  EXPECT_FALSE(fs::exists("dictation-spool"));
}
