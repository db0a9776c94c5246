#include "receipt/metering.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include <boost/url/ipv6_address.hpp>

#include "receipt/measure.hpp"

namespace receipt {

namespace {

using models::json::Sorted;
using models::json::Value;

template <class J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end()) return nullptr;
  return &*it;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
    return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Input tokens a request of these parts is likely to have been billed for.
uint64_t estimated_input(const std::vector<outbound::Part>& parts) {
  uint64_t total = 0;
  for (const auto& p : parts) {
    uint64_t tokens = 0;
    switch (p.type) {
      case outbound::PartKind::image:
        tokens = saturating_mul(p.count, 1'500);
        break;
      case outbound::PartKind::audio:
        tokens = p.bytes / 400;
        break;
      case outbound::PartKind::reasoning:
        tokens = p.bytes / 8;
        break;
      default:
        tokens = p.bytes / 4;
        break;
    }
    total = saturating_add(total, tokens);
  }
  return total;
}

bool has_image(const std::vector<outbound::Part>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [](const outbound::Part& p) { return p.type == outbound::PartKind::image; });
}

uint64_t since(uint64_t now, uint64_t at) {
  return now > at ? now - at : 0;
}

// ---- Host names, read as the URL standard reads them ----

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<uint32_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7f;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
// Values beyond 2^32 stop growing (they are refused anyway).
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    const int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = std::min<uint64_t>(value * radix + static_cast<unsigned>(d), uint64_t{1} << 40);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    parts.push_back(
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_host(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The standard's IPv6 form: lower-case hex pieces, the first longest run of two or more zero
// pieces written as "::".
std::string ipv6_text(const std::array<unsigned char, 16>& bytes) {
  std::array<unsigned, 8> pieces{};
  for (size_t i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  size_t best = 8, best_len = 1;
  for (size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (size_t i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  if (std::all_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out = domain;
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
  }
  char* ascii = nullptr;
  if (idn2_to_ascii_8z(domain.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK || ascii == nullptr)
    return std::nullopt;
  std::string out = ascii;
  idn2_free(ascii);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (input.size() < 2 || !input.ends_with(']')) return std::nullopt;
    auto address = boost::urls::parse_ipv6_address(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + ipv6_text(address->to_bytes()) + "]";
  }
  if (!special) {
    // An opaque host keeps its spelling; bytes outside printable ASCII are percent-encoded.
    std::string out;
    for (unsigned char c : input) {
      if (forbidden_host_char(c)) return std::nullopt;
      if (c < 0x20 || c > 0x7e) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii)
    if (forbidden_domain_char(c)) return std::nullopt;
  if (ends_in_number(*ascii)) return ipv4_host(*ascii);
  return ascii;
}

bool is_slash(char c, bool special) {
  return c == '/' || (special && c == '\\');
}

std::string_view until_any(std::string_view s, std::string_view stops) {
  return s.substr(0, s.find_first_of(stops));
}

}  // namespace

std::string host_of(std::string_view url) {
  const std::string unknown = "unknown";
  size_t begin = 0, end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= 0x20) --end;
  std::string s;
  for (char c : url.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  if (s.empty() || !is_ascii_alpha(s[0])) return unknown;
  size_t colon = 1;
  while (colon < s.size() && (is_ascii_alpha(s[colon]) || is_ascii_digit(s[colon]) ||
                              s[colon] == '+' || s[colon] == '-' || s[colon] == '.'))
    ++colon;
  if (colon >= s.size() || s[colon] != ':') return unknown;
  std::string scheme = s.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ascii_lower);
  std::string_view rest = std::string_view(s).substr(colon + 1);
  const bool special = is_special(scheme);

  if (scheme == "file") {
    if (rest.size() < 2 || !is_slash(rest[0], true) || !is_slash(rest[1], true)) return unknown;
    auto host = parse_host(until_any(rest.substr(2), "/\\?#"), true);
    if (!host || host->empty() || *host == "localhost") return unknown;
    return *host;
  }
  std::string_view authority;
  if (special) {
    while (!rest.empty() && is_slash(rest.front(), true)) rest.remove_prefix(1);
    authority = until_any(rest, "/\\?#");
  } else {
    if (!rest.starts_with("//")) return unknown;
    authority = until_any(rest.substr(2), "/?#");
  }
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, port_colon);
  const std::string_view port_text =
      port_colon == std::string_view::npos ? std::string_view{} : authority.substr(port_colon + 1);
  if (host_text.empty()) return unknown;
  auto host = parse_host(host_text, special);
  if (!host || host->empty()) return unknown;

  if (!port_text.empty()) {
    uint32_t port = 0;
    for (char c : port_text) {
      if (!is_ascii_digit(c)) return unknown;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      if (port > 65'535) return unknown;
    }
    if (default_port(scheme) != port) *host += ":" + std::to_string(port);
  }
  return *host;
}

// ---- Calls ----

Call::Call(Call&& other) noexcept : row_(std::move(other.row_)), ledger_(other.ledger_) {
  other.row_.reset();
}

Call& Call::operator=(Call&& other) noexcept {
  if (this != &other) {
    try {
      drop();
    } catch (...) {
    }
    row_ = std::move(other.row_);
    other.row_.reset();
    ledger_ = other.ledger_;
  }
  return *this;
}

Call::~Call() {
  try {
    drop();
  } catch (...) {
    // Recording happens on whatever thread drops the call; nothing may escape a destructor.
  }
}

void Call::drop() {
  if (!row_) return;
  Row row = std::move(*row_);
  row_.reset();
  row.ok = false;
  if (row.kind == CallKind::responses) {
    row.tokens.input = estimated_input(row.content);
    row.apply_price(true);
  }
  ledger_->record(std::move(row));
}

template <class J>
void Call::finish_with_reply(Row& row, const J& reply) {
  const J* status = member(reply, "status");
  row.ok = !(status != nullptr && status->is_string() &&
             status->template get_ref<const std::string&>() == "failed");
  const J* usage = member(reply, "usage");
  const J null_usage;
  const J& u = usage != nullptr ? *usage : null_usage;
  switch (row.kind) {
    case CallKind::responses:
      row.tokens = Tokens::from_usage(u);
      row.apply_price(false);
      break;
    case CallKind::transcription: {
      const J* reported = member(u, "seconds");
      const bool is_number = reported != nullptr && reported->is_number();
      double seconds = is_number ? reported->template get<double>() : -1;
      if (!(seconds >= 0 && seconds <= 86'400)) {
        uint64_t bytes = 0;
        for (const auto& p : row.content) bytes = saturating_add(bytes, p.bytes);
        seconds = std::max(static_cast<double>(bytes) / 4'000.0, 1.0);
      }
      row.seconds = seconds;
      row.tokens = Tokens::from_usage(u);
      row.apply_price(!is_number);
      break;
    }
    default:
      break;
  }
}

template <class J>
models::Result<J> Call::settle_with(models::Result<J> outcome) {
  if (!row_) return outcome;
  Row row = std::move(*row_);
  row_.reset();
  if (outcome) {
    finish_with_reply(row, *outcome);
  } else {
    row.ok = false;
  }
  ledger_->record(std::move(row));
  return outcome;
}

models::Result<Value> Call::settle(models::Result<Value> outcome) {
  return settle_with(std::move(outcome));
}
models::Result<Sorted> Call::settle(models::Result<Sorted> outcome) {
  return settle_with(std::move(outcome));
}

models::Result<Value> Call::settle_stream(models::Result<Value> outcome, bool streamed) {
  if (streamed && !outcome) {
    drop();
    return outcome;
  }
  return settle(std::move(outcome));
}
models::Result<Sorted> Call::settle_stream(models::Result<Sorted> outcome, bool streamed) {
  if (streamed && !outcome) {
    drop();
    return outcome;
  }
  return settle(std::move(outcome));
}

models::Result<Value> Call::settle(std::optional<Call> call, models::Result<Value> outcome) {
  if (!call) return outcome;
  return call->settle(std::move(outcome));
}
models::Result<Sorted> Call::settle(std::optional<Call> call, models::Result<Sorted> outcome) {
  if (!call) return outcome;
  return call->settle(std::move(outcome));
}
models::Result<Value> Call::settle_stream(std::optional<Call> call, models::Result<Value> outcome,
                                          bool streamed) {
  if (!call) return outcome;
  return call->settle_stream(std::move(outcome), streamed);
}
models::Result<Sorted> Call::settle_stream(std::optional<Call> call, models::Result<Sorted> outcome,
                                           bool streamed) {
  if (!call) return outcome;
  return call->settle_stream(std::move(outcome), streamed);
}

// ---- Taps ----

template <class J>
models::Result<std::optional<Call>> Tap::begin_with(std::string_view base_url,
                                                    std::string_view path, const J& body,
                                                    bool metered, Ledger& ledger) const {
  const bool voice = path.starts_with("/realtime");
  const CallKind kind = voice ? CallKind::voice_session : CallKind::responses;
  const Trigger asked_by = voice ? Trigger::voice : trigger;
  if (!metered) return std::optional<Call>{};
  TRY_STATUS(ledger.gate(asked_by, kind, models::now_ms()));

  Row row;
  row.host = host_of(base_url);
  row.at = models::now_ms();
  row.trigger = asked_by;
  row.kind = kind;
  if (job) row.job = *job;
  const J* candidate = nullptr;
  if (voice) {
    row.content = outbound::voice_session(body);
    if (const J* session = member(body, "session")) candidate = member(*session, "model");
  } else {
    row.content = outbound::responses(body);
    candidate = member(body, "model");
  }
  if (candidate != nullptr && candidate->is_string() &&
      is_model_id(candidate->template get_ref<const std::string&>()))
    row.model = candidate->template get<std::string>();
  if (has_image(row.content)) {
    if (auto note = ledger.take_veil_note();
        note && since(models::now_ms(), note->at) <= kVeilNoteMs)
      row.veils = note->count;
  }
  return std::optional<Call>(Call(std::move(row), ledger));
}

models::Result<std::optional<Call>> Tap::begin(std::string_view base_url, std::string_view path,
                                               const Value& body, bool metered,
                                               Ledger& ledger) const {
  return begin_with(base_url, path, body, metered, ledger);
}

models::Result<std::optional<Call>> Tap::begin(std::string_view base_url, std::string_view path,
                                               const Sorted& body, bool metered,
                                               Ledger& ledger) const {
  return begin_with(base_url, path, body, metered, ledger);
}

models::Result<std::optional<Call>> Tap::begin_audio(std::string_view base_url,
                                                     uint64_t audio_bytes, std::string_view model,
                                                     bool metered, Ledger& ledger) const {
  const Trigger asked_by = trigger == Trigger::app ? Trigger::dictation : trigger;
  if (!metered) return std::optional<Call>{};
  TRY_STATUS(ledger.gate(asked_by, CallKind::transcription, models::now_ms()));
  Row row;
  row.host = host_of(base_url);
  row.at = models::now_ms();
  row.trigger = asked_by;
  row.kind = CallKind::transcription;
  row.content = {outbound::Part{outbound::PartKind::audio, 1, audio_bytes, 0}};
  if (is_model_id(model)) row.model = std::string(model);
  return std::optional<Call>(Call(std::move(row), ledger));
}

void outbound_call(Trigger trigger, CallKind kind, std::string_view url, uint64_t body_bytes,
                   bool ok, Ledger& ledger) {
  Row row;
  row.at = models::now_ms();
  row.trigger = trigger;
  row.kind = kind;
  row.host = host_of(url);
  row.content = outbound::data(body_bytes);
  row.ok = ok;
  ledger.record(std::move(row));
}

void note_veils(uint64_t count) {
  LEDGER->note_veils(count, models::now_ms());
}

}  // namespace receipt
