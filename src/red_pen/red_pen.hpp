/*
 * Defines the JSON records for scanning, checking and fixing, and the functions that work on them.
 * Each record is a struct with a fields overload beside it, chosen through json::Of, that ties
 * JSON keys to members. For a check, a CheckRequest and the spelling hints go into
 * check_body_hinted, and check_result turns the model's answer into issues. For a scan, window
 * lists go in and a ScanResult comes out, with Picked as the form in between. A member added to a
 * struct stays out of the JSON until its fields overload names it.
 */
#pragma once
// The red pen: the records of its three routes, the scan of the screen, the model check of a
// draft with the spell checker's hints, and the tidying of the model's issues.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/route.hpp"
#include "look/rect.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "records/json_readers.hpp"
#include "red_pen/field.hpp"
#include "red_pen/native.hpp"
#include "red_pen/text.hpp"

namespace red_pen {

// These views point at string literals, so they can be kept or passed on without a lifetime
// concern.
inline constexpr std::string_view kScanStopped =
    "Reading the windows stopped unexpectedly. Try again.";
inline constexpr std::string_view kDetailsTooLong = "The window details are too long.";
inline constexpr std::string_view kDraftTooLong = "The draft text is too long to check.";
// The number is part of the wording, so a changed limit needs a changed sentence too.
inline constexpr std::string_view kRulesTooLong = "House rules are limited to 1,200 characters.";
inline constexpr std::string_view kTookTooLong = "The red pen took too long. Try again.";
inline constexpr std::string_view kUnusable = "The red pen returned an unusable answer. Try again.";
inline constexpr std::string_view kBadPlace = "The fix's place on screen is invalid.";
inline constexpr std::string_view kBadApp = "The draft's app is invalid.";
inline constexpr std::string_view kBadFix = "The fix is empty or too long.";
inline constexpr std::string_view kNulInFix = "The fix contains characters a field can't take.";
inline constexpr std::string_view kFixStopped =
    "The fix stopped unexpectedly. Nothing was changed.";

struct Point {
  double x = 0, y = 0;
  static json::Read<Point> from_json(const json::Value& v, const std::string& path = {});
};
constexpr auto fields(json::Of<Point>) {
  using R = Point;
  std::tuple members{json::required("x", &R::x), json::required("y", &R::y)};
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct Point")
      .or_array("Point");
}

// Without a pointer there is no position to look under, which an optional keeps apart from a real
// point at (0, 0).
struct ScanRequest {
  std::optional<Point> pointer;
  std::vector<std::string> never_show;
  static json::Read<ScanRequest> from_json(const json::Value& v, const std::string& path = {});
};
constexpr auto fields(json::Of<ScanRequest>) {
  using R = ScanRequest;
  // The two keys differ when absent: pointer stays empty as an optional, while neverShow falls
  // back to an empty list.
  std::tuple members{json::optional("pointer", &R::pointer),
                     json::defaulted("neverShow", &R::never_show)};
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct ScanRequest")
      .or_array("ScanRequest");
}

// The size travels with the image as unsigned numbers, the same type tidy_issues takes for its
// width and height.
struct Picture {
  std::string image;
  uint32_t width = 0;
  uint32_t height = 0;
  static json::Read<Picture> from_json(const json::Value& v, const std::string& path = {});
  models::Status validate() const;
};
constexpr auto fields(json::Of<Picture>) {
  using R = Picture;
  std::tuple members{json::required("image", &R::image), json::required("width", &R::width),
                     json::required("height", &R::height)};
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct Picture")
      .or_array("Picture");
}

// Holds the same five values that native::mac::apply takes: the point, the app, the quote and its
// replacement.
struct ApplyRequest {
  double x = 0, y = 0;
  std::optional<int32_t> pid;
  std::string quote;
  std::string replacement;
  static json::Read<ApplyRequest> from_json(const json::Value& v, const std::string& path = {});
  models::Status validate() const;
};
constexpr auto fields(json::Of<ApplyRequest>) {
  using R = ApplyRequest;
  // Only pid names its own reader, as_i32, to fit the int32_t that process ids have throughout
  // this code.
  std::tuple members{json::required("x", &R::x), json::required("y", &R::y),
                     json::optional("pid", &R::pid).read_with(json::as_i32),
                     json::required("quote", &R::quote),
                     json::required("replacement", &R::replacement)};
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct ApplyRequest")
      .or_array("ApplyRequest");
}

// ---- the scan ----

struct AppWindow {
  std::string app;
  Box frame;
  int32_t pid = 0;
};
constexpr auto fields(json::Of<AppWindow>) {
  using R = AppWindow;
  std::tuple members{json::required("app", &R::app), json::required("frame", &R::frame),
                     json::required("pid", &R::pid)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// A missing field does not say why: focused_field returns nothing alike for missing trust, secure
// input, a password field or focus in another app. The accessibility flag is therefore carried
// separately.
struct ScanResult {
  std::optional<AppWindow> front;
  std::optional<AppWindow> pointed;
  std::optional<DraftField> field;
  bool is_private = false;
  bool accessibility = false;
};
constexpr auto fields(json::Of<ScanResult>) {
  using R = ScanResult;
  // The key is "private", a reserved word in C++, so the member has to be called is_private.
  std::tuple members{json::optional("front", &R::front), json::optional("pointed", &R::pointed),
                     json::optional("field", &R::field), json::required("private", &R::is_private),
                     json::required("accessibility", &R::accessibility)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Keeps the full window records for use inside the program. It has no fields overload; AppWindow
// is the form that goes into JSON.
struct Picked {
  std::optional<look::veil::WindowInfo> front;
  std::optional<look::veil::WindowInfo> pointed;
  bool is_private = false;
};

// The own ids come as a list because more than one process can count as ours; the native code, for
// one, also leaves out its parent process.
bool usable_window(const look::veil::WindowInfo& w, const std::vector<int32_t>& own);
// The never_show list is a parameter of its own although the request carries one too. The two can
// differ, so pass the one that is meant to count.
Picked pick_windows(const std::vector<look::veil::WindowInfo>& windows,
                    const std::vector<int32_t>& own, const ScanRequest& request,
                    const std::vector<std::string>& never_show);
// Windows, own process ids and trust are handed in, so the caller gathers them first, and all
// three should describe the same moment.
models::Result<ScanResult> scan_with(const std::vector<look::veil::WindowInfo>& windows,
                                     const std::vector<int32_t>& own, const ScanRequest& request,
                                     bool trusted);

// ---- spelling hints ----

struct SpellingHint {
  std::string word;
  std::vector<std::string> guesses;
  // Guesses are compared in order, so the same guesses in another order make two hints unequal.
  bool operator==(const SpellingHint&) const = default;
};

// The words of the text the spell checker does not know, with its guesses. Blocks; never fails.
std::vector<SpellingHint> spelling_hints(std::string_view text);

// ---- the check ----

enum class IssueKind { fact, attachment, recipient, typo, tone, rule };
// These spellings are used both ways: for the kind in the model's answer and for the kind in the
// issues sent back. Renaming one changes both.
constexpr json::EnumTable<IssueKind, 6> spellings(IssueKind) {
  return {{{IssueKind::fact, "fact"},
           {IssueKind::attachment, "attachment"},
           {IssueKind::recipient, "recipient"},
           {IssueKind::typo, "typo"},
           {IssueKind::tone, "tone"},
           {IssueKind::rule, "rule"}}};
}

// The draft and the reference are both pictures, while field holds text, so a draft can be checked
// even when its text could not be read.
struct CheckRequest {
  Picture draft;
  std::optional<Picture> reference;
  std::string app;
  std::string reference_app;
  std::string title;
  // Optional so that a field that was read and found empty differs from no field at all.
  std::optional<std::string> field;
  std::string rules;
  static json::Read<CheckRequest> from_json(const json::Value& v, const std::string& path = {});
  models::Status validate() const;
};
constexpr auto fields(json::Of<CheckRequest>) {
  using R = CheckRequest;
  // Only draft is required. A request with nothing else has no reference and no field, and its
  // app, title and rules are empty strings.
  std::tuple members{
      json::required("draft", &R::draft),  json::optional("reference", &R::reference),
      json::defaulted("app", &R::app),     json::defaulted("referenceApp", &R::reference_app),
      json::defaulted("title", &R::title), json::optional("field", &R::field),
      json::defaulted("rules", &R::rules)};
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct CheckRequest")
      .or_array("CheckRequest");
}

// An issue as the model writes it, with the place as four flat numbers. Nothing here ties them to
// the picture's size; tidy_issues receives that size separately.
struct RawIssue {
  IssueKind kind = IssueKind::typo;
  std::string quote, replacement, reason;
  double x = 0, y = 0, width = 0, height = 0;
};
constexpr auto fields(json::Of<RawIssue>) {
  using R = RawIssue;
  // Every key is required, so an issue without a place or a replacement still has to carry the
  // numbers or an empty string.
  std::tuple members{json::required("kind", &R::kind),
                     json::required("quote", &R::quote),
                     json::required("replacement", &R::replacement),
                     json::required("reason", &R::reason),
                     json::required("x", &R::x),
                     json::required("y", &R::y),
                     json::required("width", &R::width),
                     json::required("height", &R::height)};
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct RawIssue").or_array();
}

// The list sits under a key instead of at the top level, so a draft with nothing to report is
// {"issues": []}, not an empty answer.
struct Answer {
  std::vector<RawIssue> issues;
};
constexpr auto fields(json::Of<Answer>) {
  using R = Answer;
  std::tuple members{json::required("issues", &R::issues)};
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct Answer").or_array();
}

// An issue as the caller gets it. Unlike RawIssue it can go without a place, so readers must
// handle a missing box.
struct Issue {
  IssueKind kind = IssueKind::typo;
  std::string quote, replacement, reason;
  std::optional<Box> box;
  bool in_field = false;
};
constexpr auto fields(json::Of<Issue>) {
  using R = Issue;
  std::tuple members{json::required("kind", &R::kind),
                     json::required("quote", &R::quote),
                     json::required("replacement", &R::replacement),
                     json::required("reason", &R::reason),
                     json::optional("box", &R::box),
                     json::required("inField", &R::in_field)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Takes the hints ready-made. Since spelling_hints blocks, the caller decides where that wait
// happens.
json::Sorted check_body_hinted(std::string_view model, const CheckRequest& request,
                               const std::vector<SpellingHint>& hints);
// The Result keeps a failed check apart from a good one with no issues, which is an empty vector.
models::Result<std::vector<Issue>> check_result(const CheckRequest& request,
                                                const json::Value& answer);
// Returns a plain vector and has no way to report an error, unlike check_result. The field text is
// the same optional as in CheckRequest, so it has to cope with none.
std::vector<Issue> tidy_issues(const std::vector<RawIssue>& raw,
                               const std::optional<std::string>& field, uint32_t width,
                               uint32_t height);

app::Routes routes();

}  // namespace red_pen
