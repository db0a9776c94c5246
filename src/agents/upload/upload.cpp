/*
 * Carries files from a helper's folder into a page in Chrome, with the user's consent per task and
 * origin. A run opens and checks the files, looks up the tab's origin and asks the consent store;
 * without consent it notes the origin and returns a question, whose answer becomes a grant for a
 * later run to find. With consent it reads the bytes, looks up the origin again, stages the chunks
 * under one upload id and sends the upload command. Refusals come back as a reply with ok false,
 * while bridge, record and read errors end the step.
 */
#include "agents/upload/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>

#include "agents/job/job_settings.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/task/task_record.hpp"
#include "browser/action.hpp"
#include "browser/bridge.hpp"
#include "cancellation/cancellation.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace agents::upload {

namespace {

using models::json::Sorted;
using Failed = std::unexpected<std::string>;
namespace fs = std::filesystem;

constexpr std::string_view kShortPath =
    "Use a short path inside this helper's folder, such as output/report.pdf.";
constexpr std::string_view kLeaves =
    "Upload paths stay inside this helper's folder (no absolute paths or ..).";
constexpr std::string_view kLinks = "Links are not followed for uploads.";

Sorted failure(std::string_view text) {
  return Sorted{{"error", std::string(text)}, {"ok", false}};
}

// Brings an answer into the form of the word lists in UploadConsents::answer: "Yes!" and "yes."
// both become "yes".
std::string normalized(std::string_view answer) {
  std::string_view s = models::text::trim(answer);
  while (!s.empty() && (s.back() == '.' || s.back() == '!')) s.remove_suffix(1);
  return models::text::to_lower_ascii(s);
}

std::string size_text(uint64_t size) {
  if (size < 1024) return std::to_string(size) + " bytes";
  // Kilobytes are rounded up, so 1,025 bytes read as "2 KB" and a small file never shows less than
  // its size.
  if (size < 1'048'576) return std::to_string((size + 1023) / 1024) + " KB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / 1'048'576.0);
  return text;
}

// The path's components, or the message: an absolute path, a leading "." and ".." leave the
// folder; inner "." and empty components are passed over.
std::expected<std::vector<std::string>, std::string> components(std::string_view path) {
  if (path.starts_with("/")) return Failed(std::string(kLeaves));
  std::vector<std::string> parts;
  bool first = true;
  size_t at = 0;
  // The bound is inclusive so that an empty path or a trailing slash still gives one last, empty
  // component; `at` then ends at size + 1. "a//b/./c" gives a, b and c, while "a/../b" is refused
  // although it would stay inside the folder.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") return Failed(std::string(kLeaves));
    if (part == "." && first) return Failed(std::string(kLeaves));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (!part.empty()) first = false;
    at = end + 1;
  }
  return parts;
}

// Opens each component below the folder without following a link, so the file that is read is
// the one that was checked, wherever links are swapped in meanwhile.
std::expected<PlannedFile, std::string> open_file(const fs::path& folder, const std::string& path) {
  auto parts = components(path);
  if (!parts) return Failed(parts.error());
  const std::string missing = path + " isn't in this helper's folder.";
  // An empty path or nothing but the folder itself leaves no component to open; the loop below
  // relies on having at least one.
  if (parts->empty()) return Failed(path + " is not a file.");
  store::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return Failed(missing);
  for (size_t i = 0; i < parts->size(); ++i) {
    const std::string& part = (*parts)[i];
    struct stat st {};
    // Looks at the entry itself, not at a link's target, so that a link gets its own message. The
    // O_NOFOLLOW of the opens below covers a link put there after this check.
    if (::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failed(missing);
    if (S_ISLNK(st.st_mode)) return Failed(std::string(kLinks));
    const bool last = i + 1 == parts->size();
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return Failed(missing);
      store::UniqueFd next(
          ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return Failed(missing);
      // The next lookup starts from the directory just opened, so renaming or replacing a parent
      // by path no longer changes where the walk goes.
      dir = std::move(next);
      continue;
    }
    if (!S_ISREG(st.st_mode)) return Failed(path + " is not a file.");
    // O_NONBLOCK keeps the open from hanging if a named pipe has taken the file's place since the
    // check; the fstat below then refuses it.
    auto file = std::make_shared<store::UniqueFd>(
        ::openat(dir.get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!file->valid() || ::fstat(file->get(), &opened) != 0) return Failed(missing);
    // The same inode on the same device means that the opened file is the one fstatat saw;
    // anything swapped in between is refused.
    if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
      return Failed(path + " is not a file.");
    PlannedFile planned;
    // Only the shown name is shortened; the path below keeps the full components.
    planned.name = std::string(models::text::first_chars(part, kNameChars));
    planned.path = folder;
    for (const auto& p : *parts) planned.path /= p;
    planned.media_type = mime_for(planned.name);
    planned.size = static_cast<uint64_t>(opened.st_size);
    // The open descriptor travels with the plan, so read_whole reads this very file even if its
    // path is replaced meanwhile. Copies of the plan share the descriptor.
    planned.file = std::move(file);
    return planned;
  }
  // Not reached in practice: there is at least one component, and the last one returns inside the
  // loop.
  return Failed(missing);
}

// The file's bytes from its open descriptor, at most one byte more than planned.
std::optional<std::string> read_whole(const PlannedFile& file) {
  // The extra byte reveals a file that has grown: with 100 bytes planned and 150 there now, 101
  // are read and the size comparison in run fails. A file that has shrunk ends early and fails the
  // same comparison.
  std::string bytes(static_cast<size_t>(file.size) + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    // An explicit offset leaves the descriptor's own position alone, so the file can be read again
    // from the start.
    const ssize_t n =
        ::pread(file.file->get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// A missing or non-boolean "ok" counts as a failure.
bool ok_reply(const Sorted& reply) {
  const Sorted* ok = models::json::member(reply, "ok");
  return ok && ok->is_boolean() && ok->get<bool>();
}

// The tab's origin now, from a fresh listing; an error of the bridge ends the step.
models::Result<std::optional<std::string>> listed_origin(const UploadStep& step, uint32_t tab) {
  auto tabs = browser::action::BrowserAction::parse(models::json::Value{{"action", "tabs"}});
  const Sorted listing = TRY(step.bridge.run_action(*tabs, step.cancellation));
  return tab_origin(listing, tab);
}

}  // namespace

// Each task has one open question at most: a later plan replaces the origin of an earlier one, and
// the next answer applies to the latest.
void UploadConsents::plan(std::string_view task, std::string_view origin) {
  std::lock_guard lock(pending_mu_);
  pending_[std::string(task)] = std::string(origin);
}

// A fresh refusal wins even over a remembered site. Once kDeclinedFor has passed it no longer
// counts, and the result depends on `remembered` alone, as it does without a grant.
UploadDecision UploadConsents::check(std::string_view task, std::string_view origin,
                                     bool remembered, Clock::time_point now) {
  std::lock_guard lock(grants_mu_);
  auto it = grants_.find({std::string(task), std::string(origin)});
  if (it == grants_.end()) return remembered ? UploadDecision::Allowed : UploadDecision::Ask;
  if (it->second.allowed) {
    // A grant for a site that isn't remembered is used up here, by the check and not by a finished
    // upload. If a later step of the run fails, the user is asked again.
    if (!remembered) grants_.erase(it);
    return UploadDecision::Allowed;
  }
  if (now - it->second.declined_at < kDeclinedFor) return UploadDecision::Declined;
  return remembered ? UploadDecision::Allowed : UploadDecision::Ask;
}

// Gives nothing when no upload question is open for the task, so the text is then not an answer to
// one. The entry is removed as it is read, so one question takes one answer. The two locks are
// taken one after the other, never together.
std::optional<std::pair<std::string, UploadChoice>> UploadConsents::answer(std::string_view task,
                                                                           std::string_view text,
                                                                           Clock::time_point now) {
  std::string origin;
  {
    std::lock_guard lock(pending_mu_);
    auto it = pending_.find(task);
    if (it == pending_.end()) return std::nullopt;
    origin = std::move(it->second);
    pending_.erase(it);
  }
  const std::string said = normalized(text);
  // These lists hold both the ids and the lowercased labels of the options in upload_question, so
  // a change there needs one here. Text that matches neither list, such as "Not now" or "yes
  // please", counts as declined.
  static constexpr std::string_view kOnce[] = {"ok",        "yes",        "allow",     "go ahead",
                                               "upload it", "allow once", "allow-once"};
  static constexpr std::string_view kAlways[] = {"always", "always allow", "always for this site",
                                                 "always allow this site"};
  UploadChoice choice = UploadChoice::Declined;
  if (std::find(std::begin(kOnce), std::end(kOnce), said) != std::end(kOnce)) {
    choice = UploadChoice::Once;
  } else if (std::find(std::begin(kAlways), std::end(kAlways), said) != std::end(kAlways)) {
    choice = UploadChoice::Always;
  }
  {
    std::lock_guard lock(grants_mu_);
    // Replaces an earlier grant or refusal for the same task and origin. Once and Always store the
    // same grant; the site list in the settings is not written here, and the caller learns of the
    // difference from the returned choice.
    grants_[{std::string(task), origin}] =
        choice == UploadChoice::Declined ? Grant{false, now} : Grant{true, {}};
  }
  return std::pair(std::move(origin), choice);
}

// All or nothing: the first path that fails ends the call with its message. A path listed twice is
// opened twice and counts twice towards the total.
std::expected<std::vector<PlannedFile>, std::string> resolve_files(
    const fs::path& folder, const std::vector<std::string>& paths) {
  if (paths.empty() || paths.size() > kMaxFiles) return Failed("Upload 1 to 5 files at a time.");
  std::vector<PlannedFile> files;
  uint64_t total = 0;
  for (const auto& path : paths) {
    // A NUL byte would end the C string passed to the system calls early, so the name opened would
    // differ from the one given.
    if (path.empty() || path.size() > kMaxPathBytes || path.find('\0') != std::string::npos)
      return Failed(std::string(kShortPath));
    auto file = open_file(folder, path);
    if (!file) return Failed(file.error());
    // The sum stops at the largest value instead of wrapping round to a small one that would pass
    // the limit below.
    total = total > UINT64_MAX - file->size ? UINT64_MAX : total + file->size;
    if (total > kMaxTotalBytes) return Failed("Uploads are limited to 10 MB in total.");
    files.push_back(std::move(*file));
  }
  return files;
}

std::optional<std::string> tab_origin(const Sorted& listing, uint32_t tab) {
  const Sorted* page = models::json::member(listing, "page");
  const Sorted* tabs = page ? models::json::member(*page, "tabs") : nullptr;
  if (!tabs || !tabs->is_array()) return std::nullopt;
  for (const auto& entry : *tabs) {
    const Sorted* id = models::json::member(entry, "tabId");
    // Compared in 64 bits, so an id of 4,294,967,297 is not mistaken for tab 1. Entries without an
    // unsigned id are passed over.
    if (!id || !id->is_number_unsigned() || id->get<uint64_t>() != tab) continue;
    const Sorted* url = models::json::member(entry, "url");
    // The first entry with the right id decides: without a usable address the result is empty, and
    // run answers that as it does an unlisted tab.
    if (!url || !url->is_string()) return std::nullopt;
    return job::normalize_origin(url->get_ref<const std::string&>());
  }
  return std::nullopt;
}

std::string host_of(std::string_view origin) {
  const size_t at = origin.find("://");
  return std::string(at == std::string_view::npos ? origin : origin.substr(at + 3));
}

// Only the part after the last dot counts, in any letter case. A name without a dot, or ending in
// one, gets the general binary type.
std::string mime_for(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  const std::string ext = models::text::to_lower_ascii(name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"txt", "text/plain"},
      {"md", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

models::Result<models::PendingQuestion> upload_question(std::string turn_id,
                                                        std::string_view origin,
                                                        const std::vector<PlannedFile>& files) {
  std::string list;
  for (const auto& file : files) {
    if (!list.empty()) list += ", ";
    list += file.name + " (" + size_text(file.size) + ")";
  }
  const std::string prompt =
      "Upload " + list + " from this job's folder to " + host_of(origin) + " in Chrome?";
  models::PendingQuestion question;
  question.id = TRY(models::try_new_uuid());
  question.turn_id = std::move(turn_id);
  question.prompt = std::string(models::text::first_chars(prompt, kPromptChars));
  question.options = {
      {"allow-once", "Allow once"}, {"always", "Always for this site"}, {"not-now", "Not now"}};
  question.allow_freeform = true;
  question.purpose = models::QuestionPurpose::BrowserUpload;
  return question;
}

std::vector<Sorted> stage_commands(
    std::string_view upload_id,
    const std::vector<std::pair<const PlannedFile*, std::string>>& files) {
  std::vector<Sorted> commands;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [file, bytes] = files[i];
    // Rounds up, so two full chunks and one more byte make three. An empty file still gets one
    // chunk with empty data, since otherwise no command would mention it.
    const size_t chunks = std::max<size_t>(1, (bytes.size() + kChunkBytes - 1) / kChunkBytes);
    for (size_t c = 0; c < chunks; ++c) {
      const std::string_view piece =
          std::string_view(bytes).substr(std::min(bytes.size(), c * kChunkBytes), kChunkBytes);
      // "chunk" and "file" count from zero, and "size" is that of the whole file before base64
      // encoding, the same in each of its chunks.
      commands.push_back(Sorted{{"action", "stage"},
                                {"chunk", c},
                                {"chunks", chunks},
                                {"data", models::base64::encode(piece)},
                                {"file", i},
                                {"name", file->name},
                                {"size", bytes.size()},
                                {"type", file->media_type},
                                {"uploadId", std::string(upload_id)}});
    }
  }
  return commands;
}

bool upload_allowed(const job::JobSettingsStore& settings, std::string_view origin) {
  // Brought to the same form that tab_origin produces before it is compared; text that isn't an
  // origin is never allowed.
  const auto normal = job::normalize_origin(origin);
  if (!normal) return false;
  const auto sites = settings.get().upload_sites;
  return std::find(sites.begin(), sites.end(), *normal) != sites.end();
}

models::Result<Outcome> run(const UploadStep& step, const browser::action::BrowserAction& action) {
  const uint32_t tab = action.tab.value_or(0);
  if (!step.folder) return failure(kNoFolder);
  // Files come before consent, so the question can name them with their sizes, and the user isn't
  // asked about a file that can't be used.
  auto files = resolve_files(*step.folder, action.files);
  if (!files) return failure(files.error());
  const auto origin = TRY(listed_origin(step, tab));
  if (!origin) return failure(kNotGroupTab);

  switch (step.consents.check(step.task.id, *origin, upload_allowed(step.job_settings, *origin))) {
    case UploadDecision::Ask: {
      // Without this entry UploadConsents::answer would find no open question and the user's reply
      // would grant nothing.
      step.consents.plan(step.task.id, *origin);
      TRY_STATUS(step.record.event("Asking before uploading files."));
      return TRY(upload_question(step.task.turn_id, *origin, *files));
    }
    case UploadDecision::Declined:
      return failure("Uploading to " + host_of(*origin) +
                     " was declined for now. Carry on without the upload, or tell the user which "
                     "file they can add there by hand.");
    case UploadDecision::Allowed:
      break;
  }
  const size_t count = files->size();
  TRY_STATUS(step.record.event("Chrome: uploading " + std::to_string(count) +
                               (count == 1 ? " file" : " files") + " to " +
                               std::string(models::text::first_chars(host_of(*origin), 80)) + "."));

  // Read on a worker of its own, as blocking file work, and waited for here.
  auto read = std::async(std::launch::async, [&files]() {
    std::vector<std::optional<std::string>> contents;
    for (const auto& file : *files) contents.push_back(read_whole(file));
    return contents;
  });
  std::vector<std::optional<std::string>> contents;
  try {
    // Waiting here keeps `files`, which the worker holds by reference, alive for as long as it is
    // used. An exception from the worker, such as running out of memory, is thrown again by get()
    // and becomes an error.
    contents = read.get();
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kUnreadable));
  }
  std::vector<std::pair<const PlannedFile*, std::string>> with_bytes;
  for (size_t i = 0; i < files->size(); ++i) {
    if (!contents[i]) return std::unexpected(models::AppError::unavailable(kUnreadable));
    if (contents[i]->size() != (*files)[i].size)
      return failure((*files)[i].name + " changed while preparing the upload. Try again.");
    // The pointer leads into `files`, which must not grow or shrink from here until the commands
    // are built.
    with_bytes.emplace_back(&(*files)[i], std::move(*contents[i]));
  }

  // The tab may have moved to another site since the user allowed this one.
  const auto still = TRY(listed_origin(step, tab));
  // Both sides are optional, so a tab that has been closed differs as well. Another page of the
  // same origin passes.
  if (still != origin) return failure(kTabMoved);

  const std::string upload_id = TRY(models::try_new_uuid());
  for (const Sorted& command : stage_commands(upload_id, with_bytes)) {
    const Sorted reply =
        TRY(step.bridge.call(command, std::chrono::seconds(20), step.cancellation));
    if (ok_reply(reply)) continue;
    const Sorted* error = models::json::member(reply, "error");
    const std::string text = error && error->is_string() ? error->get<std::string>() : "";
    // An extension that doesn't know the "stage" action answers with this text, so it gets advice
    // of its own instead of the general message.
    if (text.find("Unknown browser action") != std::string::npos) {
      return failure(
          "The Tarvik extension in this browser is too old for uploads. Ask the user to reload it "
          "on the browser's Extensions page, then try again.");
    }
    return failure("Chrome could not take the file: " + text);
  }
  const Sorted upload{{"action", "upload"},
                      {"origin", *origin},
                      {"ref", action.ref},
                      {"tabId", tab},
                      {"uploadId", upload_id}};
  // The reply goes back as it is, even when its "ok" is false. A cancel that came in during the
  // call takes precedence over it.
  Sorted reply = TRY(step.bridge.call(upload, std::chrono::seconds(60), step.cancellation));
  if (step.cancellation.is_cancelled()) return std::unexpected(models::AppError::cancelled());
  return reply;
}

}  // namespace agents::upload
