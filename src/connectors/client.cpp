/*
 * Sends calls to the connected-app service, turns each answer into JSON or a fixed error, and
 * reads account objects out of that JSON. `request` builds the HTTP request from a snapshot and
 * hands a `Reader` to the HTTP client; what the `Reader` recorded then decides the result. The
 * generation is checked before sending, when the head arrives and after the body, so an answer
 * that outlived its settings is dropped. `load_account` joins the parts: it opens a cache epoch,
 * calls `request`, parses with `account` and stores under that epoch.
 */
#include "connectors/client.hpp"

#include <array>

#include "models/text.hpp"
#include "receipt/metering.hpp"

namespace connectors {

namespace {

using models::AppError;
using models::json::Value;

// "DISABLED" is not among them: `account` sets it itself from the disabled flags and refuses it as
// a status sent by the service.
constexpr std::array<std::string_view, 7> kStatuses = {
    "ACTIVE", "FAILED", "EXPIRED", "REVOKED", "INACTIVE", "INITIATED", "INITIALIZING"};

bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (models::text::is_control(models::text::next_char(s, i))) return true;
  }
  return false;
}

// True for an empty text as well; `account` relies on `text` having refused that before.
bool slug_text(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// A callback returns false to end the transfer early, after noting the reason in `error` or
// `no_content` for `request` to read.
class Reader final : public net::AnswerReader {
 public:
  Reader(Connectors& connectors, uint64_t generation, uint64_t request_bytes)
      : connectors_(connectors), generation_(generation), request_bytes_(request_bytes) {}

  bool head(const net::AnswerHead& head) override {
    const bool ok = head.status >= 200 && head.status <= 299;
    // Metered before any check can stop the call, so refused and outdated answers count too. A
    // call that never got a head is not metered here.
    if (auto* ledger = connectors_.ledger()) {
      receipt::outbound_call(receipt::Trigger::connector, receipt::CallKind::connector,
                             connectors_.base_url(), request_bytes_, ok, *ledger);
    }
    headed = true;
    if (auto current = connectors_.current(generation_); !current) return stop_with(changed());
    if (!ok) {
      const uint16_t s = head.status;
      return stop_with(AppError::unavailable(s == 401 || s == 403 ? kRejected
                                             : s == 404           ? kGone
                                             : s == 429           ? kLimited
                                                                  : kNotCompleted));
    }
    // A 204 has no body to wait for. Stopping here may leave an outcome other than complete, so
    // `request` looks at `no_content` before the outcome.
    if (head.status == 204) {
      no_content = true;
      return false;
    }
    return true;
  }

  bool chunk(std::string_view bytes) override {
    // Tested before appending, so the body never grows past the limit; a reply of exactly
    // 2,097,152 bytes still passes.
    if (body.size() + bytes.size() > kReplyBytes)
      return stop_with(AppError::unavailable(kTooLarge));
    body.append(bytes);
    return true;
  }

  std::optional<AppError> error;
  bool headed = false;
  bool no_content = false;
  std::string body;

 private:
  bool stop_with(AppError e) {
    error = std::move(e);
    return false;
  }
  Connectors& connectors_;
  uint64_t generation_;
  uint64_t request_bytes_;
};

// Works byte by byte, so "a b&é" in UTF-8 becomes "a+b%26%C3%A9". The unsigned type matters: a
// negative char would index outside `kHex`.
void encode_into(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (models::text::is_ascii_alnum(static_cast<char>(c), "*-._")) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

}  // namespace

std::string form_encode(const Query& query) {
  std::string out;
  for (const auto& [name, value] : query) {
    if (!out.empty()) out.push_back('&');
    encode_into(out, name);
    out.push_back('=');
    encode_into(out, value);
  }
  return out;
}

models::Result<Value> request(Connectors& connectors, const Snapshot& snapshot,
                              const ServiceCall& call) {
  // Stops a call under replaced settings before the old key is sent.
  TRY_STATUS(connectors.current(snapshot.generation));
  net::ClientRequest r;
  r.method = call.method;
  r.url = connectors.base_url() + call.path;
  if (!call.query.empty()) r.url += "?" + form_encode(call.query);
  r.headers.emplace_back("x-api-key", snapshot.configuration->composioApiKey);
  r.connect_timeout = connectors.options().connect_timeout;
  r.total_timeout = connectors.options().request_timeout;
  uint64_t request_bytes = 0;
  if (call.body) {
    // Serializing can throw; at this point nothing has been sent.
    try {
      r.body = call.body->dump();
    } catch (const std::exception&) {
      return std::unexpected(invalid());
    }
    request_bytes = r.body.size();
    r.headers.emplace_back("Content-Type", "application/json");
  }
  Reader reader(connectors, snapshot.generation, request_bytes);
  const net::Outcome outcome = connectors.client().perform(r, reader, call.stop);
  // The order of these tests matters. Cancellation wins over everything; then comes the reader's
  // own reason, since a transfer it stopped could otherwise pass for a broken one; then a missing
  // head, where the request may still have taken effect. What is left for the outcome test is a
  // transfer that failed after a good head.
  if (outcome == net::Outcome::cancelled || call.stop.stop_requested())
    return std::unexpected(AppError::cancelled());
  if (reader.error) return std::unexpected(std::move(*reader.error));
  if (!reader.headed) return std::unexpected(AppError::unavailable(kInterrupted));
  if (reader.no_content) return Value::object();
  if (outcome != net::Outcome::complete) return std::unexpected(invalid());
  TRY_STATUS(connectors.current(snapshot.generation));
  // An empty 2xx body counts as an empty object, the same as a 204.
  if (reader.body.empty()) return Value::object();
  auto parsed = models::json::parse(reader.body, models::json::Duplicates::keep_last);
  if (!parsed) return std::unexpected(invalid());
  return std::move(*parsed);
}

models::Result<std::string> text(const Value& value, std::string_view name, size_t limit) {
  const Value* member = models::json::member(value, name);
  if (!value.is_object() || !member || !member->is_string()) return std::unexpected(invalid());
  const auto& s = member->get_ref<const std::string&>();
  if (s.empty() || s.size() > limit || has_control(s)) return std::unexpected(invalid());
  return s;
}

bool safe_id(std::string_view text) {
  return models::text::is_ascii_identifier(text, "_-", 1, 160);
}

models::Result<Account> account(const Value& value, std::string_view user_id) {
  // Ownership is tested first, so a missing or foreign `user_id` gives the other-profile error
  // whatever else is wrong with the object.
  const Value* user = models::json::member(value, "user_id");
  if (!user || !user->is_string() || user->get_ref<const std::string&>() != user_id)
    return std::unexpected(AppError::forbidden(kOtherProfile));
  Account out;
  out.id = TRY(text(value, "id", 160));
  const Value* toolkit = models::json::member(value, "toolkit");
  if (!toolkit) return std::unexpected(invalid());
  out.toolkit = TRY(text(*toolkit, "slug", 80));
  if (!safe_id(out.id) || !slug_text(out.toolkit)) return std::unexpected(invalid());
  out.status = TRY(text(value, "status", 40));
  if (std::find(kStatuses.begin(), kStatuses.end(), out.status) == kStatuses.end())
    return std::unexpected(invalid());
  const Value* disabled = models::json::member(value, "is_disabled");
  const Value* auth_disabled =
      models::json::member(models::json::member(value, "auth_config"), "is_disabled");
  const auto is_true = [](const Value* v) { return v && v->is_boolean() && v->get<bool>(); };
  // Either flag overrides the reported status: "ACTIVE" with a disabled auth config reads as
  // "DISABLED". Without a true flag, "ACTIVE" is accepted only when the account's own
  // `is_disabled` is present as a boolean; other statuses do without it.
  if (is_true(disabled) || is_true(auth_disabled)) {
    out.status = "DISABLED";
  } else if (out.status == "ACTIVE" && (!disabled || !disabled->is_boolean())) {
    return std::unexpected(invalid());
  }
  if (const Value* alias = models::json::member(value, "alias"); alias && alias->is_string()) {
    const auto& a = alias->get_ref<const std::string&>();
    // An alias that is too long or holds control characters leaves the label empty instead of
    // failing the account.
    if (a.size() <= 240 && !has_control(a)) out.label = a;
  }
  out.name = toolkit_name(out.toolkit);
  return out;
}

models::Result<Account> load_account(Connectors& connectors, const Snapshot& snapshot,
                                     const std::string& account_id) {
  // The id goes into the URL path unescaped, so it is checked before anything else.
  if (!safe_id(account_id)) return std::unexpected(AppError::bad_request(kBadAccountId));
  // Drops the cached entry before the call, so a failed fetch leaves no old status behind.
  const uint64_t epoch = TRY(connectors.begin_planning_accounts(snapshot.generation, account_id));
  const Value reply = TRY(request(connectors, snapshot,
                                  {.method = "GET", .path = "/connected_accounts/" + account_id}));
  Account read = TRY(account(reply, snapshot.configuration->userId));
  if (read.id != account_id) return std::unexpected(invalid());
  // `false` keeps the other cached accounts. If a later fetch has begun, nothing is stored but the
  // account is still returned.
  TRY_STATUS(connectors.planning_accounts(snapshot.generation, epoch, {read}, false));
  return read;
}

}  // namespace connectors
