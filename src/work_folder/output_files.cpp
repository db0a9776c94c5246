/*
 * Lists and previews what a helper has put in its "output" folder. The listing walks down from an
 * open handle on the helper folder, keeps a stack of folders still to read, and returns the files
 * found newest first. The preview takes one path beginning with "output/", describes the file, and
 * adds text or a workbook where its kind allows. Both check the agent folder's root first and
 * reach entries relative to open folders without following links, so a link is neither listed nor
 * previewed.
 */
#include "work_folder/output_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "office/document_text.hpp"
#include "office/system/system_text.hpp"
#include "office/xlsx_reader.hpp"
#include "work_folder/folder_files.hpp"
#include "work_folder/work_folder.hpp"

namespace work_folder {

namespace {

using models::AppError;
using models::json::Sorted;
using store::UniqueFd;

struct Listed {
  std::string path;
  std::string name;
  FileKind kind;
  uint64_t bytes;
  uint64_t modified_at;
};

// Whole milliseconds since the epoch; 0 before it.
uint64_t modified_ms(const struct stat& st) {
  // A negative second count would wrap to a huge number in the unsigned cast below.
  if (st.st_mtim.tv_sec < 0) return 0;
  // For example, 12 s and 345,678,901 ns give 12,345.
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// A folder waiting to be read: the open folder that holds it and its name there.
struct Pending {
  // Shared by sibling folders on the stack; the handle closes when the last of them is done.
  std::shared_ptr<UniqueFd> parent;
  std::string name;  // as stored on disk
  // Made of names passed through lossy, so it serves replies and sorting, not opening.
  std::string relative;
  size_t level = 0;
};

// "a.tar.gz" gives "gz", while ".profile", "name." and "name" give nothing. The result is a view
// into the name, which must outlive it.
std::string_view extension_as_written(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

}  // namespace

// A helper folder that cannot be opened, or one without an "output" entry, gives an empty list,
// not an error. That is settled before the root check, which can fail.
models::Result<std::vector<Sorted>> output_files(const std::filesystem::path& helper) {
  std::vector<Sorted> none;
  auto helper_fd = open_base(helper);
  if (!helper_fd) return none;
  struct stat st {};
  if (::fstatat(helper_fd->get(), "output", &st, AT_SYMLINK_NOFOLLOW) != 0) return none;
  const std::filesystem::path root = TRY(agent_folder_of(helper));
  TRY_STATUS(check_root(root));

  std::vector<Listed> listed;
  std::vector<Pending> stack;
  stack.push_back({std::make_shared<UniqueFd>(std::move(*helper_fd)), "output", "output", 0});
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    struct stat fst {};
    // A queued folder that has vanished by now fails the whole listing, whereas one that cannot be
    // opened is only skipped.
    if (::fstatat(folder.parent->get(), folder.name.c_str(), &fst, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(AppError::unavailable("Could not list the helper's files."));
    // Also covers "output" itself being a file or a link: the list is then empty.
    if (!S_ISDIR(fst.st_mode)) continue;
    // O_NOFOLLOW makes the open fail if a link took the folder's place after the check above.
    const int fd = ::openat(folder.parent->get(), folder.name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
      ::close(fd);
      continue;
    }
    // The folder's handle stays open while folders inside it wait on the stack.
    auto self = std::make_shared<UniqueFd>(::fcntl(::dirfd(stream), F_DUPFD_CLOEXEC, 0));
    while (struct dirent* d = ::readdir(stream)) {
      const std::string_view raw = d->d_name;
      const std::string name = lossy(raw);
      if (name.empty() || name.front() == '.') continue;
      // A shortcut only: where the file system reports no type, the stat below does not follow the
      // link, and it matches neither branch.
      if (d->d_type == DT_LNK) continue;
      struct stat est {};
      if (::fstatat(::dirfd(stream), d->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string relative = folder.relative + "/" + name;
      if (S_ISREG(est.st_mode)) {
        // The cap counts files in the order the walk meets them, before sorting.
        if (listed.size() < kMaxListed)
          listed.push_back({relative, name, kind_of(name), static_cast<uint64_t>(est.st_size),
                            modified_ms(est)});
      } else if (S_ISDIR(est.st_mode) && folder.level < kOutputDepth && self->valid()) {
        // The raw name is queued because openat needs the exact bytes on disk. "output" is level
        // 0, so the deepest folder read is at level kOutputDepth.
        stack.push_back({self, std::string(raw), relative, folder.level + 1});
      }
    }
    ::closedir(stream);
  }
  // Newest first; equal times fall back to the path, which keeps the order the same between calls.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.modified_at != b.modified_at) return a.modified_at > b.modified_at;
    return a.path < b.path;
  });
  std::vector<Sorted> out;
  out.reserve(listed.size());
  for (const auto& l : listed) {
    out.push_back(Sorted{{"path", l.path},
                         {"name", l.name},
                         {"kind", label(l.kind)},
                         {"bytes", l.bytes},
                         {"modifiedAt", l.modified_at}});
  }
  return out;
}

// Describes the file from its stat first, then adds content by kind. The kind comes from the
// extension alone, so the content may still overrule it.
models::Result<Sorted> preview(const std::filesystem::path& helper, std::string_view path) {
  if (!path.starts_with("output/"))
    return std::unexpected(
        AppError::forbidden("Only files in the helper's output folder can be previewed."));
  const std::filesystem::path root = TRY(agent_folder_of(helper));
  TRY_STATUS(check_root(root));
  const Place place = TRY(resolve_place(helper, path));
  const std::filesystem::path joined = place.path();
  FileKind kind = kind_of(joined);
  // The entry as it stands, reached from the helper folder one folder at a time.
  auto parent = open_parent(place);
  if (!parent) {
    // A link on the way is refused as forbidden; other faults of the walk read as the file being
    // gone.
    if (parent.error() == WalkFault::link)
      return std::unexpected(AppError::forbidden(kLinksRefused));
    return std::unexpected(AppError::bad_request("That file is no longer in the helper's folder."));
  }
  struct stat st {};
  const std::string last(place.name());
  if (::fstatat(parent->get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(AppError::bad_request("That file is no longer in the helper's folder."));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(AppError::bad_request("That path is not a regular file."));
  Sorted answer{{"path", path},
                {"name", lossy(last)},
                {"kind", label(kind)},
                {"bytes", static_cast<uint64_t>(st.st_size)},
                {"absolutePath", lossy(joined.string())}};
  switch (kind) {
    case FileKind::Text:
    case FileKind::Csv:
    case FileKind::Other: {
      const FileBytes file = TRY(read_file(place, kPreviewTextBytes));
      // Judged by the size of the file actually opened, since it may have changed after the stat
      // above. When cut, decode_text tolerates a character split at the cap.
      const bool cut = file.size > kPreviewTextBytes;
      if (auto text = decode_text(file.bytes, cut)) {
        answer["text"] = *text;
        answer["truncated"] = cut;
      } else {
        // Bytes that are not text lose their Text or Csv label and get no text field.
        answer["kind"] = "other";
      }
      break;
    }
    case FileKind::Spreadsheet: {
      // One byte over the limit is requested so that a file which grew past its reported size is
      // still caught. Exactly 33,554,432 bytes passes; 33,554,433 is refused.
      const FileBytes file = TRY(read_file(place, kOfficeFileBytes + 1));
      if (file.size > kOfficeFileBytes || file.bytes.size() > kOfficeFileBytes)
        return std::unexpected(AppError::bad_request("That spreadsheet is too large to preview."));
      // A workbook that cannot be read fails the preview, unlike the documents below.
      const office::Workbook workbook = TRY(office::read_xlsx(file.bytes, 500, 40));
      answer["workbook"] = Sorted::parse(models::json::dump(workbook.to_json()));
      break;
    }
    case FileKind::Docx:
    case FileKind::Pptx:
    case FileKind::Pdf:
    case FileKind::SystemDocument: {
      const FileBytes file = TRY(read_file(place, kOfficeFileBytes + 1));
      if (file.size > kOfficeFileBytes || file.bytes.size() > kOfficeFileBytes)
        return std::unexpected(AppError::bad_request("That document is too large to preview."));
      // Kept as a result, not unwrapped with TRY, so that a failed extraction leaves the answer
      // without text instead of ending the call.
      models::Result<std::string> text =
          kind == FileKind::Docx   ? office::docx_text(file.bytes)
          : kind == FileKind::Pptx ? office::pptx_text(file.bytes)
                                   : office::system_text(file.bytes, extension_as_written(last));
      // A document whose text cannot be had is still described.
      if (text) {
        const std::string_view kept = cut_text(*text, kPreviewTextBytes);
        answer["text"] = kept;
        // The cap applies to the extracted text, not the file, so a large document with little
        // text is not marked truncated.
        answer["truncated"] = kept.size() < text->size();
      }
      break;
    }
    case FileKind::Image:
    // No content is read for these; the caller gets the description with its absolute path.
    case FileKind::Apple:
      break;
  }
  return answer;
}

}  // namespace work_folder
