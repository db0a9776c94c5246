/*
 * Holds together what a check needs and defines the JSON shapes of the note requests and of the
 * check's answer. `check` takes a snapshot of the notes, the eyes, a request and the keys, and its
 * answer refers back to the snapshot's notes instead of holding copies. Each type's `fields` lists
 * its JSON members next to the struct, so a member added to one must be added to the other to be
 * read or written. Requests use `refuse_naming` for unknown members, the answer types plain
 * `refuse`.
 */
#pragma once
// The pinned notes as the runtime holds them: the store of the data folder, the screen the notes
// are matched against, and the signature keys drawn once per process.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "margin/eyes.hpp"
#include "margin/match.hpp"
#include "margin/store.hpp"
#include "models/codec.hpp"

namespace margin {

class Margin {
 public:
  Margin(std::shared_ptr<Store> store, std::shared_ptr<Eyes> eyes);
  static std::shared_ptr<Margin> open(const std::filesystem::path& data_dir);

  // The accessors dereference their pointers unchecked, so both must be set at construction. The
  // references they give do not keep the store or the eyes alive.
  Store& store() { return *store_; }
  Eyes& eyes() { return *eyes_; }
  const SignatureKeys& keys() const { return keys_; }

 private:
  std::shared_ptr<Store> store_;
  std::shared_ptr<Eyes> eyes_;
  // These key the hashes in `signature`. Under other keys the same window and generation give a
  // different signature, so two signatures can be compared only when made with the same keys.
  SignatureKeys keys_;
};

struct PinRequest {
  std::string text;
  double x = 0;
  double y = 0;
  bool operator==(const PinRequest&) const = default;
  static models::json::Read<PinRequest> from_json(const models::json::Value& v,
                                                  const std::string& path);
};
// The coordinates are required, so leaving one out is refused rather than read as the zero it
// defaults to in the struct.
constexpr auto fields(models::json::Of<PinRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("text", &PinRequest::text), json::required("x", &PinRequest::x),
                     json::required("y", &PinRequest::y)};
  return json::record<PinRequest>(json::UnknownKeys::refuse_naming, members).or_array("PinRequest");
}

// `when` is plain text at this level; the field list asks only that it is there, not that it has a
// usable form.
struct AddRequest {
  std::string text;
  std::string when;
  bool operator==(const AddRequest&) const = default;
  static models::json::Read<AddRequest> from_json(const models::json::Value& v,
                                                  const std::string& path);
};
constexpr auto fields(models::json::Of<AddRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("text", &AddRequest::text),
                     json::required("when", &AddRequest::when)};
  return json::record<AddRequest>(json::UnknownKeys::refuse_naming, members).or_array("AddRequest");
}

struct RemoveRequest {
  std::string id;
  bool operator==(const RemoveRequest&) const = default;
  static models::json::Read<RemoveRequest> from_json(const models::json::Value& v,
                                                     const std::string& path);
};
constexpr auto fields(models::json::Of<RemoveRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("id", &RemoveRequest::id)};
  return json::record<RemoveRequest>(json::UnknownKeys::refuse_naming, members)
      .or_array("RemoveRequest");
}

// Both members may be left out: an empty object reads as a check with no known signature and
// without force.
struct CheckRequest {
  std::string known;
  bool force = false;
  bool operator==(const CheckRequest&) const = default;
  static models::json::Read<CheckRequest> from_json(const models::json::Value& v,
                                                    const std::string& path);
};
constexpr auto fields(models::json::Of<CheckRequest>) {
  namespace json = models::json;
  std::tuple members{json::defaulted("known", &CheckRequest::known),
                     json::defaulted("force", &CheckRequest::force)};
  return json::record<CheckRequest>(json::UnknownKeys::refuse_naming, members)
      .or_array("CheckRequest");
}

// The shown notes point into the snapshot the check was given, which must outlive the answer
// until it is written: a check of many notes spent most of its time copying their texts.
struct PinShown {
  // Must be set before `id` or `text` is called, as both dereference it unchecked; the null
  // default is only a starting value.
  const Note* note = nullptr;
  Frame frame;
  const std::string& id() const { return note->id; }
  const std::string& text() const { return note->text; }
};
constexpr auto fields(models::json::Of<PinShown>) {
  namespace json = models::json;
  using R = PinShown;
  // The lambdas give the addresses of the note's own strings, so `id` and `text` must go on
  // returning references.
  std::tuple members{json::derived("id", [](const R& p) { return &p.id(); }),
                     json::derived("text", [](const R& p) { return &p.text(); }),
                     json::required("frame", &R::frame)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// A note with a trigger.
struct NoteShown {
  const Note* note = nullptr;
  const std::string& id() const { return note->id; }
  const std::string& text() const { return note->text; }
  Repeat repeat() const { return note->repeat; }
  // The trigger is dereferenced unchecked here and in `value`, so only a note that has one may be
  // put in this type.
  When kind() const { return note->trigger->kind; }
  const std::string& value() const { return note->trigger->value; }
};
constexpr auto fields(models::json::Of<NoteShown>) {
  namespace json = models::json;
  using R = NoteShown;
  // `repeat` and `kind` return by value, so they are wrapped in an optional; there is no lasting
  // object whose address could be given, as there is for the texts.
  auto repeat = [](const R& n) { return std::optional<Repeat>(n.repeat()); };
  auto kind = [](const R& n) { return std::optional<When>(n.kind()); };
  std::tuple members{json::derived("id", [](const R& n) { return &n.id(); }),
                     json::derived("text", [](const R& n) { return &n.text(); }),
                     json::derived("repeat", repeat), json::derived("kind", kind),
                     json::derived("value", [](const R& n) { return &n.value(); })};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Starts out as trusted, not our own window, changed and empty, so a check has to set only what
// differs.
struct CheckResult {
  bool trusted = true;
  bool own = false;
  std::string signature;
  bool unchanged = false;
  // The one member listed as optional: an answer may have no window frame, while the lists are
  // there even when empty.
  std::optional<Frame> window;
  std::vector<PinShown> pins;
  std::vector<NoteShown> notes;
  uint64_t elsewhere = 0;
};
constexpr auto fields(models::json::Of<CheckResult>) {
  namespace json = models::json;
  using R = CheckResult;
  std::tuple members{
      json::required("trusted", &R::trusted),     json::required("own", &R::own),
      json::required("signature", &R::signature), json::required("unchanged", &R::unchanged),
      json::optional("window", &R::window),       json::required("pins", &R::pins),
      json::required("notes", &R::notes),         json::required("elsewhere", &R::elsewhere)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The answer's shown notes point into `snapshot`.
CheckResult check(const Snapshot& snapshot, Eyes& eyes, const CheckRequest& request,
                  const SignatureKeys& keys);

}  // namespace margin
