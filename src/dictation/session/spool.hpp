#pragma once
// The spool on disk: one folder per recording session inside "dictation-spool", named by the
// session id, holding the session's `meta.json` and one file per accepted part ("0000.webm" to
// "0079.webm", or ".wav", ".mp4"). It lets a recording outlive a crash, a dropped session or a
// failed finish.
//
// Nothing here follows a symbolic link inside the spool: a session folder that is a link holds no
// recording, a part file that is a link is no part, and removing either removes the link alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/transcriber/intake.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace dictation::session {

inline constexpr std::string_view kSpoolFolderName = "dictation-spool";
inline constexpr std::string_view kMetaFileName = "meta.json";
// A `meta.json` larger than this is broken.
inline constexpr uint64_t kMetaReadLimit = 4096;
inline constexpr size_t kMaxPartFiles = 80;
inline constexpr uint64_t kMaxPartBytes = 8 * 1024 * 1024;

// The `meta.json` of a spooled session, written once when the session starts.
struct Meta {
  uint64_t created_at = 0;  // ms since the Unix epoch; 0 when the clock stood before it
  std::string mime_type;    // the canonical type
  std::string language;     // as the start request gave it
  TranscriptionContext transcription_context = TranscriptionContext::general;

  bool operator==(const Meta&) const = default;
};

// Written compact in this order; read with the first three required and unknown members ignored
// (a member given twice makes the file unreadable).
constexpr auto fields(models::json::Of<Meta>) {
  namespace json = models::json;
  using R = Meta;
  std::tuple members{
      json::required("createdAt", &R::created_at),
      json::required("mimeType", &R::mime_type),
      json::required("language", &R::language),
      json::defaulted("transcriptionContext", &R::transcription_context),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// One recoverable recording of the spool.
struct Recovery {
  std::string id;           // the session id, the name of its folder
  uint64_t created_at = 0;  // from its `meta.json`
  uint32_t parts = 0;       // the number of its part files, at most 80
  uint64_t bytes = 0;       // the sum of their sizes

  bool operator==(const Recovery&) const = default;
};

constexpr auto fields(models::json::Of<Recovery>) {
  namespace json = models::json;
  using R = Recovery;
  std::tuple members{
      json::required("id", &R::id),
      json::required("createdAt", &R::created_at),
      json::required("parts", &R::parts),
      json::required("bytes", &R::bytes),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Whether the text is a session id as the service makes them: a UUID in its canonical lower-case
// hyphenated form (36 characters), byte for byte. Only such a name ever becomes a path.
bool valid_id(std::string_view text);

// The file name of a part: the index in four digits and "wav" for audio/wav, "mp4" for audio/mp4,
// "webm" for any other type.
std::string part_name(uint32_t index, std::string_view mime_type);

struct PartFile {
  std::filesystem::path path;
  uint64_t size = 0;

  bool operator==(const PartFile&) const = default;
};

// The part files of a session folder in index order, at most 80: regular files (not links) named
// four ASCII digits, a dot and "webm", "wav" or "mp4". A folder that cannot be listed, or that is
// itself a link, has none.
std::vector<PartFile> part_files(const std::filesystem::path& folder);

// The `meta.json` of a session folder, read up to 4,096 bytes; none when the folder is not a
// folder of its own (a link counts as none), or the file is missing, larger, not a regular file
// or not a valid `Meta`.
std::optional<Meta> read_meta(const std::filesystem::path& folder);

// The bytes of one part file for a recovered transcription. It is opened without following a
// link, its size is looked at on the descriptor before it is read, and at most 8 MiB + 1 bytes
// are read: none for a file of more than 8 MiB, which is skipped; `not_found()` (404) when it
// cannot be read, is gone, or is no longer a regular file.
models::Result<std::optional<std::string>> read_part(const std::filesystem::path& path);

// The names in a folder ("." and ".." left out) in the order the system lists them, at most
// `max`; none when it cannot be listed.
std::vector<std::string> entry_names(const std::filesystem::path& folder, size_t max);

// What a session folder is renamed to before it is deleted: this prefix and its id. The listing
// passes over such a name, so a removal cut short by a kill never leaves a recording to offer.
inline constexpr std::string_view kRemovingPrefix = ".removing-";

// Removes the entry `name` of the folder `root` with everything in it, never following a link: a
// link is removed itself, whatever it points to. The entry is first renamed, in one step, to
// `kRemovingPrefix` and its name (replacing what an earlier cut-short removal left there), the
// rename is synced, and only then is it deleted. Errors are ignored.
void remove_entry(const std::filesystem::path& root, std::string_view name);

// At start-up, before any session writes to the spool `root`: finishes the removals that a killed
// process left (`kRemovingPrefix` and a valid id), and removes the temporary files of cut-short
// writes (".tmp" and six letters and digits) from every session folder. Never follows a link;
// errors are ignored.
void tidy_spool(const std::filesystem::path& root);

}  // namespace dictation::session
