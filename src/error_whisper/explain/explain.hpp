#pragma once
// The explanation of an error dialog that another app showed: what the desktop app sends, the
// model request built from it, and the answer the model gives, checked and cleaned (personal
// details removed, lengths cut, unsafe advice dropped, references kept only to lines and buttons
// of the request).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace error_whisper::explain {

inline constexpr std::string_view kTooMany = "Send up to 40 lines and 8 buttons.";
inline constexpr std::string_view kTooLong = "The message is too long to explain.";
inline constexpr std::string_view kBadEntry = "Invalid journal entry.";
inline constexpr std::string_view kNoWords = "There are no words to explain.";
inline constexpr std::string_view kUnusable = "The explanation came back unusable. Try again.";
inline constexpr std::string_view kEmpty = "The explanation came back empty. Try again.";
inline constexpr std::string_view kDefaultCaption = "This part matters";
inline constexpr std::string_view kSchemaName = "error_explanation";
inline constexpr uint32_t kMaxOutputTokens = 900;

struct Numbered {
  uint32_t id = 0;
  std::string text;
  bool operator==(const Numbered&) const = default;
};

constexpr auto fields(models::json::Of<Numbered>) {
  namespace json = models::json;
  using R = Numbered;
  std::tuple members{
      json::required("id", &R::id),
      json::required("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct Picture {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Picture&) const = default;
};

constexpr auto fields(models::json::Of<Picture>) {
  namespace json = models::json;
  using R = Picture;
  std::tuple members{
      json::required("dataUrl", &R::data_url),
      json::required("width", &R::width),
      json::required("height", &R::height),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct ExplainRequest {
  std::optional<std::string> entry_id;
  std::string app;
  std::string title;
  std::vector<Numbered> lines;
  std::vector<Numbered> buttons;
  std::optional<Picture> image;

  static models::json::Read<ExplainRequest> from_json(const models::json::Value& v,
                                                      const std::string& path = {});
  models::Status validate() const;
  bool operator==(const ExplainRequest&) const = default;
};

constexpr auto fields(models::json::Of<ExplainRequest>) {
  namespace json = models::json;
  using R = ExplainRequest;
  std::tuple members{
      json::optional("entryId", &R::entry_id), json::defaulted("app", &R::app),
      json::defaulted("title", &R::title),     json::defaulted("lines", &R::lines),
      json::defaulted("buttons", &R::buttons), json::optional("image", &R::image),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The model's answer as it reads.
struct Raw {
  std::string summary;
  std::vector<std::string> steps;
  std::vector<int64_t> focus;
  int64_t press = 0;
  std::string caption;
};

constexpr auto fields(models::json::Of<Raw>) {
  namespace json = models::json;
  using R = Raw;
  std::tuple members{
      json::required("summary", &R::summary), json::required("steps", &R::steps),
      json::required("focus", &R::focus),     json::required("press", &R::press),
      json::required("caption", &R::caption),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The cleaned answer, also the reply.
struct Explanation {
  std::string summary;
  std::vector<std::string> steps;
  std::vector<uint32_t> focus;
  std::optional<uint32_t> press;
  std::string caption;
  bool operator==(const Explanation&) const = default;
};

constexpr auto fields(models::json::Of<Explanation>) {
  namespace json = models::json;
  using R = Explanation;
  std::tuple members{
      json::required("summary", &R::summary), json::required("steps", &R::steps),
      json::required("focus", &R::focus),     json::optional("press", &R::press),
      json::required("caption", &R::caption),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The Responses request for a checked request.
models::json::Sorted body(std::string_view model, const ExplainRequest& request);
// The explanation in the model service's reply, or 503 when it is unusable or empty.
models::Result<Explanation> parse(const ExplainRequest& request, const models::json::Value& reply);
// Whether a step gives unsafe advice (turning off protections, commands that delete, paying).
bool unsafe_step(std::string_view step);

}  // namespace error_whisper::explain
