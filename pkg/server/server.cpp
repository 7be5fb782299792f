// The only file that compiles the transport's headers.
#include "pkg/server/server.h"

#include <future>

#include <restinio/all.hpp>

#include "pkg/logger/logger.h"
#include "pkg/server/worker_pool.h"

namespace morvane::server {
namespace {

using Traits = restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t>;
using HttpServer = restinio::http_server_t<Traits>;

constexpr size_t kMaxBodySize = 256ull * 1024 * 1024;
constexpr size_t kIoThreads = 2;

restinio::http_status_line_t StatusLine(int status) {
  return restinio::http_status_line_t{restinio::http_status_code_t{static_cast<uint16_t>(status)},
                                      std::string(ReasonPhrase(status))};
}

template <class Builder>
void ApplyHeaders(Builder& builder, const HeaderList& headers, bool keep_alive) {
  for (const auto& h : headers) builder.append_header(h.name, h.value);
  if (keep_alive) {
    builder.connection_keep_alive();
  } else {
    builder.connection_close();
  }
}

class ChunkWriter final : public StreamWriter {
 public:
  explicit ChunkWriter(restinio::response_builder_t<restinio::chunked_output_t> builder)
      : builder_(std::move(builder)) {
    builder_.flush();
  }
  ~ChunkWriter() override { builder_.done(); }

  bool Write(std::string_view data) override {
    if (broken_->load()) return false;
    builder_.append_chunk(std::string(data));
    builder_.flush([broken = broken_](const asio::error_code& ec) {
      if (ec) broken->store(true);
    });
    return !broken_->load();
  }

 private:
  restinio::response_builder_t<restinio::chunked_output_t> builder_;
  std::shared_ptr<std::atomic<bool>> broken_ = std::make_shared<std::atomic<bool>>(false);
};

class TransportResponder final : public Responder {
 public:
  TransportResponder(restinio::request_handle_t req, bool keep_alive)
      : req_(std::move(req)), keep_alive_(keep_alive) {}

  void Send(Response response) override {
    if (replied_) return;
    replied_ = true;
    auto builder = req_->create_response(StatusLine(response.status));
    ApplyHeaders(builder, response.headers, keep_alive_);
    builder.set_body(std::move(response.body));
    builder.done();
  }

  bool SendFile(int status, HeaderList headers, const std::string& path) override {
    if (replied_) return false;
    // Open first: once the response exists, a failure to open could no longer be answered.
    std::optional<restinio::sendfile_t> file;
    try {
      file.emplace(restinio::sendfile(path));
    } catch (const std::exception&) {
      return false;
    }
    replied_ = true;
    auto builder = req_->create_response(StatusLine(status));
    ApplyHeaders(builder, headers, keep_alive_);
    builder.set_body(std::move(*file));
    builder.done();
    return true;
  }

  std::unique_ptr<StreamWriter> Stream(int status, HeaderList headers) override {
    if (replied_) return nullptr;
    replied_ = true;
    auto builder = req_->create_response<restinio::chunked_output_t>(StatusLine(status));
    ApplyHeaders(builder, headers, keep_alive_);
    return std::make_unique<ChunkWriter>(std::move(builder));
  }

  bool Replied() const override { return replied_; }

 private:
  restinio::request_handle_t req_;
  const bool keep_alive_;
  bool replied_ = false;
};

Request Convert(const restinio::request_t& req) {
  Request out;
  const auto& header = req.header();
  out.method = std::string(header.method().c_str());
  out.target = header.request_target();
  out.path = std::string(header.path());
  out.query = std::string(header.query());
  header.for_each_field([&out](const restinio::http_header_field_t& f) {
    out.headers.push_back({std::string(f.name()), std::string(f.value())});
  });
  out.body = req.body();
  const auto& ep = req.remote_endpoint();
  auto address = ep.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  out.remote_ip = address.to_string();
  out.remote_port = ep.port();
  return out;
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
  restinio::request_handling_status_t Dispatch(restinio::request_handle_t req);

  const Handler handler;
  logger::Logger log = logger::Default();  // set by the options, before Start
  asio::io_context io;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<WorkerPool> pool;
  std::vector<std::thread> io_threads;
  std::thread starter;
  std::atomic<bool> closing{false};
  bool listening = false;  // set by the starter thread before it ends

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

void Server::Start() {
  impl_->pool = std::make_unique<WorkerPool>(workers_);
  impl_->starter = std::thread([this] {
    auto address = ParseListenAddress(addr_);
    if (!address) {
      notify_.Push(address.error());
      return;
    }
    try {
      impl_->http = std::make_unique<HttpServer>(
          restinio::external_io_context(impl_->io), [&](auto& settings) {
            settings.port(address->port)
                .address(address->host)
                .protocol(address->v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4())
                .read_next_http_message_timelimit(kReadTimeout)
                .write_http_response_timelimit(kWriteTimeout)
                .handle_request_timeout(kWriteTimeout)
                .incoming_http_msg_limits(
                    restinio::incoming_http_msg_limits_t{}.max_body_size(kMaxBodySize))
                .acceptor_options_setter([v6 = address->v6](auto& options) {
                  options.set_option(asio::ip::tcp::acceptor::reuse_address(true));
                  if (v6) options.set_option(asio::ip::v6_only(false));
                })
                .request_handler([impl = impl_.get()](restinio::request_handle_t req) {
                  return impl->Dispatch(std::move(req));
                });
          });
      impl_->http->open_sync();
      impl_->listening = true;
    } catch (const std::exception& e) {
      notify_.Push(Error(fmt::format("listen tcp {}: {}", addr_, e.what())));
      return;
    }
    for (size_t i = 0; i < kIoThreads; ++i) {
      impl_->io_threads.emplace_back([this] {
        auto guard = asio::make_work_guard(impl_->io);
        try {
          impl_->io.run();
        } catch (const std::exception& e) {
          impl_->log.Error("http transport", {{"err", std::string_view(e.what())}});
        }
      });
    }
  });
}

restinio::request_handling_status_t Server::Impl::Dispatch(restinio::request_handle_t req) {
  const bool keep_alive = req->header().should_keep_alive();
  if (closing.load()) {
    req->create_response(StatusLine(503)).connection_close().done();
    return restinio::request_accepted();
  }
  {
    std::lock_guard lock(mu);
    ++in_flight;
  }
  auto job = [this, req, keep_alive] {
    TransportResponder responder(req, keep_alive && !closing.load());
    try {
      Request request = Convert(*req);
      handler(request, responder);
    } catch (const std::exception& e) {
      log.Error("http handler", {{"err", std::string_view(e.what())}});
    } catch (...) {
      log.Error("http handler", {{"err", "unknown exception"}});
    }
    if (!responder.Replied()) responder.Send(Response{500, {}, {}});
    std::lock_guard lock(mu);
    if (--in_flight == 0) idle.notify_all();
  };
  if (!pool->Post(std::move(job))) {
    req->create_response(StatusLine(503)).connection_close().done();
    std::lock_guard lock(mu);
    if (--in_flight == 0) idle.notify_all();
  }
  return restinio::request_accepted();
}

Status Server::Shutdown() {
  if (impl_->closing.exchange(true)) return {};
  if (impl_->starter.joinable()) impl_->starter.join();
  if (impl_->listening) {
    std::promise<void> closed;
    asio::post(impl_->io, [this, &closed] {
      try {
        impl_->http->close_sync();
      } catch (const std::exception&) {
      }
      closed.set_value();
    });
    closed.get_future().wait_for(shutdown_timeout_);
  }
  bool drained;
  {
    std::unique_lock lock(impl_->mu);
    drained =
        impl_->idle.wait_for(lock, shutdown_timeout_, [this] { return impl_->in_flight == 0; });
  }
  impl_->io.stop();
  for (auto& t : impl_->io_threads) t.join();
  impl_->io_threads.clear();
  impl_->pool->Stop(drained);
  notify_.Push(Error("http: Server closed", ErrorCode::kClosed));
  if (!drained) return Unexpected("context deadline exceeded", ErrorCode::kTimeout);
  return {};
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

}  // namespace morvane::server
