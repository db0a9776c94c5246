/*
 * Turns a web address into a JSON object of the page's title, text and links, or into a failure
 * text. read_page drives it in a loop: check the address, approve the IP addresses behind it, send
 * one request pinned to the first of them, then return the result or take a redirect round the
 * loop again. PageAnswer receives each response and ends it early where the body is not wanted,
 * leaving its findings in fields that read_page examines once the request is over. One deadline
 * and one stop token cover the lookups and requests of the whole read.
 */
#include "agents/web/reader.hpp"

#include <algorithm>

#include "agents/web/html.hpp"
#include "models/text.hpp"
#include "net/http_client.hpp"
#include "net/name_lookup.hpp"
#include "receipt/metering.hpp"

namespace agents::web {

namespace {

namespace text = models::text;
using models::json::Value;

constexpr std::chrono::seconds kLookupLimit{5};
constexpr std::chrono::milliseconds kConnectLimit{5'000};
// The first request plus five redirects.
constexpr int kMostRequests = 6;
constexpr size_t kUrlArgumentBytes = 2'048;
constexpr std::string_view kGiveOneAddress = "Give one http or https address.";

std::unexpected<std::string> failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Printable ASCII and tabs only.
bool is_plain_header_value(std::string_view value) {
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there. An empty
  // value passes.
  return std::all_of(value.begin(), value.end(), [](char c) {
    return c == '\t' ||
           (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7e);
  });
}

bool is_html(std::string_view media) {
  return media == "text/html" || media == "application/xhtml+xml";
}

// The host without the brackets of an IPv6 address, as an address when it is one.
std::optional<IpAddress> literal_address(const Url& url) {
  return parse_ip(url.host);
}

// The checks of an address once it has been read.
std::expected<Url, std::string> check_parsed(Url url) {
  // The scheme must be tested first: parse_url returns other schemes with the host left empty, so
  // "mailto:x" would otherwise be refused for having no host.
  if (!url.is_web()) return failure(kOnlyWebSchemes);
  if (url.has_credentials) return failure(kNoCredentials);
  if (url.host.empty()) return failure(kNoHost);
  return url;
}

// Reads one answer: meters its head, keeps a redirect's Location, refuses a media type the
// reader does not show, and keeps the body up to the cap.
struct PageAnswer final : net::AnswerReader {
  // Both references are borrowed, so the reader and the request's URL string must outlive this
  // object.
  const WebReader& reader;
  const std::string& url;
  uint16_t status = 0;
  std::optional<std::string> location;
  // Set when Location is missing or holds characters outside the plain set; read_page gives both
  // the same failure text.
  bool location_unusable = false;
  std::string media;
  bool refused_media = false;
  std::string body;
  bool truncated = false;

  PageAnswer(const WebReader& r, const std::string& u) : reader(r), url(u) {}

  // Returning false ends the response before its body. The fields set up to then tell read_page
  // why.
  bool head(const net::AnswerHead& head) override {
    status = head.status;
    // Metered before any decision below, so redirects, error statuses and refused media types are
    // recorded too, with the success flag true for 2xx alone.
    if (auto* ledger = reader.ledger()) {
      receipt::outbound_call(receipt::Trigger::job, receipt::CallKind::web_read, url, 0,
                             status >= 200 && status <= 299, *ledger);
    }
    if (status >= 300 && status <= 399) {
      auto value = head.header("Location");
      if (value && is_plain_header_value(*value)) {
        location = std::string(*value);
      } else {
        location_unusable = true;
      }
      return false;
    }
    if (status < 200 || status > 299) return false;
    media = media_type_of(head.header("Content-Type"));
    if (!readable_media_type(media)) {
      refused_media = true;
      return false;
    }
    return true;
  }

  bool chunk(std::string_view bytes) override {
    // Cannot wrap below zero, since the body never grows past max_bytes(). With a cap of 10 and 8
    // bytes held, a chunk of 5 has room for 2: those are kept and the body is marked truncated. A
    // chunk that fills the room exactly is not a truncation.
    const uint64_t room = reader.max_bytes() - body.size();
    if (bytes.size() <= room) {
      body.append(bytes);
      return true;
    }
    body.append(bytes.substr(0, room));
    truncated = true;
    return false;
  }
};

// The addresses the request may go to: the host's own address, or every answer of the resolver,
// each of which the reader may contact.
std::expected<std::vector<SocketAddress>, std::string> approved_addresses(const WebReader& reader,
                                                                          const Url& url,
                                                                          const Until& until) {
  std::vector<SocketAddress> addresses;
  // A literal address needs no lookup but still passes the may_contact test below.
  if (auto literal = literal_address(url)) {
    addresses.push_back(SocketAddress{*literal, url.effective_port()});
  } else if (private_name(url.host)) {
    return failure(kPrivateName);
  } else {
    auto resolved = reader.resolver().resolve(url.host, url.effective_port(), until);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    addresses = std::move(*resolved);
  }
  // The empty test is needed because all_of is true for an empty range, and the caller takes
  // front(). A single address that may not be contacted refuses the host, even when the others are
  // public.
  if (addresses.empty() ||
      !std::all_of(addresses.begin(), addresses.end(),
                   [&](const SocketAddress& a) { return reader.may_contact(a.ip); })) {
    return failure(kPrivateAddress);
  }
  return addresses;
}

Value result_of(const Url& url, const PageAnswer& answer) {
  // The byte cap can cut a character in half, so the body is repaired before it is parsed or
  // clipped.
  const std::string decoded = valid_utf8(answer.body);
  Page page;
  if (is_html(answer.media)) {
    page = extract_html(decoded, url);
  } else {
    page.text = decoded;
  }
  auto [clipped, cut] = clip_chars(page.text, kTextChars);
  Value links = Value::array();
  for (auto& link : page.links) {
    Value item = Value::object();
    item["text"] = std::move(link.text);
    item["url"] = std::move(link.url);
    links.push_back(std::move(item));
  }
  Value out = Value::object();
  out["ok"] = true;
  out["note"] = kUntrustedNote;
  out["url"] = url.text();
  out["title"] = std::move(page.title);
  out["text"] = std::move(clipped);
  // Either limit counts: a body cut at the byte cap is reported as truncated even if its readable
  // text is short.
  out["truncated"] = answer.truncated || cut;
  out["links"] = std::move(links);
  return out;
}

}  // namespace

SystemResolver::SystemResolver() : lookups_(std::make_unique<net::NameLookup>()) {}

// Defined here because the header only declares NameLookup, and unique_ptr needs the complete type
// to delete it.
SystemResolver::~SystemResolver() = default;

std::expected<std::vector<SocketAddress>, std::string> SystemResolver::resolve(
    std::string_view host, uint16_t port, const Until& until) const {
  // With 15 seconds left the lookup gets 5; with 2 left it gets 2.
  const auto deadline = std::min(until.deadline, SteadyClock::now() + kLookupLimit);
  auto found = lookups_->lookup(host, port, deadline, until.stop);
  if (!found) {
    if (found.error() == net::LookupFailure::not_found) return failure(kNameNotFound);
    return failure(kLookupTooLong);
  }
  std::vector<SocketAddress> out;
  for (const auto& a : *found) {
    IpAddress ip;
    ip.v6 = a.v6;
    ip.bytes = a.bytes;
    out.push_back(SocketAddress{ip, a.port});
  }
  return out;
}

// A null resolver selects the system one; a null ledger turns metering off.
WebReader::WebReader(std::shared_ptr<const Resolve> resolver,
                     std::shared_ptr<receipt::Ledger> ledger, uint64_t max_bytes)
    : resolver_(resolver ? std::move(resolver) : std::make_shared<const SystemResolver>()),
      ledger_(std::move(ledger)),
      max_bytes_(max_bytes) {}

bool WebReader::may_contact(const IpAddress& address) const {
  // An empty std::function throws when called, so it is tested first.
  return is_public_ip(address) || (also_allowed_ && also_allowed_(address));
}

// Works without any lookup, so a public-looking name that resolves to a private address passes
// here and is refused later by approved_addresses.
std::optional<std::string> WebReader::refusal_before_reading(const Value& arguments) {
  const Value* url = models::json::member(arguments, "url");
  if (!arguments.is_object() || !url || !url->is_string() ||
      url->get_ref<const std::string&>().size() > kUrlArgumentBytes) {
    return std::string(kGiveOneAddress);
  }
  auto checked = check_url(url->get_ref<const std::string&>());
  if (!checked) return std::move(checked.error());
  if (auto literal = literal_address(*checked)) {
    if (!is_public_ip(*literal)) return std::string(kPrivateName);
  } else if (private_name(checked->host)) {
    return std::string(kPrivateName);
  }
  return std::nullopt;
}

std::expected<Url, std::string> check_url(std::string_view input) {
  auto url = parse_url(text::trim(input));
  if (!url) return failure(kNotAWebAddress);
  return check_parsed(std::move(*url));
}

std::string media_type_of(std::optional<std::string_view> content_type) {
  // A missing or malformed header is treated as HTML, so such a page is still read.
  if (!content_type || !is_plain_header_value(*content_type)) return "text/html";
  // "Text/HTML; charset=utf-8" becomes "text/html". Without a semicolon, find gives npos and
  // substr keeps the whole value.
  std::string_view media = content_type->substr(0, content_type->find(';'));
  return text::to_lower_ascii(text::trim(media));
}

bool readable_media_type(std::string_view media) {
  return is_html(media) || media.starts_with("text/") || media == "application/xml" ||
         media == "application/json" || media == "application/rss+xml" ||
         media == "application/atom+xml";
}

std::string valid_utf8(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  // next_char moves i forward itself, which is why the loop has no increment.
  for (size_t i = 0; i < bytes.size();) text::append_utf8(out, text::next_char(bytes, i));
  return out;
}

std::expected<Value, std::string> read_page(const WebReader& reader, std::string_view input,
                                            SteadyClock::time_point deadline,
                                            std::stop_token stop) {
  auto checked = check_url(input);
  if (!checked) return std::unexpected(std::move(checked.error()));
  Url url = std::move(*checked);
  const Until until{stop, deadline};
  for (int request = 0; request < kMostRequests; ++request) {
    auto addresses = approved_addresses(reader, url, until);
    if (!addresses) return std::unexpected(std::move(addresses.error()));
    const auto now = SteadyClock::now();
    // The lookup may have used up the time, and the limits below need a positive remainder.
    if (now >= deadline) return failure(kTooLong);
    // Rounded up: the request's limits end it at the deadline, never a moment before.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);

    net::ClientRequest get;
    get.method = "GET";
    get.url = url.text();
    get.headers = {{"User-Agent", std::string(kUserAgent)}, {"Accept", std::string(kAccept)}};
    get.connect_timeout = std::min(left, kConnectLimit);
    get.total_timeout = left;
    get.deadline = deadline;
    // A proxy would make the connection in the reader's place, and the pinned address would no
    // longer decide where it goes.
    get.use_proxies = false;
    const SocketAddress& pinned = addresses->front();
    get.connect_to = std::pair{pinned.ip.text(), pinned.port};

    // A client of its own: nothing is shared with another request or read, no connection, no
    // name, no cookie.
    auto client = net::HttpClient::create();
    // Made anew for each request, so no status, Location or body carries over from a redirect.
    PageAnswer answer(reader, get.url);
    const net::Outcome outcome = client->perform(get, answer, stop);
    switch (outcome) {
      case net::Outcome::timed_out:
      case net::Outcome::cancelled:
        return failure(kTooLong);
      case net::Outcome::unreachable:
        return failure(kUnreachable);
      case net::Outcome::interrupted:
        return failure(kStoppedPartWay);
      case net::Outcome::complete:
      // Not a failure in itself: PageAnswer stops a response for a redirect, an error status, a
      // refused type or a full body, and the checks below tell these apart.
      case net::Outcome::stopped:
        break;
    }
    if (answer.status >= 300 && answer.status <= 399) {
      if (!answer.location || answer.location_unusable) return failure(kNoLocation);
      // Joined to the current address, not the first one: from the path /x/y, a Location of "../z"
      // leads to /z.
      auto joined = join_url(url, *answer.location);
      if (!joined) return failure(kBadLocation);
      // Covers scheme, credentials and host; the next round's approved_addresses judges where the
      // host leads.
      auto next = check_parsed(std::move(*joined));
      if (!next) return std::unexpected(std::move(next.error()));
      url = std::move(*next);
      continue;
    }
    if (answer.status < 200 || answer.status > 299) {
      return failure("The page answered with HTTP " + std::to_string(answer.status) + ".");
    }
    if (answer.refused_media) {
      return failure("That address is a " + answer.media + " file, not a readable page.");
    }
    return result_of(url, answer);
  }
  // Reached when the sixth response is yet another redirect with a valid target, which is then not
  // requested.
  return failure(kTooManyRedirects);
}

}  // namespace agents::web
