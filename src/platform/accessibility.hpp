#pragma once
// The accessibility service: reading and changing the user-interface elements of other apps.
//
// An element is an opaque handle owned by whoever holds it; copies share it, and two handles are
// equal when they name the same element (the platform's own equality, also across separate
// look-ups). Attribute values are the handful of kinds the service hands out: text, flags, numbers,
// points, sizes, rectangles, text ranges, addresses, elements and lists of values.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/geometry.hpp"

namespace platform::ax {

// Why a call gave no answer. `no_value` (the attribute exists but holds nothing) and
// `attribute_unsupported` (the element has no such attribute) are told apart by callers that walk
// trees; `cannot_complete` is also what a call that ran into the messaging time-out answers.
enum class Error {
  failure,
  illegal_argument,
  invalid_element,
  cannot_complete,
  attribute_unsupported,
  action_unsupported,
  notification_unsupported,
  notification_already_registered,
  notification_not_registered,
  not_implemented,
  api_disabled,
  no_value,
};

std::string_view error_name(Error e);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

using Range = TextRange;

// What an implementation puts behind an element handle.
class ElementImpl {
 public:
  virtual ~ElementImpl() = default;
  virtual bool same_as(const ElementImpl& other) const = 0;
  virtual size_t hash() const = 0;
};

class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<const ElementImpl> impl) : impl_(std::move(impl)) {}

  explicit operator bool() const { return impl_ != nullptr; }
  const ElementImpl* impl() const { return impl_.get(); }

  bool operator==(const Element& other) const;
  size_t hash() const { return impl_ ? impl_->hash() : 0; }

 private:
  std::shared_ptr<const ElementImpl> impl_;
};

struct ElementHash {
  size_t operator()(const Element& e) const { return e.hash(); }
};

// A file or web address value (documents and pages hand these out instead of text).
struct Url {
  std::string text;
  bool operator==(const Url&) const = default;
};

struct Value;
using List = std::vector<Value>;

struct Value {
  using Kind = std::variant<std::string, bool, int64_t, double, Point, Size, Rect, Range, Url,
                            Element, List>;
  Kind kind;

  Value() : kind(std::string()) {}
  Value(std::string s) : kind(std::move(s)) {}
  Value(const char* s) : kind(std::string(s)) {}
  Value(std::string_view s) : kind(std::string(s)) {}
  Value(bool b) : kind(b) {}
  Value(int n) : kind(int64_t{n}) {}
  Value(int64_t n) : kind(n) {}
  Value(double d) : kind(d) {}
  Value(Point p) : kind(p) {}
  Value(Size s) : kind(s) {}
  Value(Rect r) : kind(r) {}
  Value(Range r) : kind(r) {}
  Value(Url u) : kind(std::move(u)) {}
  Value(Element e) : kind(std::move(e)) {}
  Value(List l) : kind(std::move(l)) {}

  // Typed views: nullptr / none when the value is of another kind.
  const std::string* text() const { return std::get_if<std::string>(&kind); }
  // The string as a caller reads it through a buffer of `buffer` bytes: none when it is no string
  // or it and its terminating zero do not fit; else up to its first zero character, with invalid
  // sequences replaced.
  std::optional<std::string> text_through(size_t buffer) const;
  std::optional<bool> boolean() const;
  // Integers and floating-point numbers alike (a flag is not a number).
  std::optional<double> number() const;
  std::optional<int64_t> integer() const;
  const Point* point() const { return std::get_if<Point>(&kind); }
  const Size* size() const { return std::get_if<Size>(&kind); }
  const Rect* rect() const { return std::get_if<Rect>(&kind); }
  const Range* range() const { return std::get_if<Range>(&kind); }
  const Url* url() const { return std::get_if<Url>(&kind); }
  const Element* element() const { return std::get_if<Element>(&kind); }
  const List* list() const { return std::get_if<List>(&kind); }

  bool operator==(const Value& other) const { return kind == other.kind; }
};

// A stable hash of a value, as the platform hashes its objects: equal values hash alike.
size_t hash_value(const Value& v);

// Called with the element a notification is about and the notification's name.
using NotificationCallback =
    std::function<void(const Element& element, const std::string& notification)>;

// Notifications of one app. Callbacks run only on the thread that pumps the observer with
// `run_for`, the way a run-loop source runs on the thread whose run loop holds it.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual Status add_notification(const Element& element, std::string_view notification) = 0;
  virtual Status remove_notification(const Element& element, std::string_view notification) = 0;
  // Delivers pending notifications on this thread for up to `timeout`; with `return_after_source`
  // it returns as soon as one was handled. True when at least one was handled.
  virtual bool run_for(std::chrono::duration<double> timeout, bool return_after_source) = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process is trusted to use accessibility (asked every time, never prompting).
  virtual bool is_process_trusted() = 0;

  virtual std::optional<Element> create_system_wide() = 0;
  virtual std::optional<Element> create_application(int32_t pid) = 0;

  // Bounds every later call made through this element (seconds).
  virtual Status set_messaging_timeout(const Element& element, float seconds) = 0;

  virtual Result<Value> copy_attribute(const Element& element, std::string_view attribute) = 0;
  // Several attributes at once; each slot carries its own answer. The call as a whole fails only
  // when the element itself cannot be asked.
  virtual Result<std::vector<Result<Value>>> copy_attributes(
      const Element& element, const std::vector<std::string>& attributes) = 0;
  virtual Result<bool> is_attribute_settable(const Element& element,
                                             std::string_view attribute) = 0;
  virtual Status set_attribute(const Element& element, std::string_view attribute,
                               const Value& value) = 0;

  virtual Result<std::vector<std::string>> copy_action_names(const Element& element) = 0;
  virtual Status perform_action(const Element& element, std::string_view action) = 0;

  // The deepest element under a global point, looked up through the system-wide element or an
  // application element (then only that app's windows count).
  virtual Result<Element> copy_element_at_position(const Element& element, float x, float y) = 0;

  virtual Result<int32_t> pid(const Element& element) = 0;

  virtual Result<std::unique_ptr<Observer>> create_observer(int32_t pid,
                                                            NotificationCallback callback) = 0;
};

}  // namespace platform::ax
