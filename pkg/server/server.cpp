// The listener and the life cycle of the HTTP server; connections are in connection.cpp.
#include "pkg/server/server.h"

#include <asio.hpp>
#include <cerrno>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "pkg/logger/logger.h"
#include "pkg/server/connection.h"
#include "pkg/server/worker_pool.h"

namespace morvane::server {
namespace {

constexpr size_t kIoThreads = 2;
// The pauses of accepting while descriptors or memory are short: from the first to the
// longest, doubling.
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};
// At the end of shut-down, how long replies already queued may still take to go out.
constexpr std::chrono::milliseconds kLastWriteTime{250};

// Failures that the next accept would meet again at once: the connection stays queued. (asio
// reports them in a system category of its own, which compares with no std::errc.)
bool IsShortage(const asio::error_code& ec) {
  if (ec.category() != asio::error::get_system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

// A reply that outlives its handler, which shut-down must be able to end.
class OpenReply {
 public:
  virtual ~OpenReply() = default;
  // Ends the reply while the transport still runs; later uses of it do nothing.
  virtual void Close() = 0;
};

// The deferred replies not yet sent. Shared with them, since one may be sent (or dropped)
// after the server is gone.
class DeferredCount {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    ++count_;
  }
  void Done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) none_.notify_all();
  }
  // True when none is left by `deadline`.
  bool WaitNone(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    return none_.wait_until(lock, deadline, [this] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable none_;
  int count_ = 0;  // GUARDED_BY(mu_)
};

// The replies still open past their handlers (chunked streams, deferred replies), so that
// shut-down can end them while the transport still runs: such a reply must not outlive the
// connection's I/O.
class OpenReplies {
 public:
  void Add(const std::shared_ptr<OpenReply>& reply) {
    std::lock_guard lock(mu_);
    std::erase_if(replies_, [](const std::weak_ptr<OpenReply>& r) { return r.expired(); });
    replies_.push_back(reply);
  }
  void CloseAll() {
    std::vector<std::weak_ptr<OpenReply>> replies;
    {
      std::lock_guard lock(mu_);
      replies.swap(replies_);
    }
    for (auto& weak : replies) {
      if (auto reply = weak.lock()) reply->Close();
    }
  }
  const std::shared_ptr<DeferredCount>& deferred() const { return deferred_; }

 private:
  std::mutex mu_;
  std::vector<std::weak_ptr<OpenReply>> replies_;  // GUARDED_BY(mu_)
  const std::shared_ptr<DeferredCount> deferred_ = std::make_shared<DeferredCount>();
};

// The transport side of one chunked reply. Writes come from any thread, one at a time; Close
// ends the reply, after which writes fail.
class ChunkState final : public OpenReply {
 public:
  ChunkState(std::shared_ptr<Connection> conn, bool keep_alive)
      : conn_(std::move(conn)), keep_alive_(keep_alive) {}

  bool Write(std::string_view data) {
    std::lock_guard lock(mu_);
    if (!conn_ || conn_->broken()) return false;
    if (data.empty()) return true;  // an empty chunk would end the reply
    conn_->Queue(fmt::format("{:x}\r\n{}\r\n", data.size(), data));
    return true;
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return !conn_ || conn_->broken();
  }

  void Close() override {
    std::lock_guard lock(mu_);
    if (!conn_) return;
    conn_->Queue("0\r\n\r\n");
    conn_->End(keep_alive_);
    conn_.reset();
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<Connection> conn_;  // GUARDED_BY(mu_); null once closed
  const bool keep_alive_;
};

class ChunkWriter final : public StreamWriter {
 public:
  explicit ChunkWriter(std::shared_ptr<ChunkState> state) : state_(std::move(state)) {}
  ~ChunkWriter() override { state_->Close(); }
  bool Write(std::string_view data) override { return state_->Write(data); }
  bool Closed() const override { return state_->Closed(); }

 private:
  const std::shared_ptr<ChunkState> state_;
};

class TransportResponder final : public Responder {
 public:
  TransportResponder(std::shared_ptr<Connection> conn, bool keep_alive, bool head_only,
                     OpenReplies& streams)
      : conn_(std::move(conn)), keep_alive_(keep_alive), head_only_(head_only), streams_(streams) {}

  void Send(Response response) override {
    if (replied_) return;
    replied_ = true;
    std::string bytes =
        FormatHead(response.status, response.headers, keep_alive_, response.body.size());
    if (!head_only_) bytes += response.body;
    conn_->Finish(std::move(bytes), keep_alive_);
  }

  void SendFile(int status, HeaderList headers, FileBody file) override {
    if (replied_) return;
    replied_ = true;
    conn_->Queue(FormatHead(status, headers, keep_alive_, file.size()));
    if (!head_only_) conn_->QueueFile(std::move(file));
    conn_->End(keep_alive_);
  }

  std::unique_ptr<StreamWriter> Stream(int status, HeaderList headers) override {
    if (replied_) return nullptr;
    replied_ = true;
    conn_->Queue(FormatHead(status, headers, keep_alive_, std::nullopt, true));
    auto state = std::make_shared<ChunkState>(conn_, keep_alive_);
    streams_.Add(state);
    conn_->WatchPeer();
    return std::make_unique<ChunkWriter>(std::move(state));
  }

  std::unique_ptr<LaterReply> Defer() override;

  bool Replied() const override { return replied_; }

 private:
  const std::shared_ptr<Connection> conn_;
  const bool keep_alive_;
  const bool head_only_;
  OpenReplies& streams_;
  bool replied_ = false;
};

// The transport side of one deferred reply: sent once, from any thread, through a responder
// of its own; shut-down answers it 503 when nothing was sent.
class LaterState final : public OpenReply {
 public:
  LaterState(std::shared_ptr<Connection> conn, bool keep_alive, bool head_only,
             OpenReplies& replies)
      : conn_(conn), deferred_(replies.deferred()) {
    responder_.emplace(std::move(conn), keep_alive, head_only, replies);
    deferred_->Add();
  }

  // Runs `send` with the responder unless the reply is done, then ends it.
  template <class Send>
  void Reply(Send&& send) {
    std::lock_guard lock(mu_);
    if (!responder_) return;
    send(*responder_);
    responder_.reset();
    conn_.reset();
    deferred_->Done();
  }

  bool Gone() const {
    std::lock_guard lock(mu_);
    return !conn_ || conn_->broken();
  }

  void Close() override {
    Reply([](Responder& r) { r.Send(Response{503, {{"Retry-After", "1"}}, {}}); });
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<Connection> conn_;             // GUARDED_BY(mu_); null once done
  std::optional<TransportResponder> responder_;  // GUARDED_BY(mu_); null once done
  const std::shared_ptr<DeferredCount> deferred_;
};

class TransportLaterReply final : public LaterReply {
 public:
  explicit TransportLaterReply(std::shared_ptr<LaterState> state) : state_(std::move(state)) {}
  ~TransportLaterReply() override {
    state_->Reply([](Responder& r) { r.Send(Response{500, {}, {}}); });
  }
  void Send(Response response) override {
    state_->Reply([&](Responder& r) { r.Send(std::move(response)); });
  }
  void SendFile(int status, HeaderList headers, FileBody file) override {
    state_->Reply([&](Responder& r) { r.SendFile(status, std::move(headers), std::move(file)); });
  }
  bool Gone() const override { return state_->Gone(); }

 private:
  const std::shared_ptr<LaterState> state_;
};

std::unique_ptr<LaterReply> TransportResponder::Defer() {
  if (replied_) return nullptr;
  replied_ = true;
  auto state = std::make_shared<LaterState>(conn_, keep_alive_, head_only_, streams_);
  streams_.Add(state);
  conn_->WatchPeer();
  return std::make_unique<TransportLaterReply>(std::move(state));
}

struct ListenAddress {
  std::string host;
  uint16_t port = 0;
  bool v6 = false;
};

Result<ListenAddress> ParseListenAddress(const std::string& addr) {
  const auto colon = addr.rfind(':');
  if (colon == std::string::npos) return Errorf("listen tcp {}: missing port in address", addr);
  ListenAddress out;
  std::string host = addr.substr(0, colon);
  const std::string port = addr.substr(colon + 1);
  if (!port.empty()) {
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    if (*end != '\0' || p < 0 || p > 65535) return Errorf("listen tcp {}: invalid port", addr);
    out.port = static_cast<uint16_t>(p);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    out.v6 = true;
  } else if (host.find(':') != std::string::npos) {
    out.v6 = true;
  }
  if (host.empty()) {
    host = "::";  // every interface, IPv4 and IPv6
    out.v6 = true;
  }
  out.host = host;
  return out;
}

// "127.0.0.1:9000", "[::]:8080".
std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
  const std::string host = endpoint.address().to_string();
  return endpoint.address().is_v6() ? fmt::format("[{}]:{}", host, endpoint.port())
                                    : fmt::format("{}:{}", host, endpoint.port());
}

// The connections still open, so that shut-down can close them.
class OpenConnections {
 public:
  void Add(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(mu_);
    if (++adds_ % 64 == 0) {
      std::erase_if(conns_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    }
    conns_.push_back(conn);
  }
  // Closes the connections that carry no request whose head has arrived; the others close
  // after answering it.
  void DrainAll() {
    for (auto& conn : Live()) conn->Drain();
  }
  // True while some connection still reads the body of a request whose head has arrived.
  bool AnyReceiving() {
    std::lock_guard lock(mu_);
    for (auto& weak : conns_) {
      auto conn = weak.lock();
      if (conn && conn->receiving()) return true;
    }
    return false;
  }
  // Closes every connection after the reply it is writing, waiting until `deadline` at most.
  void CloseAll(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::weak_ptr<Connection>> conns;
    {
      std::lock_guard lock(mu_);
      conns.swap(conns_);
    }
    for (auto& weak : conns) {
      if (auto conn = weak.lock()) conn->Close();
    }
    for (auto& weak : conns) {
      while (std::chrono::steady_clock::now() < deadline) {
        auto conn = weak.lock();
        if (!conn || conn->broken()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

 private:
  std::vector<std::shared_ptr<Connection>> Live() {
    std::vector<std::shared_ptr<Connection>> live;
    std::lock_guard lock(mu_);
    for (auto& weak : conns_) {
      if (auto conn = weak.lock()) live.push_back(std::move(conn));
    }
    return live;
  }

  std::mutex mu_;
  std::vector<std::weak_ptr<Connection>> conns_;  // GUARDED_BY(mu_)
  uint64_t adds_ = 0;                             // GUARDED_BY(mu_)
};

}  // namespace

void ErrorQueue::Push(Error error) {
  {
    std::lock_guard lock(mu_);
    if (error_) return;
    error_ = std::move(error);
  }
  cv_.notify_all();
}

std::optional<Error> ErrorQueue::Pop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [this] { return error_.has_value(); });
  return error_;
}

struct Server::Impl {
  explicit Impl(Handler h) : handler(std::move(h)) {}
  void Dispatch(const std::shared_ptr<Connection>& conn, Request request, bool keep_alive);
  void Accept();
  void Admit(asio::ip::tcp::socket socket);
  void PauseAccepting(const asio::error_code& ec);
  void RunIo();
  // Waits until no handler runs and no connection reads a request's body, or until
  // `deadline`; true when that came first.
  bool WaitDrained(std::chrono::steady_clock::time_point deadline);

  const Handler handler;
  logger::Logger log = logger::Default();  // set by the options, before Start
  ConnectionSettings settings;             // set before Start, constant after
  std::shared_ptr<AddressSlots> slots;     // set before Start: the open connections' places
  asio::io_context io;
  std::optional<asio::ip::tcp::acceptor> acceptor;
  // On the acceptor's strand, like everything below it.
  std::optional<asio::steady_timer> accept_timer;
  std::chrono::milliseconds accept_pause{0};
  std::chrono::steady_clock::time_point accept_logged;
  uint64_t accept_failures = 0;  // since the last log line
  std::unique_ptr<WorkerPool> pool;
  std::vector<std::thread> io_threads;
  std::thread starter;
  std::atomic<bool> closing{false};
  OpenReplies streams;  // chunked and deferred replies
  OpenConnections connections;
  bool listening = false;  // set by the starter thread before it ends
  // The bound address, or empty when listening failed; set once by the starter thread.
  std::promise<std::string> bound;
  std::shared_future<std::string> bound_address = bound.get_future().share();

  std::mutex mu;
  std::condition_variable idle;
  int in_flight = 0;  // GUARDED_BY(mu)
};

Server::Server(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}

Server::~Server() {
  if (impl_->starter.joinable()) (void)Shutdown();
}

std::unique_ptr<Server> Server::New(Handler handler, std::vector<Option> options) {
  std::unique_ptr<Server> server(new Server(std::move(handler)));
  for (auto& option : options) option(*server);
  server->Start();
  return server;
}

// The acceptor runs on a strand of its own (its completions and the close at shut-down never
// overlap on the two I/O threads); each accepted socket gets the plain I/O context, so that
// connections do not queue behind that strand.
void Server::Impl::Accept() {
  acceptor->async_accept(io, [this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (IsShortage(ec)) return PauseAccepting(ec);
    accept_pause = std::chrono::milliseconds(0);
    // Any other failure is one connection's, gone before it was accepted.
    if (!ec && !closing.load()) Admit(std::move(socket));
    Accept();
  });
}

// A connection over a cap, or one that cannot be set up, is closed at once: the socket closes
// when it goes out of scope here.
void Server::Impl::Admit(asio::ip::tcp::socket socket) {
  try {
    asio::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return;
    auto slot = slots->Acquire(PeerAddress(endpoint.address()));
    if (!slot) return;
    auto conn = std::make_shared<Connection>(std::move(socket), settings, std::move(slot));
    connections.Add(conn);
    conn->Start();
  } catch (const std::exception& e) {
    log.Error("http accept", {{"err", std::string_view(e.what())}});
  }
}

void Server::Impl::PauseAccepting(const asio::error_code& ec) {
  accept_pause = accept_pause.count() == 0 ? kFirstAcceptPause
                                           : std::min(accept_pause * 2, kLongestAcceptPause);
  ++accept_failures;
  const auto now = std::chrono::steady_clock::now();
  if (now - accept_logged >= std::chrono::seconds(1)) {
    log.Warn("http accept paused", {{"err", ec.message()},
                                    {"failures", static_cast<int64_t>(accept_failures)},
                                    {"pause_ms", static_cast<int64_t>(accept_pause.count())}});
    accept_logged = now;
    accept_failures = 0;
  }
  accept_timer->expires_after(accept_pause);
  accept_timer->async_wait([this](const asio::error_code& wait_ec) {
    if (wait_ec || !acceptor->is_open()) return;
    Accept();
  });
}

// An exception that escapes a handler ends run(); the thread logs it and runs again, so that
// the transport never loses a thread.
void Server::Impl::RunIo() {
  auto guard = asio::make_work_guard(io);
  while (!io.stopped()) {
    try {
      io.run();
    } catch (const std::exception& e) {
      log.Error("http transport", {{"err", std::string_view(e.what())}});
    } catch (...) {
      log.Error("http transport", {{"err", "unknown exception"}});
    }
  }
}

void Server::Start() {
  impl_->pool = std::make_unique<WorkerPool>(workers_);
  impl_->settings.limits.max_body_size = max_body_size_;
  impl_->settings.read_timeout = read_timeout_;
  impl_->settings.write_timeout = write_timeout_;
  impl_->settings.head_check = head_check_;
  impl_->settings.min_body_bytes = kMinBodyBytes;
  impl_->slots = AddressSlots::New(max_connections_, max_connections_per_address_);
  impl_->settings.dispatch = [impl = impl_.get()](const std::shared_ptr<Connection>& conn,
                                                  Request request, bool keep_alive) {
    impl->Dispatch(conn, std::move(request), keep_alive);
  };
  impl_->starter = std::thread([this] {
    auto address = ParseListenAddress(addr_);
    if (!address) {
      impl_->bound.set_value("");
      notify_.Push(address.error());
      return;
    }
    try {
      const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address->host), address->port);
      auto& acceptor = impl_->acceptor.emplace(asio::make_strand(impl_->io));
      acceptor.open(endpoint.protocol());
      acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
      if (address->v6) acceptor.set_option(asio::ip::v6_only(false));
      acceptor.bind(endpoint);
      acceptor.listen(asio::socket_base::max_listen_connections);
      impl_->accept_timer.emplace(acceptor.get_executor());
      impl_->bound.set_value(EndpointText(acceptor.local_endpoint()));
      impl_->listening = true;
    } catch (const std::exception& e) {
      impl_->bound.set_value("");
      notify_.Push(Error(fmt::format("listen tcp {}: {}", addr_, e.what())));
      return;
    }
    impl_->Accept();
    for (size_t i = 0; i < kIoThreads; ++i) {
      impl_->io_threads.emplace_back([impl = impl_.get()] { impl->RunIo(); });
    }
  });
}

// Also while the server stops: a request whose head arrived before is still handled.
void Server::Impl::Dispatch(const std::shared_ptr<Connection>& conn, Request request,
                            bool keep_alive) {
  {
    std::lock_guard lock(mu);
    ++in_flight;
  }
  auto job = [this, conn, keep_alive, request = std::move(request)]() mutable {
    TransportResponder responder(conn, keep_alive && !closing.load(), request.method == "HEAD",
                                 streams);
    try {
      handler(request, responder);
    } catch (const std::exception& e) {
      log.Error("http handler", {{"err", std::string_view(e.what())}});
    } catch (...) {
      log.Error("http handler", {{"err", "unknown exception"}});
    }
    if (!responder.Replied()) {
      // A refusal is sent as it was decided, whatever the handler did with it.
      responder.Send(request.head_reply ? std::move(*request.head_reply) : Response{500, {}, {}});
    }
    std::lock_guard lock(mu);
    if (--in_flight == 0) idle.notify_all();
  };
  if (!pool->Post(std::move(job))) {
    conn->Queue(FormatHead(503, {}, false, 0));
    conn->End(false);
    std::lock_guard lock(mu);
    if (--in_flight == 0) idle.notify_all();
  }
}

bool Server::Impl::WaitDrained(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu);
  while (in_flight > 0 || connections.AnyReceiving()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A body that completes is counted in in_flight before it stops receiving; a short
    // wait notices the bodies that end without a handler (a client that gave up).
    idle.wait_for(lock, std::chrono::milliseconds(5));
  }
  return true;
}

Status Server::Shutdown() {
  if (impl_->closing.exchange(true)) return {};
  if (impl_->starter.joinable()) impl_->starter.join();
  const auto deadline = std::chrono::steady_clock::now() + shutdown_timeout_;
  if (impl_->listening) {
    // Shared with the close: when the wait below runs out, the close may still come later.
    auto closed = std::make_shared<std::promise<void>>();
    asio::post(impl_->acceptor->get_executor(), [this, closed] {
      asio::error_code ec;
      impl_->acceptor->close(ec);
      impl_->accept_timer->cancel();
      closed->set_value();
    });
    closed->get_future().wait_until(deadline);
  }
  // Requests whose head has arrived are read to their end and handled within the grace,
  // bodies still arriving included; idle connections and unfinished heads close now.
  impl_->connections.DrainAll();
  bool drained = impl_->WaitDrained(deadline);
  // Replies that handlers deferred get the same grace as the requests in flight.
  drained = impl_->streams.deferred()->WaitNone(deadline) && drained;
  // Streams kept past their requests, and deferred replies still unsent, end here while the
  // I/O threads can still send the end; then every connection closes, idle ones at once, busy
  // ones after their reply, which gets a last moment to go out when the grace is over.
  impl_->streams.CloseAll();
  impl_->connections.CloseAll(
      std::max(deadline, std::chrono::steady_clock::now() + kLastWriteTime));
  impl_->io.stop();
  for (auto& t : impl_->io_threads) t.join();
  impl_->io_threads.clear();
  impl_->pool->Stop(drained);
  notify_.Push(Error("http: Server closed", ErrorCode::kClosed));
  if (!drained) return Unexpected("context deadline exceeded", ErrorCode::kTimeout);
  return {};
}

std::optional<std::string> Server::BoundAddress(std::chrono::milliseconds timeout) const {
  const auto& bound = impl_->bound_address;
  if (bound.wait_for(timeout) != std::future_status::ready || bound.get().empty()) {
    return std::nullopt;
  }
  return bound.get();
}

Option Port(std::string addr) {
  return [addr = std::move(addr)](Server& s) {
    s.set_addr(addr.find(':') == std::string::npos ? ":" + addr : addr);
  };
}

Option Log(logger::Logger log) {
  return [log = std::move(log)](Server& s) { s.set_logger(log); };
}

void Server::set_logger(logger::Logger log) { impl_->log = std::move(log); }

Option Workers(size_t n) {
  return [n](Server& s) { s.set_workers(n); };
}

Option MaxBodySize(size_t bytes) {
  return [bytes](Server& s) { s.set_max_body_size(bytes); };
}

Option Timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
  return [read, write](Server& s) { s.set_timeouts(read, write); };
}

Option CheckHead(HeadCheck check) {
  return [check = std::move(check)](Server& s) { s.set_head_check(check); };
}

Option ConnectionLimits(size_t total, size_t per_address) {
  return [total, per_address](Server& s) { s.set_connection_limits(total, per_address); };
}

}  // namespace morvane::server
