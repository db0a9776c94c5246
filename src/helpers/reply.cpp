/*
 * Cuts the JSON out of a model's reply and reports a reply that could not be read. The cutting
 * functions return views into the caller's text, so that text must outlive the results.
 * parse_reply runs unfence first and gives its result to first_object, so a brace in prose before
 * a fence is not considered.
 */
#include "helpers/reply.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "records/json_readers.hpp"

namespace helpers {

namespace {

constexpr std::string_view kFence = "```";

// An empty tag passes too, so the line end after a bare fence is dropped like a tagged one.
bool ascii_tag(std::string_view tag) {
  for (char c : tag)
    if (!models::text::is_ascii_alnum(c)) return false;
  return true;
}

}  // namespace

std::string reply_text(const models::json::Value& reply) {
  const auto* output = models::json::member(reply, "output");
  return output ? models::joined_output_texts(*output) : std::string();
}

std::string_view unfence(std::string_view text) {
  const size_t open = text.find(kFence);
  if (open == std::string_view::npos) return text;
  std::string_view rest = text.substr(open + kFence.size());
  if (const size_t line_end = rest.find('\n'); line_end != std::string_view::npos) {
    // For a fence tagged json the first line goes. If JSON starts right after the fence, its brace
    // fails the tag test and the line stays.
    if (ascii_tag(models::text::trim(rest.substr(0, line_end)))) rest.remove_prefix(line_end + 1);
  }
  // A fence that is never closed keeps everything up to the end of the text.
  if (const size_t close = rest.find(kFence); close != std::string_view::npos)
    rest = rest.substr(0, close);
  return models::text::trim(rest);
}

std::optional<std::string_view> first_object(std::string_view text) {
  const size_t start = text.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  // The characters that matter are ASCII, which never occur inside a multi-byte character, so
  // the scan may go byte by byte and still ends on a character boundary.
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '"' && !escaped) in_string = false;
      // A backslash escapes only when it is not itself escaped. After two backslashes the flag is
      // off again, so a quote that follows ends the string.
      escaped = c == '\\' && !escaped;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // The scan starts on an opening brace, so depth is at least 1 here. In {"a":{"b":1}} it goes
      // 1, 2, 1, and the last brace returns the whole object.
      if (depth == 1) return text.substr(start, i - start + 1);
      --depth;
    }
  }
  return std::nullopt;
}

// Attempt 0 prints as "attempt 1 of 2". The length is counted in characters, but the brace
// position is a byte offset.
std::string unreadable_line(size_t attempt, std::string_view text) {
  const size_t brace = text.find('{');
  return "Ostrel runtime: helper setup reply was not usable JSON (attempt " +
         std::to_string(attempt + 1) + " of 2; " + std::to_string(models::text::char_count(text)) +
         " characters; code fence: " +
         (text.find(kFence) != std::string_view::npos ? "yes" : "no") + "; first brace at " +
         (brace == std::string_view::npos ? std::string("none") : std::to_string(brace)) + ").\n";
}

void log_unreadable(size_t attempt, std::string_view text) {
  const std::string line = unreadable_line(attempt, text);
  size_t done = 0;
  // An interrupted write is tried again, and a partial one goes on from the first byte not yet
  // written.
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed standard error loses the line, nothing else
    done += static_cast<size_t>(n);
  }
}

}  // namespace helpers
