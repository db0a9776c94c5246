#pragma once
// Reading, listing and writing the files of the agent folder for the model: a file's kind by its
// extension, bounded reads that turn office files into text and pictures into images, bounded
// listings that hide dot files, and saves that never leave a half-written file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"
#include "office/workbook.hpp"
#include "work_folder/work_folder.hpp"

namespace work_folder {

inline constexpr size_t kTextReadBytes = 262'144;
inline constexpr uint64_t kOfficeFileBytes = 33'554'432;
inline constexpr uint64_t kImageBytes = 8'388'608;
inline constexpr size_t kMaxListed = 200;
inline constexpr size_t kMaxWriteBytes = 1'048'576;

enum class FileKind {
  Text,
  Csv,
  Spreadsheet,
  Docx,
  Pptx,
  Pdf,
  SystemDocument,
  Image,
  Apple,
  Other
};

// The kind of the path's last component by its extension; its label in replies.
FileKind kind_of(const std::filesystem::path& path);
std::string_view label(FileKind kind);
// The media type of a picture's extension; empty for other names.
std::string_view image_media_type(const std::filesystem::path& path);

// The tool records: the arguments object, or the array of its values in field order.
struct ListRequest {
  std::string path;
  static models::json::Read<ListRequest> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};
struct ReadRequest {
  std::string path;
  static models::json::Read<ReadRequest> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};
struct WriteRequest {
  std::string path;
  std::string content;
  bool overwrite = false;
  static models::json::Read<WriteRequest> from_json(const models::json::Value& v,
                                                    const std::string& path = {});
};
struct SpreadsheetRequest {
  std::string path;
  std::vector<office::Sheet> sheets;
  bool overwrite = false;
  static models::json::Read<SpreadsheetRequest> from_json(const models::json::Value& v,
                                                          const std::string& path = {});
};

constexpr auto fields(models::json::Of<ListRequest>) {
  namespace json = models::json;
  std::tuple members{json::defaulted("path", &ListRequest::path)};
  return json::record<ListRequest>(json::UnknownKeys::refuse, members).or_array("ListRequest");
}
constexpr auto fields(models::json::Of<ReadRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("path", &ReadRequest::path)};
  return json::record<ReadRequest>(json::UnknownKeys::refuse, members).or_array("ReadRequest");
}
constexpr auto fields(models::json::Of<WriteRequest>) {
  namespace json = models::json;
  using R = WriteRequest;
  std::tuple members{json::required("path", &R::path), json::required("content", &R::content),
                     json::defaulted("overwrite", &R::overwrite)};
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("WriteRequest");
}
constexpr auto fields(models::json::Of<SpreadsheetRequest>) {
  namespace json = models::json;
  using R = SpreadsheetRequest;
  std::tuple members{json::required("path", &R::path), json::required("sheets", &R::sheets),
                     json::defaulted("overwrite", &R::overwrite)};
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("SpreadsheetRequest");
}

// The successful result of one folder tool call: the model's output, and for a picture its
// data: URL.
struct FolderReply {
  models::json::Sorted output;
  std::optional<std::string> image;
};

struct FileBytes {
  std::string bytes;  // at most the cap
  uint64_t size = 0;  // what the open file reports
};

// At most `cap` bytes of the regular file at the place, opened relative to its parent without
// following a link: 400 "That file does not exist in the agent folder." (nothing there), 400
// "That path is not a regular file.", 503 "Could not read that file.".
models::Result<FileBytes> read_file(const Place& place, size_t cap);

// {path, kind, content, notice, truncated when cut}: the text cut to 256 KiB on a character
// boundary.
models::json::Sorted text_reply(std::string_view path, std::string_view label,
                                std::string_view text, bool truncated);
// Whether the bytes begin like a picture of that media type.
bool image_matches(std::string_view bytes, std::string_view media_type);

// Reads one file under the base folder for the model, by its kind.
models::Result<FolderReply> read_any(const std::filesystem::path& base, std::string_view path);
// Lists one folder under the base: at most 200 visible entries, sorted by name.
models::Result<models::json::Sorted> list_in(const std::filesystem::path& base,
                                             const ListRequest& request);
// Saves a text file in the helper folder.
models::Result<models::json::Sorted> write(const std::filesystem::path& helper,
                                           const WriteRequest& request);
// Saves an .xlsx workbook in the helper folder.
models::Result<models::json::Sorted> write_spreadsheet(const std::filesystem::path& helper,
                                                       const SpreadsheetRequest& request);
// Saves the bytes at the path under the helper folder through a temporary file renamed over the
// target, making the folders on the way one level at a time; whether a file was replaced.
models::Result<bool> save_file(const std::filesystem::path& helper, std::string_view path,
                               std::string_view bytes, bool overwrite);

// A text's longest start of at most `max` bytes that ends between two characters.
std::string_view cut_text(std::string_view text, size_t max);
// The bytes as text: valid UTF-8, or, when the file was cut, valid up to an incomplete last
// character (dropped); none for anything else or text holding a NUL.
std::optional<std::string_view> decode_text(std::string_view bytes, bool cut);

}  // namespace work_folder
