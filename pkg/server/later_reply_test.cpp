// Deferred replies and the watch for a client's close, through the real transport.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "pkg/server/server.h"
#include "pkg/testutil/eventually.h"
#include "pkg/testutil/net.h"

namespace morvane::server {
namespace {

using namespace std::chrono_literals;
using testutil::Eventually;

// The replies that handlers handed over, in order of arrival.
class Handoffs {
 public:
  void Put(std::unique_ptr<LaterReply> later) {
    std::lock_guard lock(mu_);
    replies_.push_back(std::move(later));
    cv_.notify_all();
  }
  // Gives up after 10 s with nullptr, so a handler that never defers fails the test instead of
  // hanging it. Replies come out in the order they were put in.
  std::unique_ptr<LaterReply> Take() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [this] { return !replies_.empty(); });
    if (replies_.empty()) return nullptr;
    auto later = std::move(replies_.front());
    replies_.pop_front();
    return later;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<LaterReply>> replies_;  // GUARDED_BY(mu_)
};

// A connection to `port` that sent `request`.
int Ask(uint16_t port, const std::string& request) {
  const int fd = testutil::ConnectLoopback(port);
  if (fd < 0) return -1;
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  return fd;
}

// What arrives until `end` is in it, the peer closes or 10 s pass.
std::string ReadUntil(int fd, std::string_view end) {
  std::string got;
  char buffer[4096];
  // The whole text is searched after each read, since `end` may arrive split over two of them.
  // Bytes that came after `end` in the last read are returned as well.
  while (got.find(end) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 is the peer's close, a negative count an error or the receive timeout that Ask set; the
    // caller then gets what came so far.
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// A server with one worker: "/later" hands its reply over, "/stream" its stream, anything
// else is answered at once.
class LaterReplyTest : public ::testing::Test {
 protected:
  // Called by each test instead of SetUp, so that a test can choose how long Shutdown waits for
  // pending replies.
  void Start(std::chrono::milliseconds grace = 3000ms) {
    port_ = testutil::FreeLoopbackPort();
    server_ = Server::New(
        [this](Request& req, Responder& out) {
          // The handler ends here without replying; the handle in later_ now carries the reply.
          if (req.path == "/later") return later_.Put(out.Defer());
          if (req.path == "/stream") {
            // Held across both the call and the assignment: the handler runs on a worker thread,
            // while the test reads stream_ from its own.
            std::lock_guard lock(mu_);
            stream_ = out.Stream(200, {});
            return;
          }
          out.Send({200, {}, "now"});
        },
        {Port("127.0.0.1:" + std::to_string(port_)), Workers(1),
         [grace](Server& s) { s.set_shutdown_timeout(grace); }});
    ASSERT_TRUE(testutil::WaitForListener(port_));
  }

  static constexpr char kLater[] = "GET /later HTTP/1.1\r\nHost: t\r\n\r\n";
  static constexpr char kNow[] = "GET /now HTTP/1.1\r\nHost: t\r\n\r\n";

  uint16_t port_ = 0;
  Handoffs later_;
  std::mutex mu_;
  std::unique_ptr<StreamWriter> stream_;  // GUARDED_BY(mu_)
  // Declared last and so destroyed first, while the members that its handler uses still exist.
  std::unique_ptr<Server> server_;
};

TEST_F(LaterReplyTest, ADeferredReplyHoldsNoWorkerAndIsSentFromAnotherThread) {
  Start();
  const int waiting = Ask(port_, kLater);
  auto later = later_.Take();
  ASSERT_NE(later, nullptr);
  // The only worker is free while the reply waits.
  const int other = Ask(port_, kNow);
  EXPECT_NE(ReadUntil(other, "now").find("200 OK"), std::string::npos);
  ::close(other);

  // The join makes sure that this Send has returned before the handle is used again below: a
  // LaterReply serves one call at a time.
  std::thread([&] { later->Send({201, {{"X-Late", "1"}}, "late"}); }).join();
  const std::string reply = ReadUntil(waiting, "late");
  EXPECT_NE(reply.find("HTTP/1.1 201 Created"), std::string::npos) << reply;
  EXPECT_NE(reply.find("X-Late: 1"), std::string::npos) << reply;
  later->Send({500, {}, "ignored"});  // the first reply won

  // The connection is kept for the next request.
  const std::string next = kNow;
  (void)::send(waiting, next.data(), next.size(), MSG_NOSIGNAL);
  const std::string second = ReadUntil(waiting, "now");
  EXPECT_NE(second.find("200 OK"), std::string::npos) << second;
  // A second reply sent by mistake would come ahead of this one on the same connection, so its
  // text would show up in what was read.
  EXPECT_EQ(second.find("ignored"), std::string::npos) << second;
  ::close(waiting);
}

TEST_F(LaterReplyTest, AClientThatClosesIsSeenGoneWithoutAnyWrite) {
  Start();
  const int deferred = Ask(port_, kLater);
  auto later = later_.Take();
  ASSERT_NE(later, nullptr);
  const int streaming = Ask(port_, "GET /stream HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_NE(ReadUntil(streaming, "\r\n\r\n").find("200 OK"), std::string::npos);
  // The stream's head is sent while the handler holds mu_. Once the head has arrived, taking the
  // lock waits until stream_ has been assigned.
  std::lock_guard lock(mu_);
  ASSERT_NE(stream_, nullptr);
  EXPECT_FALSE(later->Gone());
  EXPECT_FALSE(stream_->Closed());

  ::close(deferred);
  ::close(streaming);
  // Polled, because the server learns of the close on its own threads, some time after close
  // returns here.
  EXPECT_TRUE(Eventually([&] { return later->Gone() && stream_->Closed(); }));
  EXPECT_FALSE(stream_->Write("data:x\n\n"));
}

TEST_F(LaterReplyTest, AReplyDroppedUnsentAnswers500) {
  Start();
  const int fd = Ask(port_, kLater);
  // Destroying the handle is what triggers the answer; nothing else in the test replies.
  later_.Take().reset();
  EXPECT_NE(ReadUntil(fd, "\r\n\r\n").find("HTTP/1.1 500 "), std::string::npos);
  ::close(fd);
}

TEST_F(LaterReplyTest, ShutdownWaitsForDeferredRepliesWithinItsGrace) {
  // A grace far longer than the 100 ms pause below, so that a slow machine does not run into its
  // end.
  Start(10s);
  const int fd = Ask(port_, kLater);
  auto later = later_.Take();
  ASSERT_NE(later, nullptr);
  // Shutdown blocks while the reply is pending, so it needs a thread of its own; the test thread
  // has to stay free to send.
  std::thread shutdown([&] { EXPECT_TRUE(server_->Shutdown()); });
  std::this_thread::sleep_for(100ms);  // the shut-down is waiting
  later->Send({200, {}, "in time"});
  shutdown.join();
  EXPECT_NE(ReadUntil(fd, "in time").find("in time"), std::string::npos);
  ::close(fd);
}

TEST_F(LaterReplyTest, ShutdownAnswers503ToWhatIsStillUnsentAfterItsGrace) {
  Start(200ms);
  const int fd = Ask(port_, kLater);
  auto later = later_.Take();
  ASSERT_NE(later, nullptr);
  // Nothing is sent meanwhile, so this returns once the 200 ms have passed, with an error even
  // though the client gets an answer.
  const auto status = server_->Shutdown();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "context deadline exceeded");
  const std::string reply = ReadUntil(fd, "\r\n\r\n");
  EXPECT_NE(reply.find("HTTP/1.1 503 "), std::string::npos) << reply;
  EXPECT_NE(reply.find("Retry-After: 1"), std::string::npos) << reply;
  EXPECT_TRUE(later->Gone());
  later->Send({200, {}, "too late"});  // after the transport ended: nothing to touch
  // The server goes before the handle, so that the handle's destructor, too, runs with no server
  // left.
  server_.reset();
  later.reset();
  ::close(fd);
}

}  // namespace
}  // namespace morvane::server
