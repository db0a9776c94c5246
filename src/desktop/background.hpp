#pragma once
// Background actions: pressing a control or replacing a field's text through accessibility, on the
// control under a screenshot point, without moving the pointer, posting input or switching apps.
// The runtime's own windows and password fields are refused.

#include <optional>
#include <string>
#include <vector>

#include "cancellation/cancellation.hpp"
#include "desktop/actions.hpp"
#include "desktop/geometry.hpp"
#include "models/app_error.hpp"
#include "platform/accessibility.hpp"

namespace desktop {

namespace platform {

// The element under a screen point and up to five of its ancestors, nearest first; refused when
// nothing is there or the point lies on the runtime or the desktop app that started it.
models::Result<std::vector<::platform::ax::Element>> element_chain(ScreenPoint at);

// The first element of the chain that offers a press (among its first 64 actions).
std::optional<::platform::ax::Element> press_target(
    const std::vector<::platform::ax::Element>& chain);

// The first of the chain's first three elements that is a text field, text area, combo box or
// search field whose value can be set.
std::optional<::platform::ax::Element> text_target(
    const std::vector<::platform::ax::Element>& chain);

// How messages name an element: its role description (else its role, else "control"), then its
// title or description in double quotation marks when it has one.
std::string control_label(const ::platform::ax::Element& element);

}  // namespace platform

// Carries out a background action: the checks before every action, then the press or the text
// change in one guarded step. Answers the sentence for the model.
models::Result<std::string> perform_background_action(const BackgroundAction& action,
                                                      const Geometry& geometry,
                                                      agents::Cancellation& cancellation);

}  // namespace desktop
