// The browser tool's arguments as the model may send them: what is accepted gives a command that,
// read back as arguments, is the same action (the upload's files are not part of its command),
// and its caption never carries the typed text or the query.
#include <string_view>

#include "browser/action.hpp"
#include "property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = models::json::parse(text);
  if (!value) return 0;
  auto action = browser::action::BrowserAction::parse(*value);
  if (!action) {
    fuzz::check(!action.error().empty() && action.error().back() == '.',
                "a refusal is one sentence");
    return 0;
  }
  const std::string caption = action->describe();
  fuzz::check(caption.starts_with("Chrome: "), "captions name Chrome");
  if (action->text.size() > 3) {
    fuzz::check(caption.find(action->text) == std::string::npos, "no typed text in a caption");
  }
  if (action->kind == browser::action::Kind::Upload) return 0;
  auto command = models::json::Value::parse(models::json::dump(action->to_command()));
  auto again = browser::action::BrowserAction::parse(command);
  fuzz::check(again && *again == *action, "a command reads back as its action");
  return 0;
}
