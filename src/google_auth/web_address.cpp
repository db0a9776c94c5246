#include "google_auth/web_address.hpp"

#include "weburl/weburl.hpp"

namespace google_auth {

namespace {

// What a browser percent-encodes in a path or a query: controls, the space, the characters that
// would end or confuse an address, and every byte beyond ASCII.
bool needs_escape(unsigned char byte) {
  return byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '<' || byte == '>' || byte == '`' ||
         byte == '{' || byte == '}';
}

std::string escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!needs_escape(byte)) {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
  const std::string input = weburl::clean_input(text);
  auto split = weburl::split_scheme(input);
  if (!split || (split->scheme != "http" && split->scheme != "https")) return std::nullopt;
  auto authority = weburl::parse_authority(split->scheme, split->rest);
  if (!authority || authority->host.empty()) return std::nullopt;
  WebAddress address;
  address.scheme = split->scheme;
  address.has_userinfo = authority->has_userinfo;
  address.host = authority->host;
  address.port = authority->port;
  std::string_view rest = authority->after;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    address.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  size_t query = rest.find('?');
  std::string path(rest.substr(0, query));
  // Browsers read a backslash in the path of a web address as a slash.
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  address.path_and_query = escaped(path);
  if (query != std::string_view::npos) address.path_and_query += escaped(rest.substr(query));
  return address;
}

std::string WebAddress::text() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out + path_and_query;
}

}  // namespace google_auth
