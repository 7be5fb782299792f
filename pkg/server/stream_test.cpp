#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pkg/server/server.h"
#include "pkg/testutil/net.h"

namespace morvane::server {
namespace {

// A stream that a handler handed over before returning.
struct Handoff {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_ptr<StreamWriter> writer;  // GUARDED_BY(mu)

  std::unique_ptr<StreamWriter> Take() {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [this] { return writer != nullptr; });
    return std::move(writer);
  }
};

// Connects, sends a GET and returns the socket (-1 on failure).
int Get(uint16_t port) {
  const int fd = testutil::ConnectLoopback(port);
  if (fd < 0) return -1;
  const std::string request = "GET /events HTTP/1.1\r\nHost: test\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), 0);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Reads until `text` has arrived or the peer stops sending; returns what came.
std::string ReadUntil(int fd, std::string_view text) {
  std::string got;
  char buffer[4096];
  while (got.find(text) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(ServerStreamTest, AStreamOutlivesItsHandlerAndShutdownEndsIt) {
  const uint16_t port = testutil::FreeLoopbackPort();
  Handoff handoff;
  auto server = Server::New(
      [&](Request&, Responder& responder) {
        auto writer = responder.Stream(200, {{"Content-Type", "text/event-stream"}});
        std::lock_guard lock(handoff.mu);
        handoff.writer = std::move(writer);
        handoff.cv.notify_all();
      },
      {Port("127.0.0.1:" + std::to_string(port))});
  ASSERT_TRUE(testutil::WaitForListener(port));
  const int fd = Get(port);
  ASSERT_GE(fd, 0);
  auto writer = handoff.Take();
  ASSERT_NE(writer, nullptr);

  // The handler has returned; the headers are out and pieces written now still arrive.
  const std::string head = ReadUntil(fd, "\r\n\r\n");
  EXPECT_NE(head.find("200 OK"), std::string::npos) << head;
  EXPECT_NE(head.find("text/event-stream"), std::string::npos) << head;
  ASSERT_TRUE(writer->Write("data:one\n\n"));
  EXPECT_NE(ReadUntil(fd, "data:one").find("data:one"), std::string::npos);

  // Shut-down does not wait for the stream, ends the reply, and later writes fail.
  ASSERT_TRUE(server->Shutdown());
  EXPECT_FALSE(writer->Write("data:two\n\n"));
  const std::string rest = ReadUntil(fd, "0\r\n\r\n");
  EXPECT_EQ(rest.find("data:two"), std::string::npos);
  server.reset();
  writer.reset();  // after the transport is gone: nothing left to touch
  ::close(fd);
}

}  // namespace
}  // namespace morvane::server
