#include "agents/web/url.hpp"

#include <vector>

#include "models/text.hpp"
#include "weburl/weburl.hpp"

namespace agents::web {

namespace {

bool is_slash(char c) {
  return c == '/' || c == '\\';
}

bool outside_printable(unsigned char c) {
  return c < 0x20 || c > 0x7e;
}
bool in_fragment_set(unsigned char c) {
  return outside_printable(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// The query set of the special schemes, which takes the apostrophe too.
bool in_query_set(unsigned char c) {
  return outside_printable(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
         c == '\'';
}
bool in_path_set(unsigned char c) {
  return outside_printable(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
         c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

template <class InSet>
void encode_into(std::string& out, std::string_view text, InSet in_set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (in_set(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

bool is_single_dot(std::string_view s) {
  return s == "." || models::text::to_lower_ascii(s) == "%2e";
}
bool is_double_dot(std::string_view s) {
  const std::string lower = models::text::to_lower_ascii(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The segments of a path that is not empty ("/a/b" gives "a", "b"; "/" gives one empty one).
std::vector<std::string> segments_of(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  path.remove_prefix(1);
  for (;;) {
    const size_t slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// The path of `input` (which holds no "?" or "#") read onto `segments`: each "/" or "\" ends a
// segment, a "." segment is dropped and a ".." one removes the segment before it.
std::string read_path(std::vector<std::string> segments, std::string_view input) {
  std::string buffer;
  for (size_t i = 0;; ++i) {
    const bool at_end = i == input.size();
    if (at_end || is_slash(input[i])) {
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (at_end) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (at_end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (at_end) break;
      continue;
    }
    encode_into(buffer, input.substr(i, 1), in_path_set);
  }
  std::string path;
  for (const auto& s : segments) path += "/" + s;
  return path;
}

// The query and the fragment at the start of `rest` (which starts with "?", "#" or is empty).
void read_query_and_fragment(Url& url, std::string_view rest) {
  url.query.reset();
  url.fragment.reset();
  if (rest.starts_with('?')) {
    const size_t hash = rest.find('#');
    std::string query;
    encode_into(query, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                in_query_set);
    url.query = std::move(query);
    rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  }
  if (rest.starts_with('#')) {
    std::string fragment;
    encode_into(fragment, rest.substr(1), in_fragment_set);
    url.fragment = std::move(fragment);
  }
}

// What follows an authority, or a path of its own: the path from `segments` on, then the query
// and the fragment.
void read_rest(Url& url, std::vector<std::string> segments, std::string_view rest) {
  const size_t end = rest.find_first_of("?#");
  url.path = read_path(std::move(segments), rest.substr(0, end));
  read_query_and_fragment(url,
                          end == std::string_view::npos ? std::string_view() : rest.substr(end));
}

// An http or https address from its authority on (any run of "/" and "\" before it skipped).
std::optional<Url> read_web(const std::string& scheme, std::string_view rest) {
  auto authority = weburl::parse_authority(scheme, rest);
  if (!authority) return std::nullopt;
  Url url;
  url.scheme = scheme;
  url.host = std::move(authority->host);
  url.port = authority->port;
  if (authority->has_userinfo) {
    // Everything before the last "@" of the authority: only "" and ":" carry neither a user name
    // nor a password.
    size_t start = 0;
    while (start < rest.size() && is_slash(rest[start])) ++start;
    const std::string_view whole = rest.substr(start, rest.find_first_of("/\\?#", start) - start);
    const std::string_view userinfo = whole.substr(0, whole.rfind('@'));
    url.has_credentials = !userinfo.empty() && userinfo != ":";
  }
  std::string_view after = authority->after;
  // The one slash that starts the path is not a segment of its own.
  if (!after.empty() && is_slash(after.front())) after.remove_prefix(1);
  read_rest(url, {}, after);
  return url;
}

std::optional<Url> relative(const Url& base, std::string_view reference) {
  if (!reference.empty() && is_slash(reference.front())) {
    if (reference.size() > 1 && is_slash(reference[1])) return read_web(base.scheme, reference);
    Url url = base;
    read_rest(url, {}, reference.substr(1));
    return url;
  }
  Url url = base;
  if (reference.empty()) {
    url.fragment.reset();
    return url;
  }
  if (reference.front() == '?') {
    read_query_and_fragment(url, reference);
    return url;
  }
  if (reference.front() == '#') {
    read_query_and_fragment(url, "");
    url.query = base.query;
    std::string fragment;
    encode_into(fragment, reference.substr(1), in_fragment_set);
    url.fragment = std::move(fragment);
    return url;
  }
  auto segments = segments_of(base.path);
  if (!segments.empty()) segments.pop_back();
  read_rest(url, std::move(segments), reference);
  return url;
}

}  // namespace

uint16_t Url::effective_port() const {
  if (port) return *port;
  return weburl::default_port(scheme).value_or(0);
}

std::string Url::text_without_query() const {
  if (!is_web()) return scheme + ":";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  return out;
}

std::string Url::text() const {
  std::string out = text_without_query();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  const std::string cleaned = weburl::clean_input(text);
  auto split = weburl::split_scheme(cleaned);
  if (!split) return std::nullopt;
  if (split->scheme == "http" || split->scheme == "https") {
    return read_web(split->scheme, split->rest);
  }
  // The other schemes with hosts must have one that parses; the rest are named only.
  if (weburl::is_special(split->scheme) && split->scheme != "file" &&
      !weburl::parse_authority(split->scheme, split->rest)) {
    return std::nullopt;
  }
  Url url;
  url.scheme = split->scheme;
  return url;
}

std::optional<Url> join_url(const Url& base, std::string_view reference) {
  const std::string cleaned = weburl::clean_input(reference);
  if (auto split = weburl::split_scheme(cleaned)) {
    // The base's own scheme followed by no authority reads the rest against the base.
    if (split->scheme == base.scheme) return relative(base, split->rest);
    return parse_url(cleaned);
  }
  return relative(base, cleaned);
}

}  // namespace agents::web
