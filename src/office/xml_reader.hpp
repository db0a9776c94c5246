#pragma once
// The little of XML the Office readers need: tag names, a few attributes and the text between
// tags, in document order. It neither checks that a document is well formed nor knows namespaces
// beyond dropping prefixes, and it never fails: malformed input ends the tokens early, and the
// readers above keep what they got.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace office {

enum class XmlTokenKind { start, end, text };

struct XmlToken {
  XmlTokenKind kind = XmlTokenKind::text;
  std::string_view name;        // start and end tags: the local name (after the last colon)
  std::string_view attributes;  // start tags: the raw text after the name, never decoded
  bool self_closing = false;    // start tags closed with a slash
  // Text tokens: the character data, decoded (CDATA sections are not). A view of the input, or of
  // the reader's own buffer when something was decoded; valid until the next call of `next`.
  std::string_view text;

  bool is_start(std::string_view local) const {
    return kind == XmlTokenKind::start && name == local;
  }
  bool is_end(std::string_view local) const { return kind == XmlTokenKind::end && name == local; }
  // A start tag that is not self-closing opens an element with content.
  bool opens(std::string_view local) const { return is_start(local) && !self_closing; }
};

class XmlReader {
 public:
  // `text` is borrowed and must outlive the reader and its tokens.
  explicit XmlReader(std::string_view text) : text_(text) {}
  explicit XmlReader(std::string&& text) = delete;  // a temporary would be gone at once

  // The next token, or none at the end of the input or where the input breaks off; after the
  // first none always none.
  std::optional<XmlToken> next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool ended_ = false;
  std::string decoded_;
};

// The value of the attribute `name` in a start tag's attribute text, decoded; a key whose local
// part is `name` matches too (asking for "id" finds "r:id"). None when it is absent, or when the
// search meets a value that is not quoted before it.
std::optional<std::string> attribute(std::string_view attributes, std::string_view name);

// Character data with the five named entities and decimal and hexadecimal character references
// replaced; anything else that looks like an entity stays as it was written. `out` is used only
// when something was replaced; the result views either `text` or `out`.
std::string_view decode_xml_text(std::string_view text, std::string& out);

// The text after the last colon, or all of it.
std::string_view local_name(std::string_view name);

}  // namespace office
