/*
 * Sends a recording for transcription as a multipart form and returns the JSON answer. transcribe
 * first derives the keywords, the byte count and, for a hosted service, the duration, because
 * building the form moves the recording away. It then opens an accounting call, posts the form,
 * and may post a plainer one if the first is refused as formed. Whichever answer came last settles
 * that one accounting call, unless the exchange was cancelled.
 */
#include "provider/transcription.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "models/text.hpp"

namespace provider {

namespace {

// These come first in the keyword list. With all seven added, 43 of the 50 places remain for the
// user's words.
constexpr std::array<std::string_view, 7> kCommandWords = {
    "semicolon",   "open parenthesis", "close parenthesis", "open quote",
    "close quote", "new line",         "new paragraph"};

// The characters HTTP allows in a token. The separators '/', ';', '=' and '"' are not among them,
// so each ends a token.
bool is_token_char(char c) {
  return models::text::is_ascii_alnum(c, "!#$%&'*+-.^_`|~");
}

// Gives 0 for empty text or when the first character is no token character; is_media_type reads
// that as a missing name or value.
size_t token_length(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && is_token_char(s[n])) ++n;
  return n;
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Reads four bytes, lowest first: 00 7D 00 00 gives 32000. The caller must make sure that at + 4
// does not pass the end. Going through unsigned char stops bytes of 0x80 and above from being
// sign-extended into the higher bits.
uint32_t le32(std::string_view s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The two empty fields are the file name and the content type, which only the audio part carries.
net::FormPart text_part(std::string name, std::string value) {
  return net::FormPart{std::move(name), std::move(value), std::nullopt, std::nullopt};
}

}  // namespace

// Consumes the view from the front. "audio/webm; codecs=opus" passes as token, slash, token, then
// one parameter. Blanks are skipped around ';' but not around '/' or '=', and leading blanks fail.
bool is_media_type(std::string_view s) {
  size_t n = token_length(s);
  if (n == 0 || n >= s.size() || s[n] != '/') return false;
  s.remove_prefix(n + 1);
  n = token_length(s);
  if (n == 0) return false;
  s.remove_prefix(n);
  for (;;) {
    skip_blanks(s);
    if (s.empty()) return true;
    if (s.front() != ';') return false;
    s.remove_prefix(1);
    skip_blanks(s);
    // A trailing semicolon with nothing after it, as in "audio/webm;", is accepted.
    if (s.empty()) return true;
    n = token_length(s);
    if (n == 0 || n >= s.size() || s[n] != '=') return false;
    s.remove_prefix(n + 1);
    // A quoted value may hold characters a token cannot, such as ';' or a space, so it is scanned
    // up to its closing quote.
    if (!s.empty() && s.front() == '"') {
      size_t i = 1;
      bool closed = false;
      while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character literally, so \" does not end the value. A
        // backslash as the last character has nothing to escape and fails.
        if (c == '\\') {
          if (++i >= s.size()) return false;
          c = static_cast<unsigned char>(s[i]);
        }
        // Applies to escaped characters too; tab is the one control character let through.
        if (c != '\t' && models::text::is_ascii_control(c)) return false;
        ++i;
      }
      if (!closed) return false;
      // i is the index of the closing quote, so i + 1 drops the whole quoted value.
      s.remove_prefix(i + 1);
    } else {
      n = token_length(s);
      if (n == 0) return false;
      s.remove_prefix(n);
    }
  }
}

// The first spelling of a word wins. {" Foo ", "foo", "New Line"} keeps "Foo" and "New Line"; the
// result is the six other commands followed by those two.
std::vector<std::string> transcription_keywords(const std::vector<std::string>& words) {
  std::set<std::string> taken;
  std::vector<std::string> own;
  for (const auto& word : words) {
    std::string_view trimmed = models::text::trim(word);
    if (trimmed.empty()) continue;
    std::string lowered = models::text::to_lower(trimmed);
    if (!taken.insert(std::move(lowered)).second) continue;
    own.emplace_back(trimmed);
  }
  std::vector<std::string> out;
  for (std::string_view command : kCommandWords)
    if (!taken.contains(models::text::to_lower(command))) out.emplace_back(command);
  for (auto& word : own) {
    if (out.size() >= kMaxKeywords) break;
    out.push_back(std::move(word));
  }
  return out;
}

std::string transcription_duration(std::string_view mime_type, std::string_view audio) {
  double seconds = static_cast<double>(audio.size()) / 4000.0;
  // The length test must come first: it keeps the substr calls and the read of bytes 28 to 31
  // inside the data.
  if (mime_type == "audio/wav" && audio.size() >= 44 && audio.substr(0, 4) == "RIFF" &&
      audio.substr(8, 4) == "WAVE" && audio.substr(12, 4) == "fmt ") {
    uint32_t byte_rate = le32(audio, 28);
    // A 64,044-byte recording at 32,000 bytes a second gives 64,000 / 32,000 = "2.000". A zero
    // rate would divide by zero, so the size estimate stays.
    if (byte_rate != 0) seconds = static_cast<double>(audio.size() - 44) / byte_rate;
  }
  seconds = std::clamp(seconds, 0.1, 600.0);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

models::Result<net::Form> transcription_form(TranscriptionRequest request,
                                             const std::vector<std::string>& keywords,
                                             const std::optional<std::string>& duration,
                                             bool first_attempt) {
  // Checked before anything is moved out of the request, since this type goes out with the file
  // part.
  if (!is_media_type(request.mime_type))
    return std::unexpected(models::AppError::bad_request(kUnsupportedAudio));
  net::Form form;
  form.push_back(text_part("model", std::string(kTranscriptionModel)));
  form.push_back(net::FormPart{"file", std::move(request.audio), std::move(request.file_name),
                               std::move(request.mime_type)});
  if (request.language != "auto")
    form.push_back(text_part(first_attempt ? "languages[]" : "language", request.language));
  if (first_attempt && request.word_for_word)
    form.push_back(text_part("prompt", std::string(kWordForWordPrompt)));
  for (const auto& keyword : keywords) form.push_back(text_part("keywords[]", keyword));
  if (duration) form.push_back(text_part("duration_seconds", *duration));
  return form;
}

// The path is appended to the base URL as it stands, so it brings its own leading slash.
OpenAi::Exchange OpenAi::send_form(std::string_view path, net::Form form,
                                   std::stop_token stop) const {
  net::ClientRequest request;
  request.method = "POST";
  request.url = base_url_ + std::string(path);
  request.form = std::move(form);
  return exchange(std::move(request), stop);
}

models::Result<models::json::Value> OpenAi::transcribe(TranscriptionRequest request,
                                                       std::stop_token stop) const {
  std::optional<std::string> duration;
  if (is_hosted()) duration = transcription_duration(request.mime_type, request.audio);
  std::vector<std::string> keywords = transcription_keywords(request.words);
  const uint64_t audio_bytes = request.audio.size();
  // The relay may refuse the richer form; a copy of the recording is kept for one plain retry.
  std::optional<TranscriptionRequest> kept;
  // Has to be copied before the request is moved into the first form. Without a hosted service
  // nothing is kept, and the retry below cannot run.
  if (is_hosted()) kept = request;

  // Built before the accounting call is opened, so an unsupported audio type ends here with no
  // call to settle.
  net::Form form = TRY(transcription_form(std::move(request), keywords, duration, true));
  std::optional<receipt::Call> call =
      TRY(tap_.begin_audio(base_url_, audio_bytes, kTranscriptionModel, key_present(), *ledger_));

  Exchange done = send_form("/audio/transcriptions", std::move(form), stop);
  // The error may be read only once the result is known to have failed, so the order of these
  // tests matters. Other errors are not retried.
  if (kept && !done.cancelled && !done.result && refused_as_formed(done.result.error())) {
    auto fallback = transcription_form(std::move(*kept), keywords, duration, false);
    if (fallback) done = send_form("/audio/transcriptions", std::move(*fallback), stop);
  }
  // An abandoned call is left unsettled: dropping it records the estimate.
  if (done.cancelled) return std::move(done.result);
  return receipt::Call::settle(std::move(call), std::move(done.result));
}

}  // namespace provider
