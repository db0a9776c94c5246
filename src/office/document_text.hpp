#pragma once
// The visible text of Word documents (.docx) and PowerPoint presentations (.pptx), without any
// outside tool: paragraphs become lines, table cells end with a TAB and rows with a line, and each
// slide gets a heading line. The whole text is returned; callers cut it to their own limits.

#include <cstddef>
#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace office {

// Both readers stop adding text once it is longer than this (the document reader after each
// addition, the presentation reader after each slide), so a text can end somewhat beyond it.
inline constexpr size_t kMaxDocumentText = 50'331'648;
inline constexpr size_t kMaxSlides = 500;

// The text of `word/document.xml`; 400 "This document could not be read. It may be damaged,
// encrypted or too large." when the archive does not open or that part cannot be read as UTF-8.
models::Result<std::string> docx_text(std::string_view bytes);

// "--- Slide N ---" and the slide's paragraphs, for the 500 slides with the lowest numbers; 400
// "This presentation could not be read. ..." when the archive does not open or holds no slide.
models::Result<std::string> pptx_text(std::string_view bytes);

}  // namespace office
