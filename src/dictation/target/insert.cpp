// The verified direct write: the text replaces the field's selection through accessibility, and
// the field's value is read back and compared with the value the write must produce.

#include "dictation/target/messages.hpp"
#include "dictation/target/native_adapter.hpp"

namespace dictation::target::platform {

namespace {

using models::AppError;

// Refused with a paste still allowed, or refused for good.
DirectOutcome soft(const models::AppError& e) {
  return DirectOutcome::soft(e);
}
DirectOutcome stop(const models::AppError& e) {
  return DirectOutcome::stop(e);
}

}  // namespace

DirectOutcome NativeAdapter::insert(const Snapshot& snap, std::string_view text) {
  if (!snap.value) return soft(unsupported_field());
  auto os = ::platform::current();
  auto& ax = os->accessibility();
  if (auto ok = permission_check(*os); !ok) return stop(ok.error());
  if (auto ok = still_focused(*os, snap.application, snap.element, snap.pid); !ok)
    return stop(ok.error());
  if (auto ok = direct_write_check(*os, snap.element); !ok) return soft(ok.error());
  auto value = read_text(*os, snap.element, "AXValue");
  if (!value) return soft(value.error());
  auto range = read_range(*os, snap.element, "AXSelectedTextRange");
  if (!range) return soft(range.error());
  if (*value != *snap.value || *range != snap.range)
    return stop(AppError::conflict(kTargetChanged));
  std::optional<std::string> expected = splice(*value, *range, text);
  if (!expected) return soft(unsupported_field());
  if (auto ok = still_focused(*os, snap.application, snap.element, snap.pid); !ok)
    return stop(ok.error());
  if (auto ok = permission_check(*os); !ok) return stop(ok.error());

  if (!ax.set_attribute(snap.element, "AXSelectedText", ::platform::ax::Value(std::string(text))))
    return soft(AppError::unavailable(kSetFailed));
  auto after = read_text(*os, snap.element, "AXValue");
  if (!after) return stop(AppError::unavailable(kUnverified));
  if (*after == *expected) return DirectOutcome::written();
  if (*after == *value) return soft(unsupported_field());  // the write changed nothing
  return stop(AppError::unavailable(kUnverified));
}

}  // namespace dictation::target::platform
