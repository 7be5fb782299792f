#include "pkg/server/connection.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace morvane::server {
namespace {

constexpr size_t kFileChunk = 64 * 1024;

bool HasBody(int status) { return status >= 200 && status != 204 && status != 304; }

Response StatusReply(int status) {
  return Response{
      status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string(ReasonPhrase(status))};
}

}  // namespace

std::string PeerAddress(asio::ip::address address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

std::string FormatHead(int status, const HeaderList& headers, bool keep_alive,
                       std::optional<uint64_t> content_length, bool chunked) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, ReasonPhrase(status));
  for (const auto& h : headers) {
    head += h.name;
    head += ": ";
    head += h.value;
    head += "\r\n";
  }
  if (chunked) head += "Transfer-Encoding: chunked\r\n";
  if (content_length && HasBody(status))
    head += fmt::format("Content-Length: {}\r\n", *content_length);
  head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return head;
}

Connection::Connection(asio::ip::tcp::socket socket, const ConnectionSettings& settings,
                       AddressSlots::Slot slot)
    : settings_(settings),
      slot_(std::move(slot)),
      socket_(std::move(socket)),
      strand_(asio::make_strand(socket_.get_executor())),
      read_timer_(strand_),
      write_timer_(strand_),
      reader_(settings.limits) {
  asio::error_code ec;
  const auto endpoint = socket_.remote_endpoint(ec);
  if (!ec) {
    remote_ip_ = PeerAddress(endpoint.address());
    remote_port_ = endpoint.port();
  }
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void Connection::Start() {
  asio::dispatch(strand_, [self = shared_from_this()] { self->ReadMore(); });
}

Connection::Clock::time_point Connection::ReadDeadline() const {
  if (lingering_) return linger_until_;
  if (reader_.reading_body()) return window_start_ + settings_.read_timeout;
  if (head_started_) return *head_started_ + settings_.read_timeout;
  return Clock::now() + settings_.read_timeout;  // idle: waiting for the next request
}

void Connection::ArmReadTimer() {
  read_timer_.expires_at(ReadDeadline());
  read_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    // A timer set again after it fired is not a time-out of the new wait.
    if (ec || self->read_timer_.expiry() > Clock::now()) return;
    self->OnReadDeadline();
  });
}

void Connection::OnReadDeadline() {
  // Without a read under way the time-out is stale: the read it bounded ended in time.
  if (closed_ || handling_ || !reading_) return;
  if (lingering_ || (!head_started_ && !reader_.reading_body())) return CloseNow();
  // A head or a body that did not come in time. The read under way ends first (it may be
  // filling the body); its handler then answers.
  timed_out_ = true;
  asio::error_code ec;
  socket_.cancel(ec);
}

void Connection::AnswerTimeout() {
  timed_out_ = false;
  if (reader_.reading_body()) return AnswerFromHead(StatusReply(408));
  Refuse(StatusReply(408));
}

void Connection::ReadMore() {
  if (reading_ || closed_) return;
  // The rest of a large declared body is read straight into the request, without passing
  // through the read buffer: fewer reads and no copy of the bytes.
  size_t room = 0;
  char* body = nullptr;
  if (!lingering_) {
    try {
      body = reader_.BodyRoom(room);
    } catch (const std::bad_alloc&) {
      return Fail();
    }
  }
  reading_ = true;
  ArmReadTimer();
  if (body != nullptr && room > read_buffer_.size()) {
    socket_.async_read_some(asio::buffer(body, room),
                            asio::bind_executor(strand_, [self = shared_from_this()](
                                                             const asio::error_code& ec, size_t n) {
                              self->OnBodyRead(ec, n);
                            }));
    return;
  }
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec,
                                                               size_t n) { self->OnRead(ec, n); }));
}

void Connection::CountBodyBytes(size_t n) {
  window_bytes_ += n;
  if (window_bytes_ < settings_.min_body_bytes) return;
  window_start_ = Clock::now();
  window_bytes_ = 0;
}

void Connection::OnRead(const asio::error_code& ec, size_t n) {
  reading_ = false;
  read_timer_.cancel();
  if (closed_) return;
  if (lingering_) {
    // The reply is out and the rest of the request is thrown away: as much as it declared,
    // else up to its limit.
    lingered_ += n;
    const uint64_t bound = std::max(reader_.content_length().value_or(0), reader_.body_limit());
    if (ec || lingered_ > bound) return CloseNow();
    return ReadMore();
  }
  try {
    if (timed_out_) return AnswerTimeout();
    if (ec) return CloseNow();
    if (reader_.reading_body()) CountBodyBytes(n);
    pending_ = std::string_view(read_buffer_.data(), n);
    Parse();
  } catch (const std::exception&) {
    Fail();
  }
}

void Connection::OnBodyRead(const asio::error_code& ec, size_t n) {
  reading_ = false;
  read_timer_.cancel();
  if (closed_) return;
  try {
    if (timed_out_) return AnswerTimeout();
    if (ec) return CloseNow();
    CountBodyBytes(n);
    const auto event = reader_.FeedBody(n);
    if (event == MessageReader::Event::kNeedMore) return ReadMore();
    OnEvent(event);
  } catch (const std::exception&) {
    Fail();
  }
}

void Connection::Parse() {
  while (!closed_ && !lingering_ && !handling_) {
    if (pending_.empty()) return ReadMore();
    if (!head_started_ && !reader_.reading_body()) head_started_ = Clock::now();
    size_t used = 0;
    const auto event = reader_.Feed(pending_, used);
    pending_.remove_prefix(used);
    if (!OnEvent(event)) return;
  }
}

bool Connection::OnEvent(MessageReader::Event event) {
  switch (event) {
    case MessageReader::Event::kNeedMore:
      return true;
    case MessageReader::Event::kHead:
      return OnHead();
    case MessageReader::Event::kMessage: {
      handling_ = true;
      const bool keep_alive = reader_.keep_alive();
      settings_.dispatch(shared_from_this(), reader_.TakeRequest(), keep_alive);
      // Cleared once dispatch has counted the request: shut-down always sees one of the two.
      receiving_.store(false);
      return false;
    }
    case MessageReader::Event::kError: {
      const int status = reader_.error_status();
      // A request whose head was read is answered through dispatch, so that it is logged;
      // without memory to spare (503) it is answered here.
      if (reader_.head_complete() && status != 503) {
        AnswerFromHead(StatusReply(status));
      } else {
        Refuse(StatusReply(status));
      }
      return false;
    }
  }
  return false;
}

bool Connection::OnHead() {
  Request& head = reader_.head();
  head.remote_ip = remote_ip_;
  head.remote_port = remote_port_;
  HeadVerdict verdict = settings_.head_check ? settings_.head_check(head) : HeadVerdict{};
  const bool fits = reader_.LimitBody(
      verdict.max_body != 0 ? verdict.max_body : settings_.limits.max_body_size, verdict.admitted);
  if (verdict.reply || !fits) {
    AnswerFromHead(verdict.reply ? std::move(*verdict.reply) : StatusReply(413));
    return false;
  }
  head_started_.reset();
  window_start_ = Clock::now();
  window_bytes_ = 0;
  receiving_.store(true);
  if (reader_.expects_continue()) Push(Piece::Bytes("HTTP/1.1 100 Continue\r\n\r\n"));
  return true;
}

void Connection::AnswerFromHead(Response reply) {
  handling_ = true;
  Request request = reader_.TakeRequest();
  request.body = std::string();  // what came of it is not kept
  request.head_reply = std::move(reply);
  settings_.dispatch(shared_from_this(), std::move(request), false);
  receiving_.store(false);
}

void Connection::Refuse(Response reply) {
  handling_ = true;
  receiving_.store(false);
  const bool head_only = reader_.head().method == "HEAD";
  std::string bytes = FormatHead(reply.status, reply.headers, false, reply.body.size());
  if (!head_only) bytes += reply.body;
  Push(Piece::Bytes(std::move(bytes)));
  Push(Piece::End(false));
}

void Connection::Fail() {
  if (closed_) return;
  if (handling_) return CloseNow();
  try {
    reader_.Reset();  // what the request holds goes now, not when the connection ends
    Refuse(StatusReply(503));
  } catch (const std::exception&) {
    CloseNow();
  }
}

void Connection::Queue(std::string bytes) {
  asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
    self->Push(Piece::Bytes(std::move(bytes)));
  });
}

void Connection::QueueFile(FileBody file) {
  asio::post(strand_, [self = shared_from_this(), file = std::move(file)]() mutable {
    self->Push(Piece::File(std::move(file)));
  });
}

void Connection::WatchPeer() {
  asio::post(strand_, [self = shared_from_this()] { self->Watch(); });
}

void Connection::Watch() {
  // A wait left from an earlier reply serves this one too.
  if (closed_ || lingering_ || !handling_ || watching_) return;
  watching_ = true;
  socket_.async_wait(
      asio::socket_base::wait_read,
      asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec) {
        self->OnPeerReadable(ec);
      }));
}

void Connection::OnPeerReadable(const asio::error_code& ec) {
  watching_ = false;
  // Once the reply is over, what arrives is the next request's and the reads take it.
  if (closed_ || !handling_ || ec == asio::error::operation_aborted) return;
  if (ec) return CloseNow();
  char byte = 0;
  const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return CloseNow();  // the client closed its side
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Watch();
    return CloseNow();  // reset
  }
  // Bytes of a next request: they wait in the socket until the reply is out.
}

void Connection::End(bool keep_alive) {
  asio::post(strand_,
             [self = shared_from_this(), keep_alive] { self->Push(Piece::End(keep_alive)); });
}

void Connection::Finish(std::string bytes, bool keep_alive) {
  asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes), keep_alive]() mutable {
    self->Push(Piece::Bytes(std::move(bytes)));
    self->Push(Piece::End(keep_alive));
  });
}

void Connection::Drain() {
  asio::post(strand_, [self = shared_from_this()] {
    self->stopping_ = true;
    if (!self->handling_ && !self->receiving_.load()) self->CloseNow();
  });
}

void Connection::Close() {
  asio::post(strand_, [self = shared_from_this()] {
    self->stopping_ = true;
    if (!self->handling_) return self->CloseNow();
    self->Push(Piece::End(false));  // after the reply being written
  });
}

void Connection::Push(Piece piece) {
  if (closed_ || lingering_) return;  // a file is given up with the piece
  out_.push_back(std::move(piece));
  WriteNext();
}

void Connection::WriteNext() {
  while (!writing_ && !closed_ && !lingering_ && !out_.empty()) {
    Piece& piece = out_.front();
    if (piece.end) {
      const bool keep_alive = piece.keep_alive;
      out_.pop_front();
      FinishReply(keep_alive);
      continue;
    }
    if (piece.file) {
      if (piece.file.remaining() == 0) {
        out_.pop_front();  // the file is out: its descriptor and slot go
        continue;
      }
      out_buffer_.resize(kFileChunk);
      const ssize_t n = piece.file.Read(out_buffer_.data(), out_buffer_.size());
      if (n <= 0) return CloseNow();  // the file shrank: the declared length cannot be met
      out_buffer_.resize(static_cast<size_t>(n));
    } else {
      out_buffer_ = std::move(piece.bytes);
      out_.pop_front();
      if (out_buffer_.empty()) continue;
    }
    writing_ = true;
    write_timer_.expires_after(settings_.write_timeout);
    write_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
      if (ec || self->write_timer_.expiry() > Clock::now()) return;
      self->CloseNow();
    });
    asio::async_write(
        socket_, asio::buffer(out_buffer_),
        asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec,
                                                                 size_t) { self->OnWritten(ec); }));
  }
}

void Connection::OnWritten(const asio::error_code& ec) {
  writing_ = false;
  write_timer_.cancel();
  if (ec) return CloseNow();
  WriteNext();
}

void Connection::FinishReply(bool keep_alive) {
  handling_ = false;
  // While the server stops, only a request already in the buffer is read; none is waited for.
  if (!keep_alive || (stopping_ && pending_.empty())) return Linger();
  // A request that came in behind this one is already in the buffer. Its reading runs under
  // the same guard as every read: a failure ends this connection, not the I/O thread's work.
  try {
    reader_.Reset();
    head_started_.reset();
    Parse();
  } catch (const std::exception&) {
    Fail();
  }
}

void Connection::Linger() {
  // Closing with unread input would reset the connection and could destroy the reply before
  // the client read it: stop sending, and read until the client closes its side.
  if (stopping_) return CloseNow();
  lingering_ = true;
  linger_until_ = Clock::now() + settings_.read_timeout;
  pending_ = {};
  asio::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec) return CloseNow();
  ReadMore();
}

void Connection::CloseNow() {
  if (closed_) return;
  closed_ = true;
  broken_.store(true);
  receiving_.store(false);
  read_timer_.cancel();
  write_timer_.cancel();
  asio::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  slot_.Release();
  out_.clear();
}

}  // namespace morvane::server
