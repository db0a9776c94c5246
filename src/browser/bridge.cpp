/*
 * Carries browser commands to the one connected extension and brings each answer back to the call
 * that waits for it. call() queues a command, files a ReplySender under the call's number and
 * sleeps on the shared ReplySlot; deliver() finds the sender by that number and fills the slot,
 * while destroying the sender unsent wakes the call without an answer. Connection, session and
 * consent state sit behind three separate mutexes that are not held together. Whatever may block
 * or run foreign code when it is called or destroyed, such as stop callbacks, pending senders and
 * the listener, is first moved or copied out and handled after unlocking.
 */
#include "browser/bridge.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "browser/action.hpp"
#include "cancellation/cancellation.hpp"
#include "models/text.hpp"

namespace browser {

namespace {

using models::json::Sorted;
using models::json::Value;

// Problems the model should read about travel as an ordinary result with ok false. In call(), the
// error side of Result is used for cancellation alone.
Sorted failure(std::string_view text) {
  return Sorted{{"error", std::string(text)}, {"ok", false}};
}

// Wall-clock time, used to report when the extension connected; waits are measured on the steady
// clock instead. A clock set before 1970 gives 0 rather than a huge unsigned number.
uint64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// The one answer a command waits for.
struct ReplySlot {
  std::mutex mu;
  // The _any variant is needed because the wait in call() also takes a stop token, which the plain
  // condition variable does not support.
  std::condition_variable_any cv;
  std::optional<Value> value;
  // Set when the sender goes away without sending. After a real answer it stays false.
  bool closed = false;
};

// The sending end of a reply; dropping it unsent tells the waiting call that no answer comes.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ~ReplySender() {
    // A moved-from sender has no slot, so moving one into or out of the pending map does not end
    // the call.
    if (!slot_) return;
    {
      // Changing the flag under the slot's lock keeps the waiter from missing it between testing
      // its condition and going to sleep.
      std::lock_guard lock(slot_->mu);
      slot_->closed = true;
    }
    slot_->cv.notify_all();
  }
  // Works once per sender: it gives up the slot at the end, so the destructor does not report a
  // closed reply as well.
  void send(Value value) {
    {
      std::lock_guard lock(slot_->mu);
      slot_->value = std::move(value);
    }
    slot_->cv.notify_all();
    slot_.reset();
  }

 private:
  std::shared_ptr<ReplySlot> slot_;
};

struct ExtensionConnection {
  std::string version;
  Sender<Sorted> queue;
  // Keyed by call number. Destroying the map destroys its senders, which wakes every call still
  // waiting on this connection.
  std::map<uint64_t, ReplySender> pending;
  // Tells this connection from earlier ones, so a late message or unregister from an old
  // connection cannot touch its successor.
  uint64_t id = 0;
  uint64_t connected_at = 0;
};

}  // namespace

struct BrowserBridge::Inner {
  // Guards everything from here down to listener.
  std::mutex state_mu;
  std::optional<std::filesystem::path> socket_path;
  std::optional<std::filesystem::path> rendezvous_path;
  std::optional<std::string> error;
  std::optional<ExtensionConnection> connection;
  uint64_t connections = 0;
  // Held without its type: releasing the last reference is what stops the listener, so that must
  // happen with state_mu free.
  std::shared_ptr<void> listener;

  std::mutex users_mu;
  std::map<uint64_t, std::function<void()>> users;

  std::mutex consents_mu;
  // std::less<> lets consent() look up a string_view without building a string.
  std::map<std::string, bool, std::less<>> consents;

  std::atomic<uint64_t> next_call{0};
  std::atomic<uint64_t> next_session{0};
};

std::string extension_origin() {
  return "chrome-extension://" + std::string(kExtensionId) + "/";
}

Value BrowserStatus::to_json() const {
  Value v = Value::object();
  v["listening"] = listening;
  v["connected"] = connected;
  // Absent values are left out rather than written as null; listening and connected are always
  // there.
  if (extension_version) v["extensionVersion"] = *extension_version;
  if (connected_at) v["connectedAt"] = *connected_at;
  if (error) v["error"] = *error;
  return v;
}

BrowserBridge::BrowserBridge() : inner_(std::make_shared<Inner>()) {}

std::expected<uint64_t, AlreadyConnected> BrowserBridge::register_connection(
    Sender<Sorted> queue, std::string version) const {
  std::lock_guard lock(inner_->state_mu);
  // The first connection keeps its place and a second is turned away. Test and insertion share one
  // lock, so two arriving together cannot both succeed.
  if (inner_->connection) return std::unexpected(AlreadyConnected{});
  const uint64_t id = ++inner_->connections;
  inner_->connection.emplace(
      ExtensionConnection{std::move(version), std::move(queue), {}, id, wall_ms()});
  return id;
}

void BrowserBridge::unregister(uint64_t id) const {
  std::optional<ExtensionConnection> dropped;
  {
    std::lock_guard lock(inner_->state_mu);
    // If connection 1 was cut by disconnect() and 2 has registered since, a late unregister(1)
    // changes nothing.
    if (inner_->connection && inner_->connection->id == id) {
      dropped = std::move(inner_->connection);
      // A moved-from optional still counts as holding a value, so without this reset connected()
      // would go on returning true.
      inner_->connection.reset();
    }
  }
  // Its queue closes and its pending calls learn of the loss as it goes, outside the lock.
}

void BrowserBridge::deliver(uint64_t id, const Value& message) const {
  const Value* type = models::json::member(message, "type");
  if (!type || !type->is_string()) return;
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "stop") {
    // The callbacks run outside the users lock, so one may start or end a session of its own.
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard lock(inner_->users_mu);
      // Since copies are called, a callback may still run just after its session has ended; what
      // it captures must stay valid for that long.
      for (const auto& [session, callback] : inner_->users) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) {
      if (callback) callback();
    }
    return;
  }
  if (kind != "result") return;
  const Value* call = models::json::member(message, "id");
  if (!call || !call->is_number_unsigned()) return;
  const uint64_t call_id = call->get<uint64_t>();
  std::optional<ReplySender> sender;
  {
    std::lock_guard lock(inner_->state_mu);
    auto& connection = inner_->connection;
    if (connection && connection->id == id) {
      auto it = connection->pending.find(call_id);
      if (it != connection->pending.end()) {
        // Taking the sender out under the lock means an answer is used at most once. A duplicate,
        // or one that comes after the call gave up, finds no entry and is dropped.
        sender.emplace(std::move(it->second));
        connection->pending.erase(it);
      }
    }
  }
  if (sender) sender->send(message);
}

bool BrowserBridge::connected() const {
  std::lock_guard lock(inner_->state_mu);
  return inner_->connection.has_value();
}

bool BrowserBridge::is_current(uint64_t id) const {
  std::lock_guard lock(inner_->state_mu);
  return inner_->connection && inner_->connection->id == id;
}

BrowserStatus BrowserBridge::status() const {
  std::lock_guard lock(inner_->state_mu);
  // All fields are read under one lock, so the version and time belong to the connection being
  // reported.
  BrowserStatus status;
  status.listening = inner_->socket_path.has_value();
  status.connected = inner_->connection.has_value();
  if (inner_->connection) {
    status.extension_version = inner_->connection->version;
    status.connected_at = inner_->connection->connected_at;
  }
  status.error = inner_->error;
  return status;
}

void BrowserBridge::set_error(std::optional<std::string> error) const {
  std::lock_guard lock(inner_->state_mu);
  inner_->error = std::move(error);
}

std::optional<std::string> BrowserBridge::error() const {
  std::lock_guard lock(inner_->state_mu);
  return inner_->error;
}

void BrowserBridge::set_listening(std::filesystem::path socket,
                                  std::filesystem::path rendezvous) const {
  // The paths are remembered so that close() can remove the files; a stored socket path is also
  // what listening() goes by.
  std::lock_guard lock(inner_->state_mu);
  inner_->socket_path = std::move(socket);
  inner_->rendezvous_path = std::move(rendezvous);
}

bool BrowserBridge::listening() const {
  std::lock_guard lock(inner_->state_mu);
  return inner_->socket_path.has_value();
}

void BrowserBridge::adopt_listener(std::shared_ptr<void> listener) const {
  // Declared outside the locked block so that a replaced listener is destroyed after unlocking.
  // Its destruction joins threads, which could themselves be waiting for state_mu.
  std::shared_ptr<void> old;
  {
    std::lock_guard lock(inner_->state_mu);
    old = std::exchange(inner_->listener, std::move(listener));
  }
}

bool BrowserBridge::disconnect() const {
  std::optional<ExtensionConnection> taken;
  {
    std::lock_guard lock(inner_->state_mu);
    taken = std::move(inner_->connection);
    inner_->connection.reset();
  }
  if (!taken) return false;
  // The connection goes away even if the queue has no room for this message. Calls still pending
  // are woken as closed when taken is destroyed on return.
  taken->queue.try_send(Sorted{{"message", std::string(kDisconnectedInApp)}, {"type", "shutdown"}});
  return true;
}

void BrowserBridge::close() const {
  // Comes first so that the shutdown message is queued before the listener and its connections are
  // stopped.
  disconnect();
  std::optional<std::filesystem::path> socket;
  std::optional<std::filesystem::path> rendezvous;
  std::shared_ptr<void> listener;
  {
    std::lock_guard lock(inner_->state_mu);
    socket = std::exchange(inner_->socket_path, std::nullopt);
    rendezvous = std::exchange(inner_->rendezvous_path, std::nullopt);
    listener = std::exchange(inner_->listener, nullptr);
  }
  // With an error code, remove() does not throw when a file is already gone or cannot be deleted.
  std::error_code ignored;
  if (socket) std::filesystem::remove(*socket, ignored);
  if (rendezvous) std::filesystem::remove(*rendezvous, ignored);
  // Stops the accept loop and every connection, and joins their threads, with no lock held.
  listener.reset();
}

std::optional<bool> BrowserBridge::consent(std::string_view key) const {
  std::lock_guard lock(inner_->consents_mu);
  auto it = inner_->consents.find(key);
  // Three outcomes: allowed, refused, and no answer stored. Passing no answer to set_consent()
  // returns a key to the third.
  if (it == inner_->consents.end()) return std::nullopt;
  return it->second;
}

void BrowserBridge::set_consent(std::string key, std::optional<bool> answer) const {
  std::lock_guard lock(inner_->consents_mu);
  if (answer) {
    inner_->consents[std::move(key)] = *answer;
  } else {
    inner_->consents.erase(key);
  }
}

BrowserSession BrowserBridge::open_session(std::function<void()> on_stop) const {
  const uint64_t id = inner_->next_session.fetch_add(1);
  {
    std::lock_guard lock(inner_->users_mu);
    inner_->users[id] = std::move(on_stop);
  }
  return BrowserSession(*this, id);
}

void BrowserBridge::end_session(uint64_t id) const {
  bool others = false;
  {
    std::lock_guard lock(inner_->users_mu);
    inner_->users.erase(id);
    others = !inner_->users.empty();
  }
  // The extension is told it is idle only when the last session ends. The users lock has been
  // released by now, so the two locks do not nest.
  if (others) return;
  std::lock_guard lock(inner_->state_mu);
  if (inner_->connection) inner_->connection->queue.try_send(Sorted{{"type", "idle"}});
}

BrowserSession::~BrowserSession() {
  if (live_) bridge_.end_session(id_);
}

void BrowserBridge::drop_pending(uint64_t call, uint64_t connection) const {
  // Declared before the lock so that it is destroyed after it: the sender's destructor locks the
  // slot and wakes a waiter.
  std::optional<ReplySender> dropped;
  std::lock_guard lock(inner_->state_mu);
  auto& current = inner_->connection;
  // The command went to a connection that has since gone, so the present one has nothing to
  // cancel.
  if (!current || current->id != connection) return;
  if (auto it = current->pending.find(call); it != current->pending.end()) {
    dropped.emplace(std::move(it->second));
    current->pending.erase(it);
  }
  current->queue.try_send(Sorted{{"id", call}, {"type", "cancel"}});
}

models::Result<Sorted> BrowserBridge::call(const Sorted& command, std::chrono::milliseconds limit,
                                           const agents::Cancellation& cancellation) const {
  if (cancellation.is_cancelled()) return std::unexpected(models::AppError::cancelled());
  const uint64_t call_id = inner_->next_call.fetch_add(1) + 1;
  auto slot = std::make_shared<ReplySlot>();
  uint64_t connection_id = 0;
  {
    std::lock_guard lock(inner_->state_mu);
    auto& connection = inner_->connection;
    if (!connection) return failure(kNotConnected);
    // Queued and filed under the same lock. deliver() needs that lock too, so even an immediate
    // answer finds its entry. When the queue refuses the command nothing has been filed, and no
    // cancel is sent.
    if (!connection->queue.try_send(
            Sorted{{"command", command}, {"id", call_id}, {"type", "command"}})) {
      return failure(kBusy);
    }
    connection->pending.emplace(call_id, ReplySender(slot));
    connection_id = connection->id;
  }
  // Until answered, leaving here tells the extension to stop waiting on the command.
  bool answered = false;
  // Runs on every way out below, including an exception. It holds a reference to answered, which
  // must therefore be declared before it.
  struct PendingCall {
    const BrowserBridge& bridge;
    uint64_t call;
    uint64_t connection;
    const bool& answered;
    ~PendingCall() {
      if (!answered) bridge.drop_pending(call, connection);
    }
  } pending{*this, call_id, connection_id, answered};

  std::optional<Value> reply;
  bool closed = false;
  {
    std::unique_lock lock(slot->mu);
    // Ends on an answer, a closed reply, the time limit or cancellation. The steady clock keeps
    // the limit unaffected by changes to the system time.
    slot->cv.wait_until(lock, cancellation.cancelled(), std::chrono::steady_clock::now() + limit,
                        [&] { return slot->value.has_value() || slot->closed; });
    reply = std::move(slot->value);
    closed = slot->closed;
  }
  // Tested before the reply, so cancellation wins even over an answer that has just arrived; the
  // extension is then still sent a cancel.
  if (cancellation.is_cancelled()) return std::unexpected(models::AppError::cancelled());
  if (reply) {
    answered = true;
    return model_result(*reply);
  }
  if (closed) return failure(kDisconnectedBeforeAnswer);
  return failure(kNoAnswerInTime);
}

models::Result<Sorted> BrowserBridge::run_action(const action::BrowserAction& action,
                                                 const agents::Cancellation& cancellation) const {
  return call(action.to_command(), action.time_limit(), cancellation);
}

Sorted model_result(const Value& reply) {
  const Value* ok = models::json::member(reply, "ok");
  // Only a boolean true counts as success; a missing ok, 1 or "true" is treated as a failure.
  if (ok && ok->is_boolean() && ok->get<bool>()) {
    const Value* data = models::json::member(reply, "data");
    // Writing the data out and parsing it again converts it from Value to Sorted. A success
    // without data gives a null page.
    Sorted page = data ? Sorted::parse(models::json::dump(*data)) : Sorted();
    Sorted output{{"note", std::string(kUntrustedNote)}, {"ok", true}, {"page", std::move(page)}};
    // The size is that of the whole output, note included. A result that is too large is refused
    // outright, not cut, so the model does not mistake part of a page for all of it.
    if (models::json::dump(output).size() <= kResultBytes) return output;
    return failure(kTooLargeResult);
  }
  const Value* error = models::json::member(reply, "error");
  if (error && error->is_string()) {
    return failure(models::text::first_chars(error->get_ref<const std::string&>(), kErrorChars));
  }
  return failure(kActionFailed);
}

}  // namespace browser
