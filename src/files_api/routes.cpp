/*
 * Answers the requests for helpers' artifacts, agents' artifacts and the files in a helper's work
 * folder. `routes` binds each path to a handler, which resolves the id in the path to a helper or
 * task, checks that the artifact belongs to it and only then reads the content. Failures travel as
 * `AppError` values: `TRY` returns them from the handler at once, and the work folder handlers
 * also turn exceptions into such errors. No state is kept here; it all comes in through
 * `AppState`.
 */
#include "files_api/routes.hpp"

#include <algorithm>
#include <exception>

#include "agents/registry/registry.hpp"
#include "app/root_records.hpp"
#include "artifacts/artifact_files.hpp"
#include "artifacts/artifact_rules.hpp"
#include "models/ids.hpp"
#include "office/workbook.hpp"
#include "storage/history_store.hpp"
#include "work_folder/output_files.hpp"
#include "work_folder/work_folder.hpp"

namespace files_api {

namespace {

using models::AppError;
using models::json::Sorted;
using Reply = models::Result<http::Response>;

// Converts between the two JSON types by writing the value as text and parsing it again, so the
// cost grows with its size.
Sorted sorted(const models::json::Value& value) {
  return Sorted::parse(models::json::dump(value));
}

// The helper of that id or slug, archived ones included.
models::Result<helpers::Helper> find_helper(const app::AppState& state, std::string_view key) {
  for (auto& helper : state.history->helpers()) {
    // Id and slug are tested together on each helper, so the first helper in the list that matches
    // either way wins.
    if (helper.id == key || helper.slug == key) return std::move(helper);
  }
  return std::unexpected(AppError::not_found("Helper not found."));
}

// Searches this helper's own artifacts only, so the id of another helper's artifact ends as
// missing.
models::Result<artifacts::ArtifactSummary> helper_summary(const app::AppState& state,
                                                          const helpers::Helper& helper,
                                                          std::string_view artifact_id) {
  for (auto& summary : state.history->artifacts(helper.id)) {
    if (summary.id == artifact_id) return std::move(summary);
  }
  return std::unexpected(artifacts::missing());
}

Reply file_response(const artifacts::ArtifactSummary& summary, std::string_view content) {
  // The stored content is first turned into the bytes of the file, which may fail. Base64 then
  // carries them, as a JSON string can't hold arbitrary bytes.
  const std::string bytes = TRY(artifacts::file_bytes(summary, content));
  return app::answer(
      Sorted{{"artifact", sorted(summary.to_json())}, {"base64", models::base64::encode(bytes)}});
}

Reply task_file(const app::AppState& state, std::string_view id, std::string_view artifact_id) {
  const auto record = TRY(state.agents->get(id));
  // `found` points into this snapshot, so the snapshot has to stay alive until the reply is built.
  const models::AgentTask task = record->snapshot();
  auto found = std::ranges::find(task.artifacts, artifact_id, &artifacts::ArtifactSummary::id);
  if (found == task.artifacts.end()) return std::unexpected(artifacts::missing());
  // The id in the path names a task here, so the helper that owns the content is taken from the
  // artifact's summary.
  const std::string content = TRY(state.history->read_artifact(found->helper_id, found->id));
  return file_response(*found, content);
}

Reply helper_file(const app::AppState& state, std::string_view id, std::string_view artifact_id) {
  const helpers::Helper helper = TRY(find_helper(state, id));
  const auto summary = TRY(helper_summary(state, helper, artifact_id));
  // Uses `helper.id` and not the `id` passed in, which may be a slug.
  const std::string content = TRY(state.history->read_artifact(helper.id, artifact_id));
  return file_response(summary, content);
}

Reply helper_artifacts(const app::AppState& state, std::string_view id) {
  const helpers::Helper helper = TRY(find_helper(state, id));
  Sorted list = Sorted::array();
  for (const auto& summary : state.history->artifacts(helper.id))
    list.push_back(sorted(summary.to_json()));
  return app::answer(Sorted{{"artifacts", std::move(list)}});
}

// Unlike `helper_file`, returns the stored content directly as a JSON string, without turning it
// into a file or encoding it.
Reply helper_artifact(const app::AppState& state, std::string_view id,
                      std::string_view artifact_id) {
  const helpers::Helper helper = TRY(find_helper(state, id));
  const auto summary = TRY(helper_summary(state, helper, artifact_id));
  std::string content = TRY(state.history->read_artifact(helper.id, artifact_id));
  return app::answer(
      Sorted{{"artifact", sorted(summary.to_json())}, {"content", std::move(content)}});
}

Reply work_files(const app::AppState& state, std::string_view id) {
  const helpers::Helper helper = TRY(find_helper(state, id));
  const auto folder = state.work_folder->helper_dir(helper.name);
  // Having no folder is a normal answer for a listing, with "configured" false and an empty list;
  // `preview` treats the same case as a bad request.
  if (!folder) return app::answer(Sorted{{"configured", false}, {"files", Sorted::array()}});
  // Declared outside the `try` so that it can be read after it. The optional is empty only until
  // the assignment, since an exception leaves the function.
  std::optional<models::Result<std::vector<Sorted>>> listed;
  try {
    listed = work_folder::output_files(*folder);
  } catch (const std::exception&) {
    return std::unexpected(AppError::unavailable("Could not list the helper's files."));
  }
  // An error reported as a value keeps its own message; only an exception gets the general one
  // above.
  if (!*listed) return std::unexpected(listed->error());
  Sorted files = Sorted::array();
  for (auto& file : **listed) files.push_back(std::move(file));
  return app::answer(Sorted{{"configured", true},
                            {"files", std::move(files)},
                            {"folder", work_folder::helper_folder_name(helper.name)}});
}

Reply preview(const app::AppState& state, std::string_view id, const PreviewRequest& request) {
  const helpers::Helper helper = TRY(find_helper(state, id));
  const auto folder = state.work_folder->helper_dir(helper.name);
  if (!folder)
    return std::unexpected(AppError::bad_request("Choose an agent folder in Settings first."));
  try {
    // An error value leaves through `TRY` unchanged, past the `catch`, which sees exceptions only.
    const Sorted answer = TRY(work_folder::preview(*folder, request.path));
    // A spreadsheet's workbook is in its JSON form, with the numbers of that form.
    return http::Response::json(200, office::json_text(answer));
  } catch (const std::exception&) {
    return std::unexpected(AppError::unavailable("Could not preview that file."));
  }
}

Reply configure(const app::AppState& state, const app::WorkFolderRequest& request) {
  TRY_STATUS(state.work_folder->configure(request.path));
  // Reads the root back after the change, so the reply tells what is now in force: false when the
  // request left no root set.
  return app::answer(Sorted{{"configured", state.work_folder->root().has_value()}});
}

}  // namespace

models::json::Read<PreviewRequest> PreviewRequest::from_json(const models::json::Value& v,
                                                             const std::string& path) {
  return models::json::read_record<PreviewRequest>(v, path);
}

// The handlers capture nothing and get the state with each request, so the table can be built
// before any request exists. The names in braces must match those passed to `in.param`.
app::Routes routes() {
  app::Routes r;
  r.push_back(app::post_json<app::WorkFolderRequest>(
      "/agents/work-folder",
      [](app::AppState& state, const app::Incoming&, const app::WorkFolderRequest& request) {
        return configure(state, request);
      }));
  // The only route here whose id is an agent task; the ones under "/helpers" take a helper's id or
  // slug.
  r.push_back(app::get("/agents/{id}/artifacts/{artifact_id}/file",
                       [](app::AppState& state, const app::Incoming& in) {
                         return task_file(state, in.param("id"), in.param("artifact_id"));
                       }));
  r.push_back(app::get("/helpers/{id}/artifacts/{artifact_id}/file",
                       [](app::AppState& state, const app::Incoming& in) {
                         return helper_file(state, in.param("id"), in.param("artifact_id"));
                       }));
  r.push_back(
      app::get("/helpers/{id}/work-files", [](app::AppState& state, const app::Incoming& in) {
        return work_files(state, in.param("id"));
      }));
  r.push_back(app::post_json<PreviewRequest>(
      "/helpers/{id}/work-files/preview",
      [](app::AppState& state, const app::Incoming& in, const PreviewRequest& request) {
        return preview(state, in.param("id"), request);
      }));
  r.push_back(
      app::get("/helpers/{id}/artifacts", [](app::AppState& state, const app::Incoming& in) {
        return helper_artifacts(state, in.param("id"));
      }));
  // Gives the content as text; the same path with "/file" after it gives the file's bytes in
  // base64.
  r.push_back(app::get("/helpers/{id}/artifacts/{artifact_id}",
                       [](app::AppState& state, const app::Incoming& in) {
                         return helper_artifact(state, in.param("id"), in.param("artifact_id"));
                       }));
  return r;
}

}  // namespace files_api
