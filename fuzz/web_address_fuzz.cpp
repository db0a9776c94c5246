// The address checks of the public web reader over any text a model or a server may give. The
// input is a name on the first line and the rest after it:
//   url       a web_read address: what the check accepts is an http or https address with a host
//             and no user name or password, reading again as itself; the refusal before reading
//             agrees with it, and refuses a host that is a non-public address or a local name;
//   location  a redirect: the Location (the rest) joined to the page (the first line after the
//             name): a web address that is joined reads again as itself;
//   ip        an address: it reads again as itself from its connection form, and an IPv4 address
//             is as public as its IPv4-mapped, NAT64 and 6to4 forms;
//   name      a host name: trailing dots and ASCII case change nothing of being private;
//   media     a Content-Type value: its media type is trimmed lower-case without parameters.
#include <string>
#include <string_view>

#include "agents/web/address.hpp"
#include "agents/web/reader.hpp"
#include "agents/web/url.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace web = agents::web;

void check_url(std::string_view text) {
  auto checked = web::check_url(text);
  models::json::Value arguments = models::json::Value::object();
  arguments["url"] = web::valid_utf8(text);
  const std::string& as_given = arguments["url"].get_ref<const std::string&>();
  const auto refusal = web::WebReader::refusal_before_reading(arguments);
  if (!checked) {
    if (as_given.size() <= 2048 && as_given == text) {
      fuzz::check(refusal == checked.error(), "the refusal is the check's sentence");
    }
    return;
  }
  fuzz::check(checked->is_web() && !checked->has_credentials && !checked->host.empty(),
              "an accepted address is http or https with a host and no credentials");
  auto again = web::check_url(checked->text());
  fuzz::check(again && again->text() == checked->text(), "an accepted address reads as itself");
  if (as_given != text || as_given.size() > 2048) return;
  const auto ip = web::parse_ip(checked->host);
  const bool local = ip ? !web::is_public_ip(*ip) : web::private_name(checked->host);
  fuzz::check(refusal.has_value() == local && (!refusal || *refusal == web::kPrivateName),
              "only a local host is refused after the check");
}

void check_location(std::string_view input) {
  const size_t line = input.find('\n');
  if (line == std::string_view::npos) return;
  auto base = web::check_url(input.substr(0, line));
  if (!base) return;
  auto joined = web::join_url(*base, input.substr(line + 1));
  if (!joined || !joined->is_web()) return;
  auto again = web::parse_url(joined->text());
  fuzz::check(again && again->text() == joined->text(), "a joined address reads as itself");
}

void check_ip(std::string_view text) {
  auto ip = web::parse_ip(text);
  if (!ip) return;
  auto again = web::parse_ip(ip->text());
  fuzz::check(again && *again == *ip, "an address reads again from its connection form");
  if (ip->v6) return;
  const bool verdict = web::is_public_ip(*ip);
  const auto& b = ip->bytes;
  web::IpAddress mapped;
  mapped.v6 = true;
  mapped.bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, b[0], b[1], b[2], b[3]};
  web::IpAddress nat64 = mapped;
  nat64.bytes = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0, b[0], b[1], b[2], b[3]};
  web::IpAddress six_to_four = mapped;
  six_to_four.bytes = {0x20, 0x02, b[0], b[1], b[2], b[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  fuzz::check(web::is_public_ip(mapped) == verdict && web::is_public_ip(nat64) == verdict &&
                  web::is_public_ip(six_to_four) == verdict,
              "an IPv4 address inside IPv6 is judged as itself");
}

void check_name(std::string_view name) {
  const bool verdict = web::private_name(name);
  fuzz::check(web::private_name(std::string(name) + "..") == verdict,
              "trailing dots change nothing");
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  fuzz::check(web::private_name(upper) == verdict, "ASCII case changes nothing");
}

void check_media(std::string_view value) {
  const std::string media = web::media_type_of(value);
  fuzz::check(media.find(';') == std::string::npos, "a media type has no parameters");
  fuzz::check(models::text::to_lower_ascii(media) == media, "a media type is lower-case");
  fuzz::check(models::text::trim(media) == media, "a media type is trimmed");
  fuzz::check(web::media_type_of(std::nullopt) == "text/html", "a missing type is HTML");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "url") check_url(input.text);
  if (input.name == "location") check_location(input.text);
  if (input.name == "ip") check_ip(input.text);
  if (input.name == "name") check_name(input.text);
  if (input.name == "media") check_media(input.text);
  return 0;
}
