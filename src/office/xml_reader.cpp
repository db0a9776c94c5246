/*
 * Splits XML into start, end and text tokens one call at a time, without building a tree or
 * checking that tags match. Names lose their namespace prefix, while attributes stay raw until a
 * caller asks attribute for one. Token views point into the input or, for text with entities, into
 * the reader's decoded_ buffer, so text must be used or copied before the following next call.
 */
#include "office/xml_reader.hpp"

#include <cstdint>
#include <cstring>

#include "models/text.hpp"
#include "office/utf8.hpp"

namespace office {

namespace text = models::text;

namespace {

constexpr size_t kMaxEntityReach = 12;  // the ";" at most this many bytes after the "&"

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::optional<uint32_t> number_of(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checked after every digit, so the 64-bit value never gets near wrapping, however long the
    // digits run.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The character an entity name stands for, or none.
std::optional<char32_t> entity(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  std::optional<uint32_t> code;
  if (name.starts_with('x') || name.starts_with('X'))
    code = number_of(name.substr(1), 16);
  else
    code = number_of(name, 10);
  // Rejects numbers that are no Unicode character: those beyond the last code point, and the
  // surrogate range.
  if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(*code);
}

}  // namespace

std::string_view local_name(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns s itself when it has no "&", and otherwise a view of out, so out must live as long as
// the result. Decoded text is not scanned again: "&amp;lt;" gives "&lt;", not "<".
std::string_view decode_xml_text(std::string_view s, std::string& out) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return s;
  out.clear();
  size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(from, amp - from));
    size_t semicolon = s.find(';', amp + 1);
    std::optional<char32_t> c;
    if (semicolon != std::string_view::npos && semicolon - amp <= kMaxEntityReach)
      c = entity(s.substr(amp + 1, semicolon - amp - 1));
    if (c) {
      text::append_utf8(out, *c);
      from = semicolon + 1;
    } else {
      // An unknown or unfinished entity stays as written. Scanning resumes right after the "&", so
      // an entity that follows closely is still found.
      out += '&';
      from = amp + 1;
    }
    amp = s.find('&', from);
  }
  out.append(s.substr(from));
  return out;
}

std::optional<XmlToken> XmlReader::next() {
  while (!ended_ && pos_ < text_.size()) {
    std::string_view rest = text_.substr(pos_);
    if (rest.front() != '<') {
      size_t lt = rest.find('<');
      std::string_view raw = rest.substr(0, lt);
      pos_ += raw.size();
      XmlToken t;
      t.kind = XmlTokenKind::text;
      t.text = decode_xml_text(raw, decoded_);
      return t;
    }
    // Comments and CDATA are tested before the general "<!" case, because they may contain ">" and
    // that case stops at the first one.
    if (rest.starts_with("<!--")) {
      size_t close = rest.find("-->");
      if (close == std::string_view::npos) break;
      pos_ += close + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) break;
      pos_ += close + 3;
      XmlToken t;
      t.kind = XmlTokenKind::text;
      // CDATA is literal, so its entities are not decoded; 9 is the length of the opening marker.
      t.text = rest.substr(9, close - 9);
      return t;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!")) {
      size_t close = rest.find('>');
      if (close == std::string_view::npos) break;
      pos_ += close + 1;
      continue;
    }
    size_t close = rest.find('>');
    if (close == std::string_view::npos) break;
    std::string_view inner = rest.substr(1, close - 1);
    pos_ += close + 1;
    XmlToken t;
    if (inner.starts_with('/')) {
      t.kind = XmlTokenKind::end;
      t.name = local_name(trim_space(inner.substr(1)));
      return t;
    }
    t.kind = XmlTokenKind::start;
    if (inner.ends_with('/')) {
      // No end token follows such an element, so callers that track nesting must look at this
      // flag.
      t.self_closing = true;
      inner.remove_suffix(1);
    }
    size_t name_end = 0;
    while (name_end < inner.size() && !ascii_space(inner[name_end])) ++name_end;
    t.name = local_name(inner.substr(0, name_end));
    t.attributes = inner.substr(name_end);
    return t;
  }
  // Reached at the end of the input or at markup that never closes; from then on each call returns
  // none.
  ended_ = true;
  return std::nullopt;
}

std::optional<std::string> attribute(std::string_view attributes, std::string_view name) {
  std::string_view s = attributes;
  for (;;) {
    s = trim_space_start(s);
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = trim_space(s.substr(0, eq));
    s = trim_space_start(s.substr(eq + 1));
    if (s.empty() || (s.front() != '"' && s.front() != '\'')) return std::nullopt;
    size_t end = s.find(s.front(), 1);
    if (end == std::string_view::npos) return std::nullopt;
    // The first match wins, by full or local name: with sheetId and r:id present, asking for "id"
    // passes over the former and takes the latter.
    if (key == name || local_name(key) == name) {
      std::string out;
      // Copied into a string because the decoded view may point into the local out.
      return std::string(decode_xml_text(s.substr(1, end - 1), out));
    }
    s = s.substr(end + 1);
  }
}

}  // namespace office
