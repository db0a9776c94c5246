/*
 * Turns a transcript into the text to insert and keeps the state that later cancels, paste-last
 * and learning depend on. Finishing takes copies of the preferences and lexicon, derives a plan,
 * and hands the pipeline a callback that runs the model clean-up, checks its answer and may retry
 * once. The outcome is then recorded in one section under the cancellation lock, which cancelling
 * and edit recording also take, so a cancel comes either wholly before a record or wholly after
 * it. Learned words are counted under a separate lock that is released while the lexicon changes.
 */
#include "dictation/dictation.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "dictation/cleanup/dictated_text.hpp"
#include "dictation/transcriber/intake.hpp"
#include "dictation/transcriber/transcribe_request.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace dictation {

using pipeline::CleanupLevel;
using pipeline::WritingMode;

namespace {

// A retry starts only this soon after the first request started.
constexpr std::chrono::milliseconds kRetryWithin{1500};
// What the two attempts together may take beyond the first attempt's time.
constexpr std::chrono::milliseconds kRetryExtra{500};
// The code of an answer that opened like an assistant's reply.
constexpr uint8_t kAssistantReply = 4;

bool blank(std::string_view text) {
  return models::text::trim(text).empty();
}

}  // namespace

pipeline::Plan plan_for(const prefs::Preferences& preferences,
                        const std::optional<target::Context>& context, bool cleanup) {
  const apps::Category category = context ? context->category : apps::Category::other;
  pipeline::Plan plan;
  // Taken from the category alone, before the clean-up switch is looked at. A terminal target with
  // `cleanup` false therefore gets mode exact and level none, yet still ends with `terminal` and
  // `code` both true.
  plan.terminal = category == apps::Category::terminal;
  if (!cleanup) {
    plan.mode = WritingMode::exact;
    plan.level = CleanupLevel::none;
  } else {
    std::optional<std::string_view> app;
    if (context && context->app) app = *context->app;
    plan.mode = preferences.mode_for(app, category);
    plan.level = plan.mode == WritingMode::exact ? CleanupLevel::none : preferences.cleanup;
  }
  plan.code = plan.mode == WritingMode::code || plan.terminal;
  return plan;
}

std::optional<std::chrono::milliseconds> retry_timeout(CleanupLevel level,
                                                       std::chrono::milliseconds first_attempt,
                                                       std::chrono::steady_clock::duration elapsed,
                                                       uint8_t code) {
  // Elapsed time of exactly 1500 ms already rules the retry out.
  if (level != CleanupLevel::polished || code == kAssistantReply || elapsed >= kRetryWithin)
    return std::nullopt;
  // With 60 words sent, the first attempt had 4000 + 20 * 40 = 4800 ms. If its answer failed the
  // check after 1200 ms, the retry gets 4800 + 500 - 1200 = 4100 ms, so both requests together
  // stay within 5300 ms.
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(first_attempt + kRetryExtra - elapsed);
  // The clamp matters only for a first attempt below one second, because elapsed time is under 1.5
  // s here and half a second is added.
  return std::max(left, std::chrono::milliseconds{0});
}

uint8_t check_cleaned(std::string_view sent, std::string_view cleaned, size_t phrase_hits,
                      CleanupLevel level) {
  const uint8_t code = pipeline::check_cleanup(sent, cleaned, phrase_hits);
  if (code != pipeline::kCleanupPassed) return code;
  if (level != CleanupLevel::light) return code;
  // The line and list comparison runs on the answer after both keep steps, not on the raw answer.
  // This adjusted copy serves the check alone; the caller goes on with the answer it passed in.
  const std::string kept =
      pipeline::keep_breaks(sent, pipeline::keep_semicolons(sent, std::string(cleaned)));
  return cleanup::check_light_structure(sent, kept);
}

// Members are initialised in the order the class declares them, whatever the order written here.
// The clean-up client is copied before `client` is moved into the transcription client, and
// `targets_` reads the target clock before `outside` is moved into `outside_`, the last member.
// Reordering those declarations could make a member read a moved-from value.
Dictation::Dictation(provider::OpenAi client, std::string cleanup_model, bool desktop_input,
                     Outside outside)
    : provider_(client),
      transcription_provider_(std::move(client)),
      cleanup_model_(std::move(cleanup_model)),
      targets_(desktop_input, outside.target_clock),
      outside_(std::move(outside)) {}

std::shared_ptr<Dictation> Dictation::create(provider::OpenAi client, std::string cleanup_model,
                                             bool desktop_input, Outside outside) {
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<Dictation>(new Dictation(std::move(client), std::move(cleanup_model),
                                                  desktop_input, std::move(outside)));
}

std::shared_ptr<Dictation> Dictation::with_data_dir(std::shared_ptr<Dictation> service,
                                                    const std::filesystem::path& data_dir) {
  Stores stores = read_stores(data_dir);
  stores.tidy();
  return with_stores(std::move(service), std::move(stores), lexicon::LexiconStore::open(data_dir));
}

Dictation::Stores Dictation::read_stores(const std::filesystem::path& data_dir) {
  return Stores{history::HistoryStore::open(data_dir), prefs::PrefsStore::open(data_dir),
                session::Sessions(data_dir)};
}

void Dictation::Stores::tidy() const {
  sessions.tidy();
}

std::shared_ptr<Dictation> Dictation::with_stores(std::shared_ptr<Dictation> service, Stores stores,
                                                  lexicon::LexiconStore lexicon) {
  // The members are replaced without taking a lock, so no other thread may be using the service
  // yet.
  service->lexicon_ = std::move(lexicon);
  service->history_ = std::move(stores.history);
  service->prefs_ = std::move(stores.prefs);
  service->sessions_ = std::move(stores.sessions);
  return service;
}

std::vector<std::string> Dictation::hints(const std::vector<std::string>& dictionary) const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // The first spelling met wins, and since the dictionary is taken first, its spelling beats the
  // lexicon's: "GitHub" followed by "github" gives only "GitHub". With 45 distinct dictionary
  // entries, at most 5 ranked words still fit.
  auto take = [&](const std::string& text) {
    if (out.size() >= kMaxTranscriptionHints) return;
    if (seen.insert(models::text::to_lower(text)).second) out.push_back(text);
  };
  const std::vector<std::string> ranked = lexicon_.get().hints();
  for (const std::string& entry : dictionary) take(entry);
  for (const std::string& word : ranked) take(word);
  return out;
}

void Dictation::remember_last(std::string text, bool private_mode, std::vector<std::string> ids) {
  std::lock_guard lock(last_mu_);
  if (private_mode) {
    // An older text must go too, or paste-last could still offer it after a private dictation.
    last_.reset();
    return;
  }
  last_ = LastDictation{outside_.monotonic(), std::move(text), std::move(ids)};
}

std::optional<std::string> Dictation::last_text() const {
  const prefs::Preferences preferences = prefs_.get();
  // The history is asked before `last_mu_` is taken, in keeping with the lock order. The text in
  // memory serves as the fallback, for instance when nothing is kept in the history.
  if (auto entry = history_.last(preferences.history, outside_.wall_ms())) return entry->text;
  std::lock_guard lock(last_mu_);
  // A text exactly 600 seconds old is already too old.
  if (!last_ || outside_.monotonic() - last_->at >= kLastTextFor) return std::nullopt;
  return last_->text;
}

models::Result<Dictation::Permit> Dictation::take_busy() {
  auto permit = busy_->try_acquire();
  if (!permit) return std::unexpected(models::AppError::busy(kBusy));
  return std::move(*permit);
}

cancel::Watch Dictation::watch(std::initializer_list<std::optional<std::string>> ids) {
  std::vector<std::string> named;
  for (const auto& id : ids)
    if (id) named.push_back(*id);
  std::lock_guard lock(cancels_mu_);
  return cancels_.watch(std::move(named));
}

models::Result<bool> Dictation::cancel(const cancel::CancelRequest& request) {
  TRY_STATUS(request.validate());
  // Held to the end, so no dictation or edit can be recorded between registering the cancel and
  // marking the entries it reaches.
  std::lock_guard lock(cancels_mu_);
  const cancel::Reached reached = cancels_.cancel(request, outside_.monotonic());
  {
    // This inner scope releases `last_mu_` before the history is touched. The history store's lock
    // comes before `last` in the lock order, so holding both here would invert it and risk a
    // deadlock.
    std::lock_guard last_lock(last_mu_);
    // The remembered ids mix watch ids with a history id, so a match in either list is enough to
    // forget the text.
    auto reaches = [&](const std::string& id) {
      return std::ranges::find(reached.ids, id) != reached.ids.end() ||
             std::ranges::find(reached.history_ids, id) != reached.history_ids.end();
    };
    if (last_ && std::ranges::any_of(last_->ids, reaches)) last_.reset();
  }
  bool marked = false;
  // The call stands left of `||` on purpose: with `marked` first, short-circuiting would skip
  // every entry after the first one marked.
  for (const std::string& id : reached.history_ids) marked = history_.cancel(id) || marked;
  return marked;
}

std::optional<std::string> Dictation::clean_up(std::string_view sent, const cleanup::Input& input,
                                               size_t phrase_hits,
                                               std::optional<std::string>& warning) const {
  const std::chrono::milliseconds first = cleanup::first_attempt(sent);
  // Read before the request is sent, so the elapsed time includes the whole first call and its
  // check.
  const Instant start = outside_.monotonic();
  cleanup::Reply reply =
      outside_.send_cleanup(first, provider_, cleanup::body(cleanup_model_, input));
  if (!reply) {
    // A failed or late call is not retried; only an answer that arrived and failed its check can
    // be.
    warning = reply.error().message;
    return std::nullopt;
  }
  const uint8_t code = check_cleaned(sent, *reply, phrase_hits, input.level);
  if (code == pipeline::kCleanupPassed) return std::move(*reply);

  // Set before the retry is decided, so it stands when no retry is allowed, when the retry's call
  // fails and when its answer fails the check. The retry's own error message is not passed on.
  warning = std::string(pipeline::kKeptOriginalWarning);
  const auto second = retry_timeout(input.level, first, outside_.monotonic() - start, code);
  if (!second) return std::nullopt;
  cleanup::Input light = input;
  light.level = CleanupLevel::light;
  cleanup::Reply retried =
      outside_.send_cleanup(*second, provider_, cleanup::body(cleanup_model_, light));
  // The retry asked for a light clean-up, so it is judged at level light and must pass the
  // structure check too, which the first answer at level polished did not have to.
  if (!retried ||
      check_cleaned(sent, *retried, phrase_hits, CleanupLevel::light) != pipeline::kCleanupPassed)
    return std::nullopt;
  warning.reset();
  return std::move(*retried);
}

models::Result<Finished> Dictation::finish_transcript(FinishInput in) {
  // The validation error itself is replaced, so the user hears that no usable speech came in.
  if (!validate_text(in.transcript))
    return std::unexpected(models::AppError::unavailable(kNoUsableSpeech));
  // Both are copies, so a settings or lexicon change during the slow model call cannot mix old and
  // new values within one dictation.
  const prefs::Preferences preferences = prefs_.get();
  const lexicon::Lexicon lexicon = lexicon_.get();
  std::optional<target::Context> context;
  if (in.target_id) context = targets_.context(*in.target_id);
  const apps::Category category = context ? context->category : apps::Category::other;
  const pipeline::Plan plan = plan_for(preferences, context, in.cleanup);

  std::optional<pipeline::Surroundings> surroundings;
  if (context) surroundings = context->surroundings;
  const std::optional<pipeline::Clock> clock = pipeline::Clock::now();

  std::optional<std::string> warning;
  // Runs inside `process`, which passes the text to send. The input only borrows: `spellings` must
  // stay alive until clean_up returns, and `before_cursor` points into `context`.
  auto model_cleanup = [&](std::string_view sent) -> std::optional<std::string> {
    const bool share_nearby =
        !preferences.private_mode && preferences.nearby_text == prefs::NearbyText::share;
    const std::vector<std::string> spellings = pipeline::known_spellings(lexicon);
    cleanup::Input input;
    // Text around the cursor goes to the model only when sharing is chosen and Private mode is
    // off. The pipeline still gets the surroundings locally either way.
    if (share_nearby && context && context->before_cursor)
      input.before_cursor = *context->before_cursor;
    input.transcript = sent;
    input.spellings = spellings;
    input.language = in.language;
    input.category = category;
    input.mode = plan.mode;
    input.level = plan.level;
    // Phrases are counted in the original transcript, not in `sent`, the text the answer is
    // compared with.
    const size_t hits =
        pipeline::find_phrases(in.transcript, pipeline::phrase_cues(lexicon)).size();
    return clean_up(sent, input, hits, warning);
  };
  pipeline::Outcome out =
      pipeline::process(in.transcript, plan, lexicon, clock, surroundings, model_cleanup);

  // Replaces whatever clean_up reported when the pipeline itself kept the original words.
  if (out.kept_original) warning = std::string(pipeline::kKeptOriginalWarning);
  const bool applied = out.cleaned();
  std::optional<std::string> plain;
  // The plain version is offered only when it differs from the inserted text.
  if (applied && out.plain && *out.plain != out.text) plain = std::move(out.plain);
  if (applied) warning.reset();

  // Tested before validate_text, which also refuses blank text but with a message that would not
  // mention the take-back.
  if (blank(out.text)) return std::unexpected(models::AppError::bad_request(kNothingLeft));
  TRY_STATUS(validate_text(out.text));

  Finished finished{in.transcript,      out.text,         applied,
                    std::move(warning), std::nullopt,     plan.mode,
                    category,           std::move(plain), false};

  // Held until the return, so the cancelled state read below still holds when the history entry is
  // written and linked.
  std::lock_guard lock(cancels_mu_);
  const Instant now = outside_.monotonic();
  const bool cancelled = in.watch && cancels_.cancelled(*in.watch, now);
  // Practice returns here with `cancelled` still false, even if its watch was cancelled.
  if (!in.record) return finished;
  if (!cancelled && !preferences.private_mode) lexicon_.record_use(out.text, out.phrases_used);
  const prefs::Retention retention = preferences.history;
  const bool keep = retention != prefs::Retention::off && !preferences.private_mode;
  // A cancelled dictation is handed to the history too, flagged as cancelled, but it is neither
  // remembered for paste-last nor counted as lexicon use.
  finished.history_id = history_.add(
      {in.transcript, out.text, in.duration_ms, category, history::Kind::dictation, cancelled},
      retention, keep, outside_.wall_ms());
  if (!cancelled) {
    std::vector<std::string> ids = in.watch ? in.watch->ids : std::vector<std::string>{};
    if (finished.history_id) ids.push_back(*finished.history_id);
    remember_last(out.text, preferences.private_mode, std::move(ids));
    // Links the entry to the watch's ids, so a cancel that arrives after this section can still
    // find and mark it.
    if (finished.history_id && in.watch) cancels_.written(*in.watch, *finished.history_id, now);
  }
  finished.cancelled = cancelled;
  return finished;
}

std::string Dictation::local_day() const {
  const auto seconds = static_cast<std::time_t>(outside_.wall_ms() / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  char day[40];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return day;
}

void Dictation::roll_day(const std::string& today) {
  // Any different date restarts the count, not only a later one.
  if (learned_today_.day == today) return;
  learned_today_.day = today;
  learned_today_.count = 0;
}

uint32_t Dictation::learn_remaining() {
  const std::string today = local_day();
  std::lock_guard lock(learned_today_.mu);
  roll_day(today);
  // The comparison comes first because the subtraction is unsigned and would wrap if the count
  // ever passed the limit. A count of 3 leaves 7.
  return learned_today_.count >= kLearnPerDay ? 0 : kLearnPerDay - learned_today_.count;
}

models::Result<models::json::Sorted> Dictation::accept_learned(
    const learn::Suggestion& suggestion) {
  // The place is taken under the lock before the lexicon changes, so two accepts at once can
  // never both take the last one; a refused change gives it back.
  std::string day;
  {
    const std::string today = local_day();
    std::lock_guard lock(learned_today_.mu);
    roll_day(today);
    if (learned_today_.count >= kLearnPerDay)
      return std::unexpected(models::AppError::rate_limited(kLearnedEnough));
    ++learned_today_.count;
    // Remembers which day paid for this place, as midnight may pass before the lexicon answers.
    day = learned_today_.day;
  }
  const uint64_t now = outside_.wall_ms();
  // TRY returns from the function around it on an error. Inside this lambda that only fills
  // `stored`; without it a refusal would leave accept_learned at once and the place would never be
  // given back.
  models::Result<models::json::Sorted> stored = [&]() -> models::Result<models::json::Sorted> {
    if (suggestion.kind == learn::SuggestionKind::word)
      return lexicon::view(
          TRY(lexicon_.add_word(suggestion.write, false, lexicon::Source::learned, now)));
    return lexicon::view(
        TRY(lexicon_.add_fix(suggestion.heard, suggestion.write, lexicon::Source::learned, now)));
  }();
  if (!stored) {
    std::lock_guard lock(learned_today_.mu);
    // If another call has started a new day meanwhile, the old count is gone, and lowering the new
    // one would grant an extra place.
    if (learned_today_.day == day && learned_today_.count > 0) --learned_today_.count;
  }
  return stored;
}

bool Dictation::cancelled(const cancel::Watch& watch) {
  std::lock_guard lock(cancels_mu_);
  return cancels_.cancelled(watch, outside_.monotonic());
}

std::optional<models::Result<models::json::Value>> Dictation::send_edit(
    models::json::Sorted body) const {
  return outside_.send_edit(kEditTimeLimit, provider_, std::move(body));
}

Dictation::RecordedEdit Dictation::record_edit(const cancel::Watch& watch,
                                               std::string_view instruction, std::string_view text,
                                               apps::Category category,
                                               const prefs::Preferences& preferences) {
  const prefs::Retention retention = preferences.history;
  const bool keep = retention != prefs::Retention::off && !preferences.private_mode;
  std::lock_guard lock(cancels_mu_);
  const Instant now = outside_.monotonic();
  RecordedEdit recorded;
  // A cancel that came before the lock is seen here; one that comes later finds the entry through
  // the link made below.
  recorded.cancelled = cancels_.cancelled(watch, now);
  recorded.history_id =
      history_.add({instruction, text, 0, category, history::Kind::edit, recorded.cancelled},
                   retention, keep, outside_.wall_ms());
  if (recorded.history_id && !recorded.cancelled)
    cancels_.written(watch, *recorded.history_id, now);
  return recorded;
}

models::Result<std::string> Dictation::session_start(const session::StartRequest& request) {
  // A refused language or dictionary returns here, before any session is opened.
  const std::vector<std::string> dictionary =
      TRY(transcription_preferences(request.language, request.dictionary));
  // With clean-up off in the preferences, the transcription itself is asked for word-for-word
  // text.
  const TranscriptionContext context = prefs_.get().cleanup == prefs::CleanupLevel::none
                                           ? TranscriptionContext::wordForWord
                                           : TranscriptionContext::general;
  return sessions_.start(request, hints(dictionary), context, outside_.wall_ms());
}

models::Status Dictation::session_part(std::string_view id, uint32_t index,
                                       std::string_view audio_base64) {
  // The limit counts characters; only a text with more bytes than that can exceed it.
  if (audio_base64.size() > kMaxPartBase64Chars &&
      models::text::char_count(audio_base64) > kMaxPartBase64Chars)
    return std::unexpected(models::AppError::bad_request(kPartTooLarge));
  // A text with more bytes than the limit but not more characters gets past the test above. It
  // must hold non-ASCII characters, which are not part of Base64, so it is left for the decoder to
  // refuse.
  std::optional<std::string> audio = models::base64::decode(audio_base64);
  if (!audio) return std::unexpected(models::AppError::bad_request(kInvalidBase64));
  return sessions_.add_part(id, index, std::move(*audio), transcription_provider_);
}

}  // namespace dictation
