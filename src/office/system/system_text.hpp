#pragma once
// The text of PDF, RTF, Word 97, OpenDocument text and web archive files, for which the runtime
// has no reader of its own: the file goes into a private temporary folder and a macOS tool
// extracts its text (textutil for the word-processing formats, osascript running a short
// JavaScript for Automation script with PDFKit for PDFs), bounded in time and output.
//
// The tool is started from an argument vector, never through a shell, and the file's path is its
// last argument: no part of the path is ever read as a command or as script text. The folder
// (mkdtemp, mode 0700) and its file (mode 0600) go when the call ends, whatever the outcome, and
// the tool never outlives the call (the runner kills and reaps a tool that overruns its time).

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "platform/commands.hpp"

namespace office {

inline constexpr size_t kMaxSystemTextOutput = 4'194'304;
inline constexpr std::chrono::seconds kSystemTextTimeLimit{20};

// The PDF script: it reads the path from its first argument.
extern const std::string_view kPdfTextScript;

// The text, without trailing white space, or: 400 "That document type cannot be read as text."
// (an extension other than pdf, rtf, doc, odt and webarchive, in any case); 503 "Could not
// prepare the document for reading."; 503 "The macOS document reader could not start."; 503
// "Reading that document took too long."; 400 "This document could not be read. It may be
// damaged, encrypted or too large." (the tool failed); 400 "That PDF is password-protected, so
// its text cannot be read.".
models::Result<std::string> system_text(std::string_view bytes, std::string_view extension,
                                        platform::CommandRunner& runner);

// The same with the process's platform.
models::Result<std::string> system_text(std::string_view bytes, std::string_view extension);

}  // namespace office
