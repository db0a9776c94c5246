/*
 * Reaches text fields of other macOS apps through accessibility, to read the focused one or to
 * place a fix. Both entry points check process trust and secure input before they look for an
 * element, and editable then filters by owner, role and settable attributes. For a fix, the
 * elements that pass are wrapped in Field and handed to apply_in, the one under the point first.
 * Failed attribute reads become empty values, not errors.
 */
#include "red_pen/native.hpp"

#include <chrono>
#include <cmath>
#include <memory>

#include "models/clock.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace red_pen::native::mac {

namespace ax = ::platform::ax;
namespace text = models::text;

namespace {

// In seconds. Bounds the wait on an app that does not answer, since these calls block.
constexpr float kTimeout = 0.5f;
constexpr auto kSettle = std::chrono::milliseconds(60);
// Counts the element hit as well, so at most five of its ancestors are tested.
constexpr size_t kPointTests = 6;

std::optional<std::string> read_string(ax::Accessibility& a, const ax::Element& e,
                                       std::string_view name) {
  auto v = a.copy_attribute(e, name);
  if (!v || !v->text() || !text::is_valid_utf8(*v->text())) return std::nullopt;
  // The limit counts UTF-16 units, not bytes: 40,000 two-byte characters are 80,000 bytes but
  // pass. Longer text is refused whole, not cut.
  if (text::to_utf16(*v->text()).size() > kMaxUnits) return std::nullopt;
  return *v->text();
}

// A failed query counts as not settable.
bool settable(ax::Accessibility& a, const ax::Element& e, std::string_view name) {
  auto s = a.is_attribute_settable(e, name);
  return s && *s;
}

std::optional<std::pair<uint64_t, uint64_t>> read_selection(ax::Accessibility& a,
                                                            const ax::Element& e) {
  auto v = a.copy_attribute(e, "AXSelectedTextRange");
  // Negative numbers must go before the conversion to unsigned, where -1 would become a huge
  // offset.
  if (!v || !v->range() || v->range()->location < 0 || v->range()->length < 0) return std::nullopt;
  return std::pair<uint64_t, uint64_t>(v->range()->location, v->range()->length);
}

std::optional<Box> frame_of(ax::Accessibility& a, const ax::Element& e) {
  auto pos = a.copy_attribute(e, "AXPosition");
  auto size = a.copy_attribute(e, "AXSize");
  if (!pos || !size || !pos->point() || !size->size()) return std::nullopt;
  Box b{pos->point()->x, pos->point()->y, size->size()->width, size->size()->height};
  // NaN passes a "<= 0" test, hence the finite checks. Negative x or y stays valid, as a screen
  // can lie left of or above the main one.
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) ||
      !std::isfinite(b.height) || b.width <= 0 || b.height <= 0)
    return std::nullopt;
  return b;
}

bool editable(::platform::Platform& os, const ax::Element& e) {
  ax::Accessibility& a = os.accessibility();
  if (!e) return false;
  auto pid = a.pid(e);
  // Keeps our own process and its parent out, so neither can be read as a draft or receive a fix.
  if (!pid || *pid < 1 || *pid == os.apps().self_pid() || *pid == os.apps().self_parent_pid())
    return false;
  auto role = read_string(a, e, "AXRole");
  if (!role || (*role != "AXTextField" && *role != "AXSearchField" && *role != "AXTextArea" &&
                *role != "AXComboBox"))
    return false;
  // One of the two is enough here; can_select and can_set_value later tell which way of writing is
  // open.
  return settable(a, e, "AXValue") || settable(a, e, "AXSelectedText");
}

// Walks from the system-wide element to the focused app and then to its focused element, setting
// the timeout on each before it is queried.
std::optional<ax::Element> focused_editable(::platform::Platform& os) {
  ax::Accessibility& a = os.accessibility();
  auto system = a.create_system_wide();
  if (!system) return std::nullopt;
  (void)a.set_messaging_timeout(*system, kTimeout);
  auto app = a.copy_attribute(*system, "AXFocusedApplication");
  if (!app || !app->element() || !*app->element()) return std::nullopt;
  const ax::Element app_element = *app->element();
  (void)a.set_messaging_timeout(app_element, kTimeout);
  auto focused = a.copy_attribute(app_element, "AXFocusedUIElement");
  if (!focused || !focused->element()) return std::nullopt;
  const ax::Element e = *focused->element();
  (void)a.set_messaging_timeout(e, kTimeout);
  if (!editable(os, e)) return std::nullopt;
  return e;
}

class Field final : public EditableField {
 public:
  Field(std::shared_ptr<::platform::Platform> os, ax::Element e)
      : os_(std::move(os)), a_(os_->accessibility()), e_(std::move(e)) {}

  std::optional<int32_t> pid() const override {
    auto p = a_.pid(e_);
    if (!p || *p <= 0) return std::nullopt;
    return *p;
  }
  bool secure() const override {
    // A missing subrole compares unequal to the name, so the answer then rests on the system-wide
    // secure input state.
    if (read_string(a_, e_, "AXSubrole") == "AXSecureTextField") return true;
    return os_->apps().secure_input_enabled();
  }
  std::optional<std::string> value() const override { return read_string(a_, e_, "AXValue"); }
  bool can_select() const override {
    // Needs both: the range to mark the quote and the selected text to overwrite it.
    return settable(a_, e_, "AXSelectedTextRange") && settable(a_, e_, "AXSelectedText");
  }
  bool can_set_value() const override { return settable(a_, e_, "AXValue"); }
  bool select(uint64_t location, uint64_t length) const override {
    const ax::Range range{static_cast<int64_t>(location), static_cast<int64_t>(length)};
    if (!a_.set_attribute(e_, "AXSelectedTextRange", ax::Value(range))) return false;
    // An app may accept the call and still move the selection. Asking for (3, 4) and reading back
    // (3, 2) counts as failure, so the wrong text is not overwritten.
    return read_selection(a_, e_) == std::pair<uint64_t, uint64_t>(location, length);
  }
  // True means that the app accepted the call, not that its text changed; only reading the value
  // again shows that.
  bool set_selected_text(std::string_view t) const override {
    return a_.set_attribute(e_, "AXSelectedText", ax::Value(t)).has_value();
  }
  bool set_value(std::string_view t) const override {
    return a_.set_attribute(e_, "AXValue", ax::Value(t)).has_value();
  }
  std::optional<std::pair<uint64_t, uint64_t>> selection() const override {
    return read_selection(a_, e_);
  }
  void settle() const override { (void)models::sleep_for(kSettle, {}); }

 private:
  // Must stay declared before a_, which is initialised from it, and keeps the platform alive for
  // that reference.
  std::shared_ptr<::platform::Platform> os_;
  ax::Accessibility& a_;
  ax::Element e_;
};

}  // namespace

std::optional<DraftField> focused_field(int32_t pid) {
  const auto os = ::platform::current();
  ax::Accessibility& a = os->accessibility();
  if (!a.is_process_trusted() || os->apps().secure_input_enabled()) return std::nullopt;
  auto e = focused_editable(*os);
  if (!e) return std::nullopt;
  auto owner = a.pid(*e);
  if (!owner || *owner < 1 || *owner != pid) return std::nullopt;
  if (read_string(a, *e, "AXSubrole") == "AXSecureTextField") return std::nullopt;
  // Asked again because focus can move to a password field during the calls above; it has to come
  // before the value is read.
  if (os->apps().secure_input_enabled()) return std::nullopt;
  auto value = read_string(a, *e, "AXValue");
  if (!value) return std::nullopt;
  // An oversized value has already ended the call, so the text here is whole and truncated is
  // false. A role that can't be read becomes empty.
  return DraftField{std::move(*value), read_string(a, *e, "AXRole").value_or(""), frame_of(a, *e),
                    false};
}

Outcome apply(std::optional<int32_t> pid, std::string_view quote, std::string_view replacement,
              double x, double y) {
  const auto os = ::platform::current();
  ax::Accessibility& a = os->accessibility();
  if (!a.is_process_trusted()) return Outcome::failed(Reason::accessibility);
  if (os->apps().secure_input_enabled()) return Outcome::failed(Reason::secure);
  std::optional<ax::Element> at_point;
  if (auto system = a.create_system_wide()) {
    (void)a.set_messaging_timeout(*system, kTimeout);
    auto hit = a.copy_element_at_position(*system, static_cast<float>(x), static_cast<float>(y));
    if (hit && *hit) {
      ax::Element current = *hit;
      // The hit may be a part inside the field, so this climbs through the parents until one is
      // editable, has no parent, or the tests run out.
      for (size_t k = 0; k < kPointTests; ++k) {
        (void)a.set_messaging_timeout(current, kTimeout);
        auto parent = a.copy_attribute(current, "AXParent");
        if (editable(*os, current)) {
          at_point = current;
          break;
        }
        if (!parent || !parent->element() || !*parent->element()) break;
        current = *parent->element();
      }
    }
  }
  std::optional<ax::Element> focused = focused_editable(*os);
  // When both searches end at the same element, it is offered only once.
  if (at_point && focused && *at_point == *focused) focused.reset();
  // Owns the fields while the raw pointers below are in use, so it must outlive the call to
  // apply_in.
  std::vector<std::unique_ptr<Field>> owned;
  if (at_point) owned.push_back(std::make_unique<Field>(os, *at_point));
  if (focused) owned.push_back(std::make_unique<Field>(os, *focused));
  std::vector<const EditableField*> fields;
  for (const auto& f : owned) fields.push_back(f.get());
  // The list may be empty here; apply_in also settles that case.
  return apply_in(fields, pid, quote, replacement);
}

}  // namespace red_pen::native::mac
