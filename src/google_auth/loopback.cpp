#include "google_auth/loopback.hpp"

#include <chrono>

#include "google_auth/encoding.hpp"

namespace google_auth {

namespace {

constexpr std::string_view kStyle =
    "body{font:16px -apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;margin:0;"
    "min-height:100vh;display:grid;place-items:center;background:#f6f5f2;color:#1d1d1f}"
    "main{text-align:center;padding:32px}"
    "h1{font-size:22px;margin:0 0 8px}"
    "p{margin:0;color:#5f5f66}";

constexpr std::string_view kReturnToClose = "You can close this tab and return to Tarvik.";
constexpr std::string_view kStartAgain = "Return to Tarvik and start sign-in again.";

// A browser reads an address with tabs and line breaks removed, and without the controls and
// spaces at its end; the query ends where a fragment begins. What is left always reads as a
// query: every other byte is kept, as percent-encoding it and decoding it again would.
std::string query_as_read(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  for (char c : query) {
    if (c == '#') break;
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  while (!out.empty() && static_cast<unsigned char>(out.back()) <= 0x20) out.pop_back();
  return out;
}

// Visible ASCII, the space and the tab: what a header value may hold to be read as text.
bool is_header_text(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// Whether the request is the browser's navigation to this exact address: the Host it names is
// this server's, and a fetch mode, when the browser tells it, is a navigation.
bool from_navigation(const http::Request& request, std::string_view expected_host) {
  auto host = request.header("host");
  if (!host || !is_header_text(*host) || *host != expected_host) return false;
  auto mode = request.header("sec-fetch-mode");
  return !mode || *mode == "navigate";
}

}  // namespace

std::optional<Params> parse_params(std::string_view query) {
  const std::string read = query_as_read(query);
  Params params;
  std::string_view rest = read;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    std::string name = form::decode(piece.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : form::decode(piece.substr(eq + 1));
    if (!params.emplace(std::move(name), std::move(value)).second) return std::nullopt;
  }
  return params;
}

http::Response html(uint16_t status, std::string_view title, std::string_view line) {
  http::Response response;
  response.status = status;
  response.set_header("content-type", "text/html; charset=utf-8");
  response.set_header("content-security-policy",
                      "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
                      "form-action 'none'");
  response.set_header("cache-control", "no-store");
  response.set_header("referrer-policy", "no-referrer");
  response.set_header("x-content-type-options", "nosniff");
  response.set_header("connection", "close");
  std::string body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">";
  body += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>";
  body += title;
  body += "</title><style>";
  body += kStyle;
  body += "</style></head><body><main><h1>";
  body += title;
  body += "</h1><p>";
  body += line;
  body += "</p></main></body></html>";
  response.body = std::move(body);
  return response;
}

namespace pages {
http::Response not_found() {
  return html(404, "Not found", "This address only receives Tarvik's Google sign-in.");
}
http::Response not_accepted() {
  return html(400, "Sign-in link not accepted", kStartAgain);
}
http::Response already_finished() {
  return html(409, "This sign-in already finished", kReturnToClose);
}
http::Response already_ended() {
  return html(410, "This sign-in already ended", kStartAgain);
}
http::Response signed_in() {
  return html(200, "You're signed in", kReturnToClose);
}
http::Response cancelled() {
  return html(200, "Sign-in cancelled", kReturnToClose);
}
http::Response did_not_finish() {
  return html(400, "Sign-in didn't finish", "Return to Tarvik to see what happened and try again.");
}
}  // namespace pages

Loopback::Loopback(std::string expected_host, OneShotSender<Callback> callback)
    : expected_host_(std::move(expected_host)), slot_(std::move(callback)) {}

bool Loopback::is_callback_route(const http::Request& request) {
  return request.path() == "/" && (request.method == "GET" || request.method == "HEAD");
}

http::Response Loopback::answer(const http::Request& request) {
  if (request.path() != "/") return pages::not_found();
  if (is_callback_route(request)) return callback_route(request);
  http::Response refused = http::Response::empty(405);
  refused.set_header("allow", "GET,HEAD");
  return refused;
}

http::Response Loopback::callback_route(const http::Request& request) {
  const size_t mark = request.target.find('?');
  if (mark == std::string::npos) return pages::not_found();
  auto params = parse_params(std::string_view(request.target).substr(mark + 1));
  if (!params) return pages::not_found();
  if (!params->contains("state") && !params->contains("code") && !params->contains("error"))
    return pages::not_found();
  if (!from_navigation(request, expected_host_)) return pages::not_accepted();

  std::optional<OneShotSender<Callback>> sender;
  {
    std::lock_guard lock(slot_mu_);
    sender.swap(slot_);
  }
  if (!sender) return pages::already_finished();
  auto [page_sender, page_receiver] = one_shot<http::Response>();
  if (!sender->send(Callback{std::move(*params), std::move(page_sender)}))
    return pages::already_ended();
  // No limit of its own: the sign-in answers once its exchange is done, and its requests have
  // their own limits.
  auto page = page_receiver.wait();
  if (!page) return pages::already_ended();
  return std::move(*page);
}

void Loopback::close() {
  std::optional<OneShotSender<Callback>> sender;
  std::lock_guard lock(slot_mu_);
  sender.swap(slot_);
}

namespace {

net::ServerOptions callback_server_options() {
  net::ServerOptions options;
  // A browser sends its request at once; a peer that stalls must not hold the sign-in's end.
  options.read_timeout = std::chrono::seconds(3);
  options.write_timeout = std::chrono::seconds(3);
  options.io_threads = 1;
  options.workers = 2;
  options.worker_limit = 32;
  options.header_limit = 16 * 1024;
  return options;
}

}  // namespace

AuthResult<std::unique_ptr<CallbackServer>> CallbackServer::bind() {
  auto server = net::Server::bind(0, callback_server_options());
  if (!server) return fail(ErrorCode::network, "loopback");
  return std::unique_ptr<CallbackServer>(new CallbackServer(std::move(*server)));
}

CallbackServer::CallbackServer(std::unique_ptr<net::Server> server)
    : server_(std::move(server)), port_(server_->port()) {}

CallbackServer::~CallbackServer() {
  stop();
}

void CallbackServer::start(std::shared_ptr<Loopback> loopback) {
  thread_ = std::jthread([server = server_.get(), loopback = std::move(loopback)] {
    net::Service service;
    service.check_head = [loopback](const http::Request& head) {
      net::HeadDecision decision;
      // Only the callback route may wait (for the sign-in); the rest is answered from the head.
      if (!Loopback::is_callback_route(head)) decision.answer = loopback->answer(head);
      return decision;
    };
    service.handle = [loopback](const http::Request& request, size_t) {
      return loopback->answer(request);
    };
    service.reject = [](uint16_t status, std::string text) {
      return http::Response::text(status, std::move(text));
    };
    service.body_limit = 16 * 1024;
    // A server that fails ends like one that stopped: either way the callback sender goes, and a
    // sign-in still waiting sees its channel closed.
    (void)server->serve(std::move(service), [loopback] { loopback->close(); });
    loopback->close();
  });
}

void CallbackServer::stop() {
  server_->request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace google_auth
