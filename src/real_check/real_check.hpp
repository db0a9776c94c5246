/*
 * Pairs each JSON record with a constexpr fields function that names its keys for the codec, and
 * declares the steps that lead from one record to the next. A ScanRequest leads to a ScanResult; a
 * JudgeRequest goes through judge_body to the model, whose reply is read as a Verdict and leaves
 * as a Judgement. Each record here refuses unknown keys, so a new field needs its entry in fields
 * before it can be sent. The two requests also have limits in validate, which the routes run
 * before using them.
 */
#pragma once
// The scam check: the scan of the front window (local signs, no model) and the judgement of its
// picture by the model, with the records both routes read and answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/route.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "real_check/page/page.hpp"
#include "real_check/signals/signals.hpp"

namespace real_check {

namespace json = models::json;
using signals::Sign;

// One wording covers both too many names and a bad name, so the reply doesn't tell which rule was
// broken.
inline constexpr std::string_view kBadNeverShow = "The Never Show list is invalid.";
inline constexpr std::string_view kReadStopped =
    "Reading the window stopped unexpectedly. Try again.";
inline constexpr std::string_view kDetailsTooLong = "The window details are too long.";
// The number eight repeats the limit in JudgeRequest::validate; change both together.
inline constexpr std::string_view kBadSigns = "Send up to eight short warning signs.";
inline constexpr std::string_view kUnusable =
    "The picture check returned an unusable answer. Try again.";

// The order runs from mildest to gravest and matters, because merge compares two levels with >.
enum class Level { none, some, many };
// These words are also the ones in the level list of judge_schema, and judge_result looks the
// model's level up by them.
constexpr json::EnumTable<Level, 3> spellings(Level) {
  return {{{Level::none, "none"}, {Level::some, "some"}, {Level::many, "many"}}};
}

// Trimmed; more than n characters keeps the first n, trims their end and adds "…".
std::string clip(std::string_view text, size_t n);
// Any strong sign: many; else none, some (one or two) or many (three or more).
Level local_level(const std::vector<Sign>& signs);

struct ScanRequest {
  std::vector<std::string> never_show;
  static json::Read<ScanRequest> from_json(const json::Value& v, const std::string& path = {});
  models::Status validate() const;
};
constexpr auto fields(json::Of<ScanRequest>) {
  using R = ScanRequest;
  // A request without the key keeps the empty list, so nothing is held back by name.
  std::tuple members{json::defaulted("neverShow", &R::never_show)};
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct ScanRequest")
      .or_array("ScanRequest");
}

// Carries the picture together with the local signs, which are taken from the caller and not
// worked out again. width and height describe the picture in pixels and later bound the marks.
struct JudgeRequest {
  std::string image;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string app;
  std::string title;
  std::optional<std::string> address;
  std::vector<Sign> signs;
  // Read by the judge route for the ledger's veil note; judge_body doesn't send it to the model.
  std::optional<uint32_t> veils;
  static json::Read<JudgeRequest> from_json(const json::Value& v, const std::string& path = {});
  models::Status validate() const;
};
constexpr auto fields(json::Of<JudgeRequest>) {
  using R = JudgeRequest;
  // The picture and its size must be present. The other members may be missing and then keep their
  // empty values.
  std::tuple members{
      json::required("image", &R::image),   json::required("width", &R::width),
      json::required("height", &R::height), json::defaulted("app", &R::app),
      json::defaulted("title", &R::title),  json::optional("address", &R::address),
      json::defaulted("signs", &R::signs),  json::optional("veils", &R::veils),
  };
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct JudgeRequest")
      .or_array("JudgeRequest");
}

// A plain copy of a page::Frame that page::usable accepted; frames it turns down are left empty in
// ScanResult.
struct FrameView {
  double x = 0, y = 0, width = 0, height = 0;
};
constexpr auto fields(json::Of<FrameView>) {
  using R = FrameView;
  std::tuple members{json::required("x", &R::x), json::required("y", &R::y),
                     json::required("width", &R::width), json::required("height", &R::height)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// read tells which half is filled. When it is false, reason holds a word such as "no-window" and
// the signs are empty; when it is true, reason is empty and the rest comes from the reading.
struct ScanResult {
  bool read = false;
  std::optional<std::string> reason;
  std::string app;
  std::string title;
  std::optional<std::string> address;
  std::optional<std::string> host;
  std::optional<FrameView> frame;
  std::optional<FrameView> address_frame;
  std::optional<FrameView> content_frame;
  std::vector<Sign> signs;
  Level level = Level::none;
  bool truncated = false;
};
constexpr auto fields(json::Of<ScanResult>) {
  using R = ScanResult;
  // An empty app or title is left out of the JSON, while read, signs, level and truncated are
  // written even for a refusal.
  std::tuple members{
      json::required("read", &R::read),
      json::optional("reason", &R::reason),
      json::defaulted("app", &R::app).omit_empty(),
      json::defaulted("title", &R::title).omit_empty(),
      json::optional("address", &R::address),
      json::optional("host", &R::host),
      json::optional("frame", &R::frame),
      json::optional("addressFrame", &R::address_frame),
      json::optional("contentFrame", &R::content_frame),
      json::required("signs", &R::signs),
      json::required("level", &R::level),
      json::required("truncated", &R::truncated),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

ScanResult scan_result(const page::Outcome& outcome);

// ---- the judgement ----

enum class MarkKind { avoid, exit };
constexpr json::EnumTable<MarkKind, 2> spellings(MarkKind) {
  return {{{MarkKind::avoid, "avoid"}, {MarkKind::exit, "exit"}}};
}

// Serves both for the model's box as it came and, under the name Mark, for the box after
// bound_marks. The type doesn't tell them apart, so a box that hasn't been through there may lie
// outside the picture.
struct RawMark {
  MarkKind kind = MarkKind::avoid;
  std::string label;
  double x = 0, y = 0, width = 0, height = 0;
};
constexpr auto fields(json::Of<RawMark>) {
  using R = RawMark;
  std::tuple members{json::required("kind", &R::kind),   json::required("label", &R::label),
                     json::required("x", &R::x),         json::required("y", &R::y),
                     json::required("width", &R::width), json::required("height", &R::height)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}
using Mark = RawMark;

struct Verdict {
  // Kept as text, so that judge_result can convert it on its own and go on without it when the
  // word is unknown.
  std::string level;
  std::vector<std::string> signs;
  std::vector<RawMark> marks;
};
constexpr auto fields(json::Of<Verdict>) {
  using R = Verdict;
  std::tuple members{json::required("level", &R::level), json::required("signs", &R::signs),
                     json::required("marks", &R::marks)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// What the judge route answers: signs already merged and limited, and marks already cut to the
// picture.
struct Judgement {
  Level level = Level::none;
  std::vector<Sign> signs;
  std::vector<Mark> marks;
};
constexpr auto fields(json::Of<Judgement>) {
  using R = Judgement;
  std::tuple members{json::required("level", &R::level), json::required("signs", &R::signs),
                     json::required("marks", &R::marks)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

json::Sorted judge_schema();
json::Sorted judge_body(std::string_view model, const JudgeRequest& request);
models::Result<Judgement> judge_result(const JudgeRequest& request, const json::Value& answer);

// The level belongs to exactly these signs, after filtering and cutting, and is none when no sign
// is left.
struct Merged {
  std::vector<Sign> signs;
  Level level = Level::none;
};
Merged merge(const std::vector<Sign>& local, const std::vector<std::string>& model,
             std::optional<Level> model_level);
// width and height must be those of the picture the model saw, since the boxes are in its pixels.
std::vector<Mark> bound_marks(const std::vector<RawMark>& marks, uint32_t width, uint32_t height);
std::optional<std::string> tidy_line(std::string_view text);

// Whether some clause of the text reassures (says or suggests that something is safe).
bool reassures(std::string_view text);

app::Routes routes();

}  // namespace real_check
