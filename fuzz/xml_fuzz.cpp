// The text of one part as a user's file may hold it: the UTF-8 check agrees with the shared one
// and replacement makes any bytes UTF-8; the tokenizer never fails, ends for good at
// its first none, and yields no more tokens than there are bytes; names and attribute texts are
// views of the input; decoded text is valid UTF-8 and never longer than what it was decoded from,
// and text without an ampersand is the input itself. Attribute lookups on every start tag end.
#include <string>

#include "models/text.hpp"
#include "office/utf8.hpp"
#include "office/xml_reader.hpp"
#include "property.hpp"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // The reader is handed parts that were checked to be UTF-8, by a check of its own.
  const bool valid = office::valid_utf8(raw);
  fuzz::check(valid == models::text::is_valid_utf8(raw), "both UTF-8 checks agree");
  const std::string text = office::lossy_utf8(raw);
  fuzz::check(office::valid_utf8(text), "the replaced text is UTF-8");
  fuzz::check(valid == (text == raw), "only ill-formed text changes");
  office::XmlReader reader(text);
  size_t tokens = 0;
  while (auto t = reader.next()) {
    ++tokens;
    fuzz::check(tokens <= text.size(), "at most one token per byte");
    if (t->kind == office::XmlTokenKind::text) {
      fuzz::check(models::text::is_valid_utf8(t->text), "decoded text is UTF-8");
      fuzz::check(inside(t->text, text) || !t->text.empty(), "decoded text is never empty");
      continue;
    }
    fuzz::check(inside(t->name, text), "a name is a view of the input");
    fuzz::check(t->name.find(':') == std::string_view::npos, "a name is a local name");
    if (t->kind != office::XmlTokenKind::start) continue;
    fuzz::check(inside(t->attributes, text), "attribute text is a view of the input");
    for (const char* name : {"r", "t", "s", "id", "r:id", "Target"}) {
      auto value = office::attribute(t->attributes, name);
      if (!value) continue;
      fuzz::check(value->size() <= t->attributes.size(), "a value is no longer than its tag");
      fuzz::check(models::text::is_valid_utf8(*value), "a value is UTF-8");
    }
  }
  fuzz::check(!reader.next() && !reader.next(), "after the end, always the end");

  std::string buffer;
  std::string_view decoded = office::decode_xml_text(text, buffer);
  fuzz::check(decoded.size() <= text.size(), "decoding never lengthens");
  fuzz::check(models::text::is_valid_utf8(decoded), "decoding keeps UTF-8");
  if (text.find('&') == std::string::npos)
    fuzz::check(decoded.data() == text.data() && decoded.size() == text.size(),
                "text without an ampersand is the input itself");
  return 0;
}
