/*
 * Extracts text by handing the bytes to an outside macOS program. A call checks the extension,
 * writes the bytes to a new file in a private folder, picks the command for the type, runs it and
 * maps the outcome to an error or to cleaned text. The file must be completely written and closed
 * before the tool starts, and the folder object must live until the tool has finished.
 */
#include "office/system/system_text.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "models/text.hpp"
#include "office/read_failure.hpp"
#include "office/utf8.hpp"
#include "platform/platform.hpp"
#include "store/private_folder.hpp"
#include "store/unique_fd.hpp"
#include "store/write_all.hpp"

namespace office {

namespace {

constexpr const char* kTextutil = "/usr/bin/textutil";
constexpr const char* kOsascript = "/usr/bin/osascript";

constexpr std::string_view kWrongType = "That document type cannot be read as text.";
constexpr std::string_view kCannotPrepare = "Could not prepare the document for reading.";
constexpr std::string_view kCannotStart = "The macOS document reader could not start.";
constexpr std::string_view kTooSlow = "Reading that document took too long.";
constexpr std::string_view kLocked = "That PDF is password-protected, so its text cannot be read.";

// Knows lower-case names only, so the caller lowers the extension first. As the extension goes
// into the file name, this list also keeps path separators out of it.
bool accepted(std::string_view extension) {
  return extension == "pdf" || extension == "rtf" || extension == "doc" || extension == "odt" ||
         extension == "webarchive";
}

bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the open fail if the name already exists, so an existing file is not overwritten.
  store::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  if (store::write_all(fd.get(), bytes) != 0) return false;
  // Some file systems report a failed write only at close, so its result counts too.
  return fd.close() == 0;
}

}  // namespace

// The path arrives as the script's first argument; it is never part of the script's text.
const std::string_view kPdfTextScript = R"(ObjC.import('PDFKit');
function run(argv) {
  const doc = $.PDFDocument.alloc.initWithURL($.NSURL.fileURLWithPath(argv[0]));
  if (!doc || doc.isNil()) return '';
  if (doc.isLocked) return '\u0000locked';
  const pages = Math.min(doc.pageCount, 300);
  let text = '';
  for (let i = 0; i < pages && text.length < 1200000; i++) {
    if (i > 0) text += '\n\f\n';
    const page = doc.pageAtIndex(i);
    const pageText = page.isNil() ? null : page.string;
    if (pageText && !pageText.isNil()) text += pageText.js;
  }
  return text;
})";

models::Result<std::string> system_text(std::string_view bytes, std::string_view extension,
                                        platform::CommandRunner& runner) {
  const std::string kind = models::text::to_lower_ascii(extension);
  if (!accepted(kind)) return std::unexpected(models::AppError::bad_request(kWrongType));

  auto folder = store::PrivateFolder::create("ostrel-document-");
  if (!folder) return std::unexpected(models::AppError::unavailable(kCannotPrepare));
  const std::filesystem::path file = folder->path() / ("document." + kind);
  if (!write_new_file(file, bytes))
    return std::unexpected(models::AppError::unavailable(kCannotPrepare));

  platform::CommandRequest request;
  if (kind == "pdf")
    request.argv = {kOsascript,   "-l", "JavaScript", "-e", std::string(kPdfTextScript),
                    file.string()};
  else
    request.argv = {kTextutil, "-convert", "txt", "-stdout", file.string()};
  request.timeout = kSystemTextTimeLimit;
  request.capture_error_output = false;
  request.output_limit = kMaxSystemTextOutput;
  const platform::CommandResult ran = runner.run(request);

  if (!ran.started) return std::unexpected(models::AppError::unavailable(kCannotStart));
  // Tested before the general failure below, so that an overrun is reported as slowness and not as
  // a damaged document.
  if (ran.timed_out) return std::unexpected(models::AppError::unavailable(kTooSlow));
  if (!ran.succeeded()) return std::unexpected(unreadable("document"));

  // Ill-formed output is replaced first because the trimming below decodes whole characters from
  // the back.
  std::string text = lossy_utf8(ran.output);
  text.resize(trim_space_end(text).size());
  // The PDF script answers a locked file with a NUL followed by "locked"; the first byte alone
  // marks that case.
  if (text.starts_with('\0')) return std::unexpected(models::AppError::bad_request(kLocked));
  return text;
}

models::Result<std::string> system_text(std::string_view bytes, std::string_view extension) {
  // Held in a local so the platform stays alive while its runner is in use.
  std::shared_ptr<platform::Platform> os = platform::current();
  return system_text(bytes, extension, os->commands());
}

}  // namespace office
