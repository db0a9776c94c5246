// The dictation request bodies and the checks of a recording as it comes in. The input is a
// record's name on the first line and its body after it (fuzz/records.hpp): every body refuses
// with a path that is in it or reads back the same when written. Past the reading:
// - a recording passes its checks exactly when the language, the dictionary, the media type,
//   the Base64 text, the decoded size and the audio signature each pass, in that order, and the
//   first fault is the answer; what passes decodes from a text that encodes back to itself;
// - a media type is taken exactly when, trimmed and in lower case, it is one of the eight the
//   recorder reports, whatever its letter case and surrounding blanks;
// - an id of a cancel or a transcription passes exactly when it is 1 to 64 letters, digits, "-"
//   or "_", and a dictated text exactly when it is short, not blank and free of controls;
// - a preferences change gives preferences that keep their own rules and read back the same,
//   and applying it again changes nothing more.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/cancel/cancel_request.hpp"
#include "dictation/cleanup/dictated_text.hpp"
#include "dictation/edit/edit.hpp"
#include "dictation/learn/learn.hpp"
#include "dictation/prefs/preferences.hpp"
#include "dictation/requests.hpp"
#include "dictation/routes/lexicon_routes.hpp"
#include "dictation/routes/session_routes.hpp"
#include "dictation/session/start_request.hpp"
#include "dictation/target/insert_request.hpp"
#include "dictation/target/ticket.hpp"
#include "dictation/transcriber/intake.hpp"
#include "dictation/transcriber/transcribe_request.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace mt = models::text;
using models::json::Value;

// The media types the recorder reports, each with its canonical type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMediaTypes = {{
    {"audio/webm", "audio/webm"},
    {"audio/webm;codecs=opus", "audio/webm"},
    {"audio/webm; codecs=opus", "audio/webm"},
    {"audio/wav", "audio/wav"},
    {"audio/x-wav", "audio/wav"},
    {"audio/mp4", "audio/mp4"},
    {"audio/mp4;codecs=mp4a.40.2", "audio/mp4"},
    {"audio/mp4; codecs=mp4a.40.2", "audio/mp4"},
}};

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The canonical type of a media type as the recorder reports it.
std::optional<std::string_view> canonical(std::string_view media_type) {
  const std::string key = mt::to_lower_ascii(mt::trim(media_type));
  for (const auto& [known, mime] : kMediaTypes)
    if (key == known) return mime;
  return std::nullopt;
}

bool signature_of(std::string_view mime, std::string_view bytes) {
  if (mime == "audio/webm") return bytes.size() >= 4 && bytes.substr(0, 4) == "\x1A\x45\xDF\xA3";
  if (mime == "audio/wav")
    return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE";
  if (mime == "audio/mp4") return bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp";
  return false;
}

void check_format(std::string_view media_type) {
  auto format = dictation::audio_format(media_type);
  auto expected = canonical(media_type);
  fuzz::check(format.has_value() == expected.has_value(),
              "a media type is taken exactly when it is one the recorder reports");
  if (!format) {
    fuzz::check(format.error() == models::AppError::bad_request(dictation::kUnsupportedAudio),
                "an unknown media type is refused with its sentence");
    return;
  }
  fuzz::check(format->mime == *expected &&
                  format->file_name == "dictation." + std::string(expected->substr(6)),
              "a media type gives its canonical type and file name");
  auto shouted = dictation::audio_format(" " + upper_ascii(media_type) + "\t");
  fuzz::check(shouted && *shouted == *format,
              "letter case and surrounding blanks do not change a media type");
}

bool usable_entry(std::string_view entry) {
  if (mt::is_blank(entry)) return false;
  size_t units = 0;
  for (size_t i = 0; i < entry.size();) {
    char32_t c = mt::next_char(entry, i);
    if (c < 0x20 || c == 0x7F) return false;
    units += mt::utf16_length(c);
  }
  return units <= 100;
}

// The sentence of the first rule the language and dictionary break, or none.
std::optional<std::string_view> preferences_fault(std::string_view language,
                                                  const std::vector<std::string>& dictionary) {
  const bool two_letters = language.size() == 2 && language[0] >= 'a' && language[0] <= 'z' &&
                           language[1] >= 'a' && language[1] <= 'z';
  if (language != "auto" && !two_letters) return dictation::kBadLanguage;
  if (dictionary.size() > 50) return dictation::kTooManyDictionaryEntries;
  std::set<std::string> seen;
  for (const auto& entry : dictionary) {
    if (!usable_entry(entry)) return dictation::kBadDictionaryEntry;
    if (!seen.insert(mt::to_lower(mt::trim(entry))).second)
      return dictation::kDuplicateDictionaryEntry;
  }
  return std::nullopt;
}

void check_preferences(std::string_view language, const std::vector<std::string>& dictionary) {
  auto checked = dictation::transcription_preferences(language, dictionary);
  auto fault = preferences_fault(language, dictionary);
  fuzz::check(checked.has_value() == !fault.has_value(),
              "a language and dictionary pass exactly when they keep every rule");
  if (!checked) {
    fuzz::check(checked.error() == models::AppError::bad_request(*fault),
                "the first rule broken is the answer");
    return;
  }
  fuzz::check(checked->size() == dictionary.size(), "every dictionary entry is kept");
  for (size_t i = 0; i < dictionary.size(); ++i)
    fuzz::check((*checked)[i] == mt::trim(dictionary[i]), "dictionary entries come back trimmed");
}

void check_transcription(const dictation::TranscribeRequest& request) {
  auto recording = dictation::check_recording(request);
  std::optional<std::string_view> fault = preferences_fault(request.language, request.dictionary);
  auto mime = canonical(request.mime_type);
  std::optional<std::string> audio;
  if (!fault && !mime) fault = dictation::kUnsupportedAudio;
  if (!fault && mt::char_count(request.audio_base64) > dictation::kMaxAudioBase64Chars)
    fault = dictation::kRecordingTooLarge;
  if (!fault) {
    audio = models::base64::decode(request.audio_base64);
    if (!audio) fault = dictation::kInvalidBase64;
  }
  if (!fault && (audio->empty() || audio->size() > dictation::kMaxRecordingBytes))
    fault = dictation::kBadRecordingSize;
  if (!fault && !signature_of(*mime, *audio)) fault = dictation::kSignatureMismatch;

  fuzz::check(recording.has_value() == !fault.has_value(),
              "a recording passes exactly when it keeps every rule");
  if (!recording) {
    fuzz::check(recording.error() == models::AppError::bad_request(*fault),
                "the first rule a recording breaks is the answer");
    return;
  }
  fuzz::check(models::base64::encode(recording->audio) == request.audio_base64,
              "an accepted recording's Base64 text is the one its bytes encode to");
  fuzz::check(recording->audio == *audio && recording->mime == *mime,
              "an accepted recording is its decoded bytes of its canonical type");
}

bool valid_id(const std::optional<std::string>& id) {
  return !id || mt::is_ascii_identifier(*id, "-_", 1, 64);
}

void check_text(std::string_view text) {
  bool plain = text.size() <= dictation::kMaxDictatedBytes && !mt::is_blank(text);
  for (size_t i = 0; plain && i < text.size();) {
    char32_t c = mt::next_char(text, i);
    if (c != '\t' && c != '\n' && c != '\r' && (c < 0x20 || (c >= 0x7F && c <= 0x9F)))
      plain = false;
  }
  fuzz::check(dictation::validate_text(text).has_value() == plain,
              "a dictated text passes exactly when it is short, not blank and without controls");
}

void check_patch(const dictation::prefs::PreferencesPatch& patch) {
  using dictation::prefs::Preferences;
  const Preferences defaults;
  auto next = dictation::prefs::apply(defaults, patch);
  if (!next) {
    fuzz::check(next.error().status == 400, "a refused change of the preferences is a 400");
    return;
  }
  fuzz::check(dictation::prefs::check_app_modes(next->app_modes).has_value(),
              "changed preferences keep the rules of their app modes");
  auto again = dictation::prefs::apply(*next, patch);
  fuzz::check(again && *again == *next, "a change applied twice changes nothing more");
  auto stored = fuzz::read_record<Preferences>(models::json::write(*next));
  fuzz::check(stored && *stored == *next, "changed preferences read back as they were written");
}

void body(std::string_view name, const Value& v) {
  namespace routes = dictation::routes;
  if (name == "transcribe") {
    if (auto r = fuzz::read_record<dictation::TranscribeRequest>(v)) {
      fuzz::check(dictation::check_dictation_id(*r).has_value() == valid_id(r->dictation_id),
                  "a dictation id passes exactly when it is 1 to 64 letters, digits, - or _");
      check_transcription(*r);
    }
  } else if (name == "start") {
    if (auto r = fuzz::read_record<dictation::session::StartRequest>(v)) {
      check_format(r->mime_type);
      check_preferences(r->language, r->dictionary);
    }
  } else if (name == "segment") {
    (void)fuzz::read_record<routes::SegmentRequest>(v);
  } else if (name == "finish") {
    (void)fuzz::read_record<routes::FinishRequest>(v);
  } else if (name == "capture") {
    (void)fuzz::read_record<dictation::target::CaptureRequest>(v);
  } else if (name == "insert") {
    if (auto r = fuzz::read_record<dictation::target::InsertRequest>(v)) check_text(r->text);
  } else if (name == "cancel") {
    if (auto r = fuzz::read_record<dictation::cancel::CancelRequest>(v)) {
      bool valid = valid_id(r->dictation_id) && valid_id(r->target_id) && valid_id(r->session_id) &&
                   valid_id(r->history_id);
      auto checked = r->validate();
      fuzz::check(checked.has_value() == valid,
                  "a cancel passes exactly when each id it names is well formed");
      if (!checked)
        fuzz::check(
            checked.error() == models::AppError::bad_request(dictation::cancel::kInvalidCancel),
            "a malformed cancel is refused with its sentence");
    }
  } else if (name == "edit") {
    (void)fuzz::read_record<dictation::edit::EditRequest>(v);
  } else if (name == "preferences") {
    if (auto r = fuzz::read_record<dictation::prefs::PreferencesPatch>(v)) check_patch(*r);
  } else if (name == "suggestion") {
    (void)fuzz::read_record<dictation::learn::Suggestion>(v);
  } else if (name == "id") {
    (void)fuzz::read_record<dictation::Id>(v);
  } else if (name == "suppress") {
    (void)fuzz::read_record<dictation::SuppressText>(v);
  } else if (name == "empty") {
    auto r = dictation::Empty::from_json(v, std::string{});
    fuzz::check(r.has_value() == (v.is_object() && v.empty()),
                "an empty body is an object without members");
    if (!r) fuzz::check(fuzz::names_place(v, r.error().path), "a refusal names a place");
  } else if (name == "migrate") {
    (void)fuzz::read_record<dictation::Migrate>(v);
  } else if (name == "try") {
    (void)fuzz::read_record<dictation::TryText>(v);
  } else if (name == "add-word") {
    (void)fuzz::read_record<dictation::AddWord>(v);
  } else if (name == "update-word") {
    (void)fuzz::read_record<dictation::UpdateWord>(v);
  } else if (name == "add-fix") {
    (void)fuzz::read_record<dictation::AddFix>(v);
  } else if (name == "add-phrase") {
    (void)fuzz::read_record<dictation::AddPhrase>(v);
  } else if (name == "update-phrase") {
    (void)fuzz::read_record<dictation::UpdatePhrase>(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "format") {
    check_format(input.text);
    return 0;
  }
  if (input.name == "signature") {
    // The media type on the first line, the recording's first bytes after it.
    std::string_view mime = input.text.substr(0, input.text.find('\n'));
    std::string_view bytes =
        mime.size() < input.text.size() ? input.text.substr(mime.size() + 1) : std::string_view{};
    fuzz::check(dictation::audio_signature(mime, bytes) == signature_of(mime, bytes),
                "a recording carries its type's signature exactly as the table says");
    return 0;
  }
  auto value = models::json::parse(input.text);
  if (value) body(input.name, *value);
  return 0;
}
