#pragma once
// The text rules of parked work: everything a park keeps comes from other apps, from Chrome or
// from a request, and passes through these pure functions before it is stored or shown.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace park {

struct ParkedWindow;

// Control characters become spaces, the words are joined by single spaces, and the result is cut
// to `limit` characters.
std::string line(std::string_view text, size_t limit);

// The trimmed text when it is an http or https address of at most 2,048 bytes with no white
// space or control character in it.
std::optional<std::string> web_url(std::string_view text);

// A local file path from a path or a file address (percent-decoded, trailing slashes dropped), or
// none when it is not one.
std::optional<std::string> file_path(std::string_view text);

// The host of a web address, lower-cased, without user, port and a leading "www."; may be empty.
std::string host_of(std::string_view text);

// The short label of a window: its document's file name, else its page's host, else its title.
std::string window_label(const ParkedWindow& window);

// The last non-empty piece of a path split at "/", or the whole path when there is none.
std::string file_name(std::string_view path);

// The format with each "{}" replaced by the next value, in order.
std::string fill(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace park
