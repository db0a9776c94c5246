#pragma once
// The file routes: generated files handed out as JSON with their bytes in Base64, the helpers'
// generated files and their output/ folders, and the agent-folder setting.
//
// POST /agents/work-folder, GET /agents/{id}/artifacts/{artifact_id}/file,
// GET /helpers/{id}/artifacts/{artifact_id}/file, GET /helpers/{id}/work-files,
// POST /helpers/{id}/work-files/preview, GET /helpers/{id}/artifacts,
// GET /helpers/{id}/artifacts/{artifact_id}.

#include <string>

#include "app/route.hpp"
#include "models/codec.hpp"

namespace files_api {

// The body of the preview route: the path of a file relative to the helper folder.
struct PreviewRequest {
  std::string path;
  static models::json::Read<PreviewRequest> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

constexpr auto fields(models::json::Of<PreviewRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("path", &PreviewRequest::path)};
  return json::record<PreviewRequest>(json::UnknownKeys::refuse, members)
      .or_array("PreviewRequest");
}

app::Routes routes();

}  // namespace files_api
