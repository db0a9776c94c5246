/*
 * Pulls plain text out of the XML parts inside a zip archive. Both public functions open the
 * archive, read a part as checked UTF-8 and walk its XML tokens, copying text only while inside a
 * "t" element and turning some other tags into line breaks or tabs. An unreadable part is an error
 * for the single-part document, while a presentation skips that slide, heading included, and goes
 * on.
 */
#include "office/document_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/text.hpp"
#include "office/read_failure.hpp"
#include "office/utf8.hpp"
#include "office/xml_reader.hpp"
#include "office/zip.hpp"

namespace office {

namespace {

constexpr std::string_view kSlidePrefix = "ppt/slides/slide";
constexpr std::string_view kSlideSuffix = ".xml";

std::optional<std::string> read_text_part(Zip& zip, std::string_view name) {
  auto part = zip.read(name, kMaxPartBytes);
  if (!part || !valid_utf8(*part)) return std::nullopt;
  return part;
}

// The slide number of an entry named "ppt/slides/slide{N}.xml" (N a 32-bit unsigned decimal,
// one leading plus sign allowed), compared with case.
std::optional<uint32_t> slide_number(std::string_view name) {
  // The prefix has 16 bytes and the suffix 4, so a name needs at least 21. That also keeps the
  // length computed below from wrapping.
  if (name.size() <= kSlidePrefix.size() + kSlideSuffix.size()) return std::nullopt;
  if (!name.starts_with(kSlidePrefix) || !name.ends_with(kSlideSuffix)) return std::nullopt;
  std::string_view digits =
      name.substr(kSlidePrefix.size(), name.size() - kSlidePrefix.size() - kSlideSuffix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Refuses a number above 4294967295 and digits followed by anything else, such as "12a".
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

models::Result<std::string> docx_text(std::string_view bytes) {
  auto zip = Zip::open(bytes);
  if (!zip) return std::unexpected(unreadable("document"));
  auto xml = read_text_part(*zip, "word/document.xml");
  if (!xml) return std::unexpected(unreadable("document"));

  std::string out;
  bool in_run = false;
  XmlReader reader(*xml);
  while (auto t = reader.next()) {
    size_t before = out.size();
    if (t->kind == XmlTokenKind::text) {
      if (in_run) out += t->text;
    } else if (t->kind == XmlTokenKind::start) {
      // A self-closing "t" has no content, so it must not switch copying on for the text after it.
      if (t->name == "t")
        in_run = !t->self_closing;
      else if (t->name == "br" || t->name == "cr")
        out += '\n';
      else if (t->name == "tab")
        out += '\t';
    } else if (t->name == "t") {
      in_run = false;
    } else if (t->name == "p" || t->name == "tr") {
      // Closing tags add their separators in turn: a row with one cell holding the paragraph "A"
      // gives "A", a line feed, a tab and a line feed.
      out += '\n';
    } else if (t->name == "tc") {
      out += '\t';
    }
    if (out.size() != before && out.size() > kMaxDocumentText) break;
  }
  return out;
}

models::Result<std::string> pptx_text(std::string_view bytes) {
  auto zip = Zip::open(bytes);
  if (!zip) return std::unexpected(unreadable("presentation"));
  struct Slide {
    uint32_t number;
    std::string name;
  };
  std::vector<Slide> slides;
  for (const Entry& e : zip->entries())
    if (auto n = slide_number(e.name)) slides.push_back({*n, e.name});
  if (slides.empty()) return std::unexpected(unreadable("presentation"));
  // By number, so slide 10 follows slide 2. The names slide07.xml and slide7.xml give the same
  // number, and comparing names keeps their order independent of the archive's.
  std::sort(slides.begin(), slides.end(), [](const Slide& a, const Slide& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  // Cut only after sorting, so the slides dropped are those with the highest numbers.
  if (slides.size() > kMaxSlides) slides.resize(kMaxSlides);

  std::string out;
  for (const Slide& slide : slides) {
    auto xml = read_text_part(*zip, slide.name);
    if (!xml) continue;
    out += "--- Slide " + std::to_string(slide.number) + " ---\n";
    bool in_run = false;
    XmlReader reader(*xml);
    while (auto t = reader.next()) {
      if (t->kind == XmlTokenKind::text) {
        if (in_run) out += t->text;
      } else if (t->kind == XmlTokenKind::start) {
        if (t->name == "t") in_run = !t->self_closing;
      } else if (t->name == "t") {
        in_run = false;
      } else if (t->name == "p") {
        out += '\n';
      }
    }
    if (out.size() > kMaxDocumentText) break;
  }
  return out;
}

}  // namespace office
