#pragma once
// The request records of the root routes whose bodies are small or shared. Each refuses members it
// does not know, and each also reads from an array of its values in field order. The record of
// POST /desktop/snap lives with its route in `desktop/snap/`.

#include <optional>
#include <string>

#include "models/codec.hpp"
#include "models/role.hpp"

namespace app {

// POST /agents/work-folder.
struct WorkFolderRequest {
  std::string path;
  static models::json::Read<WorkFolderRequest> from_json(const models::json::Value& v,
                                                         const std::string& path);
};

constexpr auto fields(models::json::Of<WorkFolderRequest>) {
  namespace json = models::json;
  std::tuple members{
      json::required("path", &WorkFolderRequest::path),
  };
  return json::record<WorkFolderRequest>(json::UnknownKeys::refuse, members)
      .or_array("WorkFolderRequest");
}

// The body of POST routes that carry no data: an object without members or an empty array.
struct EmptyRequest {
  static models::json::Read<EmptyRequest> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

constexpr auto fields(models::json::Of<EmptyRequest>) {
  namespace json = models::json;
  return json::record<EmptyRequest>(json::UnknownKeys::refuse, std::tuple{})
      .or_array("EmptyRequest");
}

// POST /voice/memory/screen.
struct RememberScreen {
  std::string dataUrl;
  std::optional<std::string> question;  // absent or null: none
  static models::json::Read<RememberScreen> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

constexpr auto fields(models::json::Of<RememberScreen>) {
  namespace json = models::json;
  std::tuple members{
      json::required("dataUrl", &RememberScreen::dataUrl),
      json::optional("question", &RememberScreen::question),
  };
  return json::record<RememberScreen>(json::UnknownKeys::refuse, members)
      .or_array("RememberScreen");
}

// POST /voice/memory/append.
struct AppendMemory {
  models::Role role = models::Role::User;
  std::string text;
  static models::json::Read<AppendMemory> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

constexpr auto fields(models::json::Of<AppendMemory>) {
  namespace json = models::json;
  std::tuple members{
      json::required("role", &AppendMemory::role),
      json::required("text", &AppendMemory::text),
  };
  return json::record<AppendMemory>(json::UnknownKeys::refuse, members).or_array("AppendMemory");
}

}  // namespace app
