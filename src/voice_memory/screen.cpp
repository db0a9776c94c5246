/*
 * Turns a shared picture and an optional question into one model request, and the model's answer
 * into a stored note. The picture is checked first, then the key, then the model is called, and
 * memory is touched only after a finished answer. Every failure before that point returns an error
 * and keeps nothing.
 */
#include "voice_memory/screen.hpp"

#include "provider/openai.hpp"
#include "receipt/row.hpp"
#include "voice_memory/fold.hpp"

namespace voice_memory {

namespace json = models::json;

namespace {

bool base64_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

models::Result<std::string_view> image_data_url(std::string_view data_url) {
  // Stays empty when neither prefix matches, so a wrong type and an empty payload fail the same
  // test below. The prefixes are matched case-sensitively.
  std::string_view rest;
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,"}) {
    if (data_url.starts_with(prefix)) {
      rest = data_url.substr(prefix.size());
      break;
    }
  }
  bool ok = !rest.empty() && rest.size() <= kLongestScreenBase64;
  for (size_t i = 0; ok && i < rest.size(); ++i) ok = base64_byte(rest[i]);
  if (!ok) return std::unexpected(models::AppError::bad_request(kBadScreenImage));
  // The result is a view of the caller's text, not a copy, and lives only as long as that text.
  return data_url;
}

json::Sorted screen_body(std::string_view model, std::string_view data_url,
                         std::string_view question) {
  json::Sorted text_part = json::Sorted::object();
  text_part["type"] = "input_text";
  text_part["text"] = question.empty() ? std::string("The person shared this screen.")
                                       : "The person asked: " + std::string(question);
  json::Sorted picture = json::Sorted::object();
  picture["type"] = "input_image";
  picture["image_url"] = std::string(data_url);
  picture["detail"] = "low";
  json::Sorted message = json::Sorted::object();
  message["role"] = "user";
  message["content"] = json::Sorted::array({std::move(text_part), std::move(picture)});

  json::Sorted body = json::Sorted::object();
  body["model"] = std::string(model);
  body["store"] = false;
  body["max_output_tokens"] = kScreenOutputTokens;
  body["instructions"] = std::string(kScreenInstructions);
  body["input"] = json::Sorted::array({std::move(message)});
  // The reasoning field is sent only for models that low_effort accepts; for others the key is
  // absent.
  if (low_effort(model)) body["reasoning"] = json::Sorted{{"effort", "low"}};
  return body;
}

models::Result<ScreenNote> remember_screen(VoiceMemory memory, const provider::OpenAi& client,
                                           std::string_view model,
                                           const app::RememberScreen& request,
                                           std::stop_token stop) {
  const provider::OpenAi tagged = client.for_trigger(receipt::Trigger::memory);
  const std::string_view data_url = TRY(image_data_url(request.dataUrl));
  const std::string question =
      request.question ? single_line(*request.question, kQuestionChars) : std::string();
  // Tested after the picture, so an invalid image gets its 400 even when no key is set.
  if (!tagged.key_present()) return std::unexpected(models::AppError::unavailable(kNoScreenKey));
  json::Value reply = TRY(tagged.post("/responses", screen_body(model, data_url, question), stop));
  // An unfinished reply is turned away here, before its text could be stored as a note.
  if (!finished(reply)) return std::unexpected(models::AppError::unavailable(kScreenNotDescribed));
  return memory.remember_screen(output_text(reply), models::now_ms());
}

}  // namespace voice_memory
