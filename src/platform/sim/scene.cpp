/*
 * Turns the JSON text of a scene into a Scene value and refuses text that is malformed or breaks a
 * rule. Data goes from the parser to hand-written readers and to declared records, which call each
 * other for nested parts and pass along a field path so that a refusal can name its place. The
 * first failure ends the read. Rules that span several apps, windows or displays are checked last,
 * on the finished scene, and that check can also run on a scene built in code. The one piece of
 * state that outlives a call is the cached screen picture, guarded by its own mutex.
 */
#include "platform/sim/scene.hpp"

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include "models/codec.hpp"
#include "models/json.hpp"
#include "platform/sim/png_image.hpp"
#include "store/file_store.hpp"

namespace platform {

// Where the file kinds' spellings are found from their own namespace.
constexpr models::json::EnumTable<FileKind, 2> spellings(FileKind) {
  // FileKind::missing has no spelling, so a scene can list a file or a folder but cannot list a
  // path as missing.
  return {{{FileKind::file, "file"}, {FileKind::folder, "folder"}}};
}

}  // namespace platform

namespace platform::sim {

namespace json = models::json;
using json::Object;
using json::Read;
using json::Unknown;
using json::Value;

namespace {

// The limit is 67108864 bytes of encoded file. The size of the decoded picture is limited
// separately, by the decoder's check on its sides.
constexpr uint64_t kMaxPictureBytes = 64ull << 20;

// Range checks in the callers rely on this: a NaN compares false with everything, so a test such
// as `d < 0 || d > 1` would let it through.
Read<double> finite(const Value& v, const std::string& path) {
  double d = JTRY(json::as_f64(v, path));
  if (!std::isfinite(d))
    return std::unexpected(json::shape_error(path, "expected a finite number"));
  return d;
}

// Callers index the result without a check of their own, so the length must be exactly `n`.
// Elements are read before they are counted: [1, 2, 3] for a rectangle is refused with "expected 4
// numbers, found 3", but a bad element is reported first.
Read<std::vector<double>> numbers(const Value& v, const std::string& path, size_t n) {
  auto list = JTRY(json::as_list(v, path, finite));
  if (list.size() != n)
    return std::unexpected(json::shape_error(
        path, "expected " + std::to_string(n) + " numbers, found " + std::to_string(list.size())));
  return list;
}

// The order is x, y, width, height. The position may be negative, as on a display left of the main
// one, and a width or height of zero is accepted.
Read<Rect> read_rect(const Value& v, const std::string& path) {
  auto n = JTRY(numbers(v, path, 4));
  if (n[2] < 0 || n[3] < 0)
    return std::unexpected(json::shape_error(path, "width and height must not be negative"));
  return Rect{n[0], n[1], n[2], n[3]};
}

Read<Point> read_point(const Value& v, const std::string& path) {
  auto n = JTRY(numbers(v, path, 2));
  return Point{n[0], n[1]};
}

// Both numbers are unsigned 32-bit. Nothing here compares the range with the length of the
// element's value.
Read<TextRange> read_range(const Value& v, const std::string& path) {
  auto list = JTRY(json::as_list(v, path, json::as_u32));
  if (list.size() != 2)
    return std::unexpected(json::shape_error(path, "expected [location, length]"));
  return TextRange{list[0], list[1]};
}

// The number is read as 64 bits and checked before it is narrowed: 2147483648 is refused, where a
// plain cast would turn it into -2147483648.
Read<int32_t> read_i32(const Value& v, const std::string& path) {
  int64_t n = JTRY(json::as_i64(v, path));
  if (n < INT32_MIN || n > INT32_MAX)
    return std::unexpected(json::shape_error(path, "number out of range"));
  return static_cast<int32_t>(n);
}

// Used for apps, listed processes and the runtime's own pid. Parent pids and the pids of audio
// processes go through `read_i32` instead, so those may be zero or negative.
Read<int32_t> read_pid(const Value& v, const std::string& path) {
  int32_t n = JTRY(read_i32(v, path));
  if (n <= 0) return std::unexpected(json::shape_error(path, "a process id must be above 0"));
  return n;
}

// The JSON type decides the type of the value: 1 becomes an integer and 1.0 a floating-point
// number. A URL needs the {"url": ...} wrapper because a bare string is always kept as a string.
// Lists and null match no branch and are refused.
Read<ax::Value> read_ax_value(const Value& v, const std::string& path) {
  if (v.is_string()) return ax::Value(v.get<std::string>());
  if (v.is_boolean()) return ax::Value(v.get<bool>());
  if (v.is_number_integer()) return ax::Value(JTRY(json::as_i64(v, path)));
  if (v.is_number_float()) return ax::Value(JTRY(finite(v, path)));
  if (v.is_object()) {
    auto o = JTRY(Object::open(v, path, Unknown::refuse));
    std::string url = JTRY(o.str("url"));
    JTRY(o.finish());
    return ax::Value(ax::Url{url});
  }
  return std::unexpected(json::type_error(path, v, "a string, boolean, number or {\"url\": ...}"));
}

Read<std::vector<std::string>> strings(const Value& v, const std::string& path) {
  return json::as_list(v, path, json::as_string);
}

// Reads an element and, by recursion, its subtree. The root has depth 0 and depth 64 is still
// accepted, so a tree can have 65 levels; the limit keeps a deeply nested file from exhausting the
// stack.
Read<Node> read_node(const Value& v, const std::string& path, int depth) {
  if (depth > 64) return std::unexpected(json::shape_error(path, "the tree is nested too deeply"));
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  Node n;
  n.id = JTRY(o.str_or("id", ""));
  n.role = JTRY(o.str_or("role", ""));
  n.subrole = JTRY(o.opt_str("subrole"));
  n.title = JTRY(o.opt_str("title"));
  n.description = JTRY(o.opt_str("description"));
  n.value = JTRY(o.opt("value", read_ax_value));
  n.selection = JTRY(o.opt("selection", read_range));
  n.frame = JTRY(o.opt("frame", read_rect));
  n.settable = JTRY(o.or_default("settable", std::vector<std::string>{}, strings));
  n.actions = JTRY(o.or_default("actions", std::vector<std::string>{}, strings));
  n.focused = JTRY(o.bool_or("focused", false));
  // Read as a string first, so that a wrong word is refused with the list of accepted ones.
  // Leaving the member out means "accept".
  std::string writes = JTRY(o.str_or("writes", "accept"));
  if (writes == "accept")
    n.writes = Writes::accept;
  else if (writes == "ignore")
    n.writes = Writes::ignore;
  else if (writes == "reformat")
    n.writes = Writes::reformat;
  else
    return std::unexpected(
        json::shape_error(o.path_of("writes"), "expected \"accept\", \"ignore\" or \"reformat\""));
  // Attribute names are free, so they are walked as a plain map and not as declared members. An
  // explicit null here counts as no attributes, but a null value inside the map is refused.
  if (const Value* attrs = o.get_non_null("attributes")) {
    std::string apath = o.path_of("attributes");
    if (!attrs->is_object()) return std::unexpected(json::type_error(apath, *attrs, "a map"));
    for (auto it = attrs->begin(); it != attrs->end(); ++it) {
      auto value = JTRY(read_ax_value(it.value(), json::member_path(apath, it.key())));
      n.attributes.emplace_back(it.key(), std::move(value));
    }
  }
  if (const Value* kids = o.get_non_null("children")) {
    std::string kpath = o.path_of("children");
    if (!kids->is_array()) return std::unexpected(json::type_error(kpath, *kids, "a sequence"));
    // Each child gets its index in the path and one more level of depth, so an error far down
    // still names the exact element.
    for (size_t i = 0; i < kids->size(); ++i)
      n.children.push_back(JTRY(read_node((*kids)[i], json::element_path(kpath, i), depth + 1)));
  }
  // This has to stay behind every read of a member, including attributes and children: it is the
  // step that refuses members nobody asked for.
  JTRY(o.finish());
  return n;
}

// Gives `read_node` the two-argument shape that the window's declaration expects, and starts the
// depth count at 0.
Read<Node> read_root(const Value& v, const std::string& path) {
  return read_node(v, path, 0);
}

Read<FocusAuthorization> read_authorization(const Value& v, const std::string& path) {
  std::string s = JTRY(json::as_string(v, path));
  if (s == "allowed") return FocusAuthorization::allowed;
  if (s == "denied") return FocusAuthorization::denied;
  if (s == "restricted") return FocusAuthorization::restricted;
  if (s == "not-determined") return FocusAuthorization::not_determined;
  return std::unexpected(json::shape_error(
      path, "expected \"allowed\", \"denied\", \"restricted\" or \"not-determined\""));
}

// Pasteboard items: {"type": "text"} maps; the text is the type's data.
Read<PasteboardItem> read_item(const Value& v, const std::string& path) {
  // The member names are pasteboard types and can be anything, so no name is refused; each value
  // must be a string. An empty map gives an item without entries.
  if (!v.is_object()) return std::unexpected(json::type_error(path, v, "a map"));
  PasteboardItem item;
  for (auto it = v.begin(); it != v.end(); ++it)
    item.entries.emplace_back(it.key(),
                              JTRY(json::as_string(it.value(), json::member_path(path, it.key()))));
  return item;
}

struct PasteboardPart {
  int64_t change_count = 0;
  std::vector<PasteboardItem> items;
};

Read<PasteboardPart> read_pasteboard(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  PasteboardPart p;
  // Read as unsigned 32-bit and then widened, so a count in a file runs from 0 to 4294967295 and
  // cannot be negative.
  p.change_count = static_cast<int64_t>(JTRY(o.u32_or("changeCount", 0)));
  p.items = JTRY(o.list("items", false, read_item));
  JTRY(o.finish());
  return p;
}

// The last picture read, kept while its file stays the same: a reload that changes only the desktop
// does not decode the picture again.
struct PictureCache {
  // Guards `key` and `image` together: they must change as a pair, or a matching key could hand
  // out the picture of another file.
  std::mutex m;
  std::string key;
  std::shared_ptr<const RgbImage> image;
};

// Identifies one state of a file by path, device, inode, modification time and size, for example
// "/s/a.png|1:42:1700000000.5:900". A rewrite changes the time, and a file renamed into place
// brings its own inode. The empty result means the file could not be examined.
std::string file_key(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return {};
  return p.string() + "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_size);
}

// Takes `base_dir` besides the usual two arguments, which is why the top level calls it directly.
// It answers from the cache when the file's key matches, and otherwise reads, decodes and stores
// the picture.
Read<RgbImage> read_screen(const Value& v, const std::string& path,
                           const std::filesystem::path& base_dir) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  std::string file = JTRY(o.str("png"));
  JTRY(o.finish());
  std::filesystem::path p(file);
  if (p.is_relative()) p = base_dir / p;
  static PictureCache cache;
  // The key is taken before the bytes are read. If the file changes in between, the newer picture
  // is stored under the older key, and the next load misses the cache and reads again; the other
  // order could keep an outdated picture.
  std::string key = file_key(p);
  {
    std::lock_guard lock(cache.m);
    // An empty key must not match, since the cache starts with an empty key and no image. The
    // picture is copied out while the lock is still held.
    if (!key.empty() && key == cache.key) return *cache.image;
  }
  // The lock is not held during reading and decoding, so a slow picture does not block other
  // callers. Two of them may decode the same file at once; the last to finish fills the cache.
  auto bytes = store::read_bounded(p, kMaxPictureBytes);
  std::string where = o.path_of("png");
  // The result has two layers: the outer one fails when reading fails, the inner one is empty when
  // there is no such file. Both must be tested before the bytes are used.
  if (!bytes) return std::unexpected(json::shape_error(where, "the picture cannot be read"));
  if (!*bytes) return std::unexpected(json::shape_error(where, "the picture does not exist"));
  auto image = decode_png(**bytes);
  if (!image) return std::unexpected(json::shape_error(where, "the picture is not a readable PNG"));
  std::lock_guard lock(cache.m);
  cache.key = key;
  // The cache gets its own copy first, because the return below moves the pixels out of `image`.
  cache.image = std::make_shared<const RgbImage>(*image);
  return std::move(*image);
}

// Accepts a raw number as it stands or one of the names below. A number is not compared with the
// known codes, so a scene can give a transport that has no name here.
Read<uint32_t> read_transport(const Value& v, const std::string& path) {
  if (v.is_number()) return JTRY(json::as_u32(v, path));
  std::string s = JTRY(json::as_string(v, path));
  static const std::pair<const char*, const char*> kNames[] = {
      {"usb", "usb "},       {"bluetooth", "blue"},   {"bluetooth-le", "blea"},
      {"aggregate", "grup"}, {"displayport", "dprt"}, {"hdmi", "hdmi"},
      {"airplay", "airp"},   {"built-in", "bltn"},    {"virtual", "virt"}};
  // Each name stands for a four-character code; "usb" is padded with a space to reach four.
  // "unknown" is kept out of the table because it stands for 0, not for a code.
  for (auto [name, code] : kNames)
    if (s == name) return audio::fourcc(code);
  if (s == "unknown") return 0u;
  return std::unexpected(json::shape_error(path, "unknown transport `" + s + "`"));
}

// Both ends are included: 0 and 1 are accepted, 1.01 is not.
Read<double> read_level(const Value& v, const std::string& path) {
  double d = JTRY(finite(v, path));
  if (d < 0 || d > 1)
    return std::unexpected(json::shape_error(path, "expected a level from 0 to 1"));
  return d;
}

// The scene's word "other" becomes the centre button.
Read<events::MouseButton> read_button(const Value& v, const std::string& path) {
  std::string s = JTRY(json::as_string(v, path));
  if (s == "left") return events::MouseButton::left;
  if (s == "right") return events::MouseButton::right;
  if (s == "other") return events::MouseButton::center;
  return std::unexpected(json::shape_error(path, "expected \"left\", \"right\" or \"other\""));
}

Read<int32_t> read_scroll(const Value& v, const std::string& path) {
  return read_i32(v, path);
}

// The type decides which further members are read, and the closing `finish` refuses the rest. A
// "button" on a mouse-move is therefore an error, as is "autorepeat" on a key-up, instead of being
// silently ignored.
Read<UserInput> read_input(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  UserInput in;
  in.after_ms = JTRY(o.u64_or("afterMs", 0));
  std::string type = JTRY(o.str("type"));
  // Shared by the three key types. The code is required and must fit 16 bits; flags and text may
  // be left out. Autorepeat is read only when the key goes down.
  auto key_fields = [&](bool down) -> Read<void> {
    in.key_code = static_cast<int64_t>(JTRY(o.req("keyCode", json::as_u16)));
    in.flags = JTRY(o.u64_or("flags", 0));
    in.text = JTRY(o.str_or("text", ""));
    if (down) in.autorepeat = JTRY(o.bool_or("autorepeat", false));
    return {};
  };
  if (type == "mouse-move" || type == "mouse-drag") {
    in.kind = type == "mouse-move" ? InputKind::mouse_move : InputKind::mouse_drag;
    in.at = JTRY(o.req("to", read_point));
    if (in.kind == InputKind::mouse_drag)
      in.button = JTRY(o.or_default("button", events::MouseButton::left, read_button));
  } else if (type == "mouse-down" || type == "mouse-up" || type == "click") {
    in.kind = type == "click"        ? InputKind::click
              : type == "mouse-down" ? InputKind::mouse_down
                                     : InputKind::mouse_up;
    in.at = JTRY(o.req("at", read_point));
    in.button = JTRY(o.or_default("button", events::MouseButton::left, read_button));
  } else if (type == "key-down" || type == "key") {
    in.kind = type == "key" ? InputKind::key : InputKind::key_down;
    JTRY(key_fields(true));
  } else if (type == "key-up") {
    in.kind = InputKind::key_up;
    JTRY(key_fields(false));
  } else if (type == "flags") {
    in.kind = InputKind::flags;
    // Flags are required here, unlike in the key types, because they are all that this input
    // carries.
    in.flags = JTRY(o.u64("flags"));
  } else if (type == "scroll") {
    in.kind = InputKind::scroll;
    in.dx = JTRY(o.or_default("dx", int32_t{0}, read_scroll));
    in.dy = JTRY(o.or_default("dy", int32_t{0}, read_scroll));
    // A scroll may leave out its place, and then `in.at` keeps its initial value; moves and
    // buttons must give theirs.
    if (o.get("at")) in.at = JTRY(o.req("at", read_point));
  } else if (type == "tap-disabled") {
    in.kind = InputKind::tap_disabled;
  } else {
    return std::unexpected(
        json::shape_error(o.path_of("type"), "unknown input type `" + type + "`"));
  }
  JTRY(o.finish());
  return in;
}

// Makes the same split by JSON type as `read_ax_value`, but without URLs: maps, lists and null are
// refused.
Read<PreferenceValue> read_preference(const Value& v, const std::string& path) {
  if (v.is_string()) return PreferenceValue(v.get<std::string>());
  if (v.is_boolean()) return PreferenceValue(v.get<bool>());
  if (v.is_number_integer()) return PreferenceValue(JTRY(json::as_i64(v, path)));
  if (v.is_number_float()) return PreferenceValue(JTRY(finite(v, path)));
  return std::unexpected(json::type_error(path, v, "a string, boolean or number"));
}

// Readers of the members that carry a rule of their own.

Read<int64_t> read_window_id(const Value& v, const std::string& path) {
  // The id is stored in 64 bits but must fit unsigned 32, so the accepted range is 1 to
  // 4294967295.
  const int64_t id = JTRY(json::as_u32(v, path));
  if (id <= 0) return std::unexpected(json::shape_error(path, "must be above 0"));
  return id;
}

// Zero is refused and 8 is accepted, so a capture cannot be scaled to nothing or without limit.
Read<double> read_scale(const Value& v, const std::string& path) {
  const double scale = JTRY(finite(v, path));
  if (scale <= 0 || scale > 8)
    return std::unexpected(json::shape_error(path, "expected a scale from 0 to 8"));
  return scale;
}

// Declared ahead because the output's declaration names it, while its body needs the channel's
// declaration further down.
Read<std::vector<AudioChannel>> read_channels(const Value& v, const std::string& path);

// Gives a declared record the same shape as the hand-written readers, so that `list` and `req` can
// take either kind.
template <class T>
Read<T> by_declaration(const Value& v, const std::string& path) {
  return json::read<T>(v, path);
}

}  // namespace

// The plain records of a scene. Each refuses a member it does not declare once the declared ones
// have read; the tree of elements, user input, the screen picture and the top level stay
// hand-read: their members depend on one another, on the depth of the tree or on files.

constexpr auto fields(json::Of<Display>) {
  using R = Display;
  // The id is required in a file, although a display built in code starts with id 1. Uniqueness is
  // left to `check_scene`, since one display cannot see the others.
  std::tuple members{
      json::required("id", &R::id),
      json::required("bounds", &R::bounds).read_with(read_rect),
      json::defaulted("main", &R::main),
      json::defaulted("scale", &R::scale).read_with(read_scale),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<Permissions>) {
  using R = Permissions;
  std::tuple members{
      json::defaulted("accessibility", &R::accessibility),
      json::defaulted("screenCapture", &R::screen_capture),
      json::defaulted("focusStatus", &R::focus_status).read_with(read_authorization),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<OcrLine>) {
  using R = OcrLine;
  std::tuple members{
      json::required("text", &R::text),
      json::required("box", &R::box).read_with(read_rect),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<AudioChannel>) {
  using R = AudioChannel;
  // Both are optional so that a channel without a volume stays distinct from one whose volume is
  // 0.
  std::tuple members{
      json::optional("volume", &R::volume).read_with(read_level),
      json::optional("muted", &R::muted),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<AudioOutput>) {
  using R = AudioOutput;
  // The main level and the channels are read independently, so a scene can give either, both or
  // neither. The channels use their own reader for the sake of its limit on their number.
  std::tuple members{
      json::defaulted("transport", &R::transport).read_with(read_transport),
      json::defaulted("headphones", &R::headphones),
      json::optional("level", &R::level).read_with(read_level),
      json::optional("muted", &R::muted),
      json::defaulted("channels", &R::channels).read_with(read_channels),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<AudioProcess>) {
  using R = AudioProcess;
  // The pid is not matched against the scene's apps or processes, here or in `check_scene`.
  std::tuple members{
      json::required("pid", &R::pid).read_with(read_i32),
      json::optional("bundleId", &R::bundle_id),
      json::defaulted("input", &R::input),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<AudioSetup>) {
  using R = AudioSetup;
  std::tuple members{
      json::optional("output", &R::output),
      json::optional("inputRunning", &R::input_running),
      json::defaulted("processes", &R::processes),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<Process>) {
  using R = Process;
  // A parent pid of 0 is accepted, as the first process of a system has, while the pid itself must
  // be above 0.
  std::tuple members{
      json::required("pid", &R::pid).read_with(read_pid),
      json::defaulted("ppid", &R::ppid).read_with(read_i32),
      json::required("name", &R::name),
      json::optional("path", &R::path),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<Command>) {
  using R = Command;
  std::tuple members{
      json::required("program", &R::program),
      json::defaulted("output", &R::output),
      json::defaulted("errorOutput", &R::error_output),
      json::defaulted("status", &R::status).read_with(read_i32),
      json::defaulted("delayMs", &R::delay_ms),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<SceneFile>) {
  using R = SceneFile;
  std::tuple members{
      json::required("path", &R::path),
      json::defaulted("kind", &R::kind),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<Window>) {
  using R = Window;
  // The opacity must be finite but is not held to the range 0 to 1. The element tree goes through
  // `read_root`, since a plain declaration could not count its depth.
  std::tuple members{
      json::required("id", &R::id).read_with(read_window_id),
      json::defaulted("title", &R::title),
      json::required("bounds", &R::bounds).read_with(read_rect),
      json::defaulted("layer", &R::layer).read_with(read_i32),
      json::defaulted("alpha", &R::alpha).read_with(finite),
      json::optional("document", &R::document),
      json::defaulted("onScreen", &R::on_screen),
      json::defaulted("minimized", &R::minimized),
      json::optional("root", &R::root).read_with(read_root),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(json::Of<App>) {
  using R = App;
  // The pid rule applied here is repeated in `check_scene`, because a scene built in code never
  // passes through this declaration.
  std::tuple members{
      json::required("pid", &R::pid).read_with(read_pid),
      json::optional("bundleId", &R::bundle_id),
      json::defaulted("name", &R::name),
      json::optional("path", &R::path),
      json::defaulted("frontmost", &R::frontmost),
      json::defaulted("keyFocus", &R::key_focus),
      json::defaulted("hung", &R::hung),
      json::defaulted("windows", &R::windows),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

namespace {

Read<std::vector<AudioChannel>> read_channels(const Value& v, const std::string& path) {
  auto channels = JTRY(json::read<std::vector<AudioChannel>>(v, path));
  // Counted after the whole list has been read, so a bad channel is reported before an excess: 64
  // channels pass, 65 are refused.
  if (channels.size() > 64) return std::unexpected(json::shape_error(path, "at most 64 channels"));
  return channels;
}

// Reads the top level one member at a time, so with several mistakes in a file the one whose
// member is read first is reported. Its root path is empty, which makes paths start with the
// member's name, as in "apps[0]".
Read<Scene> read(const Value& root, const std::filesystem::path& base_dir) {
  auto o = JTRY(Object::open(root, "", Unknown::refuse));
  Scene s;
  // An absent or null member skips the read, and the scene keeps the defaults of its permissions,
  // with nothing granted.
  if (o.get_non_null("permissions"))
    s.permissions = JTRY(o.req("permissions", by_declaration<Permissions>));
  s.displays = JTRY(o.list("displays", false, by_declaration<Display>));
  s.pointer = JTRY(o.opt("pointer", read_point));
  s.idle_seconds = JTRY(o.or_default("idleSeconds", 0.0, finite));
  if (s.idle_seconds < 0)
    return std::unexpected(json::shape_error(o.path_of("idleSeconds"), "must not be negative"));
  s.apps = JTRY(o.list("apps", false, by_declaration<App>));
  if (o.get_non_null("pasteboard")) {
    // One JSON member fills two fields of the scene, so it is read into a temporary part and then
    // split.
    auto pb = JTRY(o.req("pasteboard", read_pasteboard));
    s.pasteboard_change_count = pb.change_count;
    s.pasteboard = std::move(pb.items);
  }
  if (const Value* screen = o.get_non_null("screen"))
    s.screen = JTRY(read_screen(*screen, o.path_of("screen"), base_dir));
  s.ocr = JTRY(o.list("ocr", false, by_declaration<OcrLine>));
  if (o.get_non_null("audio")) s.audio = JTRY(o.req("audio", by_declaration<AudioSetup>));
  if (const Value* focus = o.get_non_null("focus")) {
    auto f = JTRY(Object::open(*focus, o.path_of("focus"), Unknown::refuse));
    s.focused = JTRY(f.opt("focused", json::as_bool));
    s.focus_answer = JTRY(f.opt("answer", read_authorization));
    s.focus_available = JTRY(f.bool_or("available", true));
    JTRY(f.finish());
  }
  // Three cases must stay apart, so this uses `get` and not `get_non_null`: left out keeps the
  // default false, null means the query is unavailable, and true or false is the answer.
  if (const Value* sharing = o.get("screenSharing"))
    s.screen_sharing =
        sharing->is_null()
            ? std::optional<bool>()
            : std::optional<bool>(JTRY(json::as_bool(*sharing, o.path_of("screenSharing"))));
  if (const Value* secure = o.get_non_null("secureInput")) {
    auto f = JTRY(Object::open(*secure, o.path_of("secureInput"), Unknown::refuse));
    s.secure_input.enabled = JTRY(f.bool_or("enabled", false));
    s.secure_input.pid = JTRY(f.opt("pid", json::as_i64));
    JTRY(f.finish());
  }
  if (const Value* reach = o.get_non_null("reachability")) {
    auto f = JTRY(Object::open(*reach, o.path_of("reachability"), Unknown::refuse));
    s.reachability_flags = JTRY(f.opt("flags", json::as_u32));
    JTRY(f.finish());
  }
  s.processes = JTRY(o.list("processes", false, by_declaration<Process>));
  s.user_input = JTRY(o.list("userInput", false, read_input));
  if (const Value* runtime = o.get_non_null("runtime")) {
    auto f = JTRY(Object::open(*runtime, o.path_of("runtime"), Unknown::refuse));
    // The runtime's pid must be above 0, but its parent's may be any 32-bit number.
    s.runtime_pid = JTRY(f.opt("pid", read_pid));
    s.runtime_ppid = JTRY(f.opt("ppid", read_i32));
    JTRY(f.finish());
  }
  if (const Value* prefs = o.get_non_null("preferences")) {
    std::string ppath = o.path_of("preferences");
    if (!prefs->is_object()) return std::unexpected(json::type_error(ppath, *prefs, "a map"));
    for (auto app = prefs->begin(); app != prefs->end(); ++app) {
      std::string apath = json::member_path(ppath, app.key());
      if (!app.value().is_object())
        return std::unexpected(json::type_error(apath, app.value(), "a map"));
      // The entry is made before its keys are read, so an application with an empty map still
      // appears in the preferences, with no values.
      auto& values = s.preferences[app.key()];
      for (auto key = app.value().begin(); key != app.value().end(); ++key)
        values[key.key()] = JTRY(read_preference(key.value(), json::member_path(apath, key.key())));
    }
  }
  if (const Value* spelling = o.get_non_null("spelling")) {
    std::string spath = o.path_of("spelling");
    if (!spelling->is_object()) return std::unexpected(json::type_error(spath, *spelling, "a map"));
    // The keys are the misspelled words. An empty list is accepted and gives a word without
    // guesses.
    for (auto it = spelling->begin(); it != spelling->end(); ++it)
      s.spelling[it.key()] = JTRY(strings(it.value(), json::member_path(spath, it.key())));
  }
  s.spelling_delay_ms = JTRY(o.u64_or("spellingDelayMs", 0));
  s.commands = JTRY(o.list("commands", false, by_declaration<Command>));
  s.files = JTRY(o.list("files", false, by_declaration<SceneFile>));
  // Comes last for the same reason as in `read_node`: a member read after this point would already
  // have been refused as unknown.
  JTRY(o.finish());
  return s;
}

// Visits a node before its children and adds to what earlier trees left in the arguments. Nodes
// without an id are skipped, so any number of them may be unnamed. Only the first repeated id is
// kept, for the message; the walk goes on so that the focus count is complete.
void collect_ids(const Node& n, std::set<std::string>& ids, std::string& duplicate, int& focused) {
  if (n.focused) ++focused;
  if (!n.id.empty() && !ids.insert(n.id).second && duplicate.empty()) duplicate = n.id;
  for (const Node& c : n.children) collect_ids(c, ids, duplicate, focused);
}

}  // namespace

// Parsing, reading and checking run in this order, each on the result of the one before. A failure
// in the first two is turned into a bad request with its text, the same kind of error that
// `check_scene` gives.
models::Result<Scene> read_scene(std::string_view json_text,
                                 const std::filesystem::path& base_dir) {
  auto value = json::parse(json_text);
  if (!value) return std::unexpected(models::AppError::bad_request(value.error().text()));
  auto scene = read(*value, base_dir);
  if (!scene) return std::unexpected(models::AppError::bad_request(scene.error().text()));
  TRY_STATUS(check_scene(*scene));
  return std::move(*scene);
}

// Checks what a single record cannot know about the others. An empty scene passes: each count of
// frontmost apps, key focus or main displays may be 0 or 1.
models::Status check_scene(const Scene& scene) {
  auto refuse = [](std::string text) {
    return std::unexpected(models::AppError::bad_request(text));
  };
  // These sets live outside the loop because pids, window ids and element ids must be unique
  // across the whole scene, not just within an app.
  std::set<int32_t> pids;
  std::set<int64_t> windows;
  std::set<std::string> ids;
  std::string duplicate;
  int frontmost = 0;
  int key_focus = 0;
  for (size_t i = 0; i < scene.apps.size(); ++i) {
    const App& app = scene.apps[i];
    std::string path = "apps[" + std::to_string(i) + "]";
    if (app.pid <= 0) return refuse(path + ".pid: a process id must be above 0");
    if (!pids.insert(app.pid).second) return refuse(path + ".pid: process id used twice");
    if (app.frontmost) ++frontmost;
    if (app.key_focus) ++key_focus;
    // Starts again for each app, since each may have a focused element of its own; two windows of
    // the same app share the one allowed.
    int focused = 0;
    for (const Window& w : app.windows) {
      if (!windows.insert(w.id).second)
        return refuse(path + ".windows: window id " + std::to_string(w.id) + " used twice");
      if (w.root) collect_ids(*w.root, ids, duplicate, focused);
    }
    // Tested once the app's windows are all walked. With id "ok" in apps[0] and again in apps[1],
    // the refusal names apps[1], where the repeat was found.
    if (!duplicate.empty())
      return refuse(path + ".windows: element id `" + duplicate + "` used twice");
    if (focused > 1) return refuse(path + ".windows: more than one focused element");
  }
  if (frontmost > 1) return refuse("apps: more than one frontmost app");
  // Counted apart from `frontmost`, so one app may be in front while another holds the keyboard.
  if (key_focus > 1) return refuse("apps: more than one app with the key focus");
  std::set<uint32_t> displays;
  int main = 0;
  for (const Display& d : scene.displays) {
    if (!displays.insert(d.id).second) return refuse("displays: display id used twice");
    if (d.main) ++main;
  }
  if (main > 1) return refuse("displays: more than one main display");
  return {};
}

}  // namespace platform::sim
