#include "pkg/server/file_body.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/server/server.h"
#include "pkg/testutil/eventually.h"
#include "pkg/testutil/net.h"
#include "pkg/testutil/process.h"

namespace morvane::server {
namespace {

using testutil::Eventually;

constexpr size_t kFileSize = 8 << 20;  // far more than the socket buffers hold

// True while this process holds a descriptor of `path`.
bool IsOpen(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == path) return true;
  }
  return false;
}

// Receives exactly `n` bytes (fewer when the peer closes first), in reads of at most `step`.
std::string Receive(int fd, size_t n, size_t step) {
  std::string got;
  std::string buffer(step, '\0');
  while (got.size() < n) {
    const ssize_t r = ::recv(fd, buffer.data(), std::min(step, n - got.size()), 0);
    if (r <= 0) break;
    got.append(buffer.data(), static_cast<size_t>(r));
  }
  return got;
}

// The head of a reply, read a byte at a time so that nothing of the body is taken.
std::string ReadHead(int fd) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) head.push_back(c);
  return head;
}

// A server that answers every GET with one large file, holding a download slot of the
// client's address while the body is sent.
class FileReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::path(dir_.path()) / "picture.bin").string();
    content_.resize(kFileSize);
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(path_, std::ios::binary) << content_;
    port_ = testutil::FreeLoopbackPort();
    server_ = Server::New(
        [this](Request& req, Responder& out) {
          auto file = FileBody::Open(path_);
          if (!file) return out.Send({404, {}, {}});
          file->Hold(slots_->Acquire(req.remote_ip));
          out.SendFile(200, {{"Content-Type", "application/octet-stream"}}, std::move(*file));
        },
        {Port("127.0.0.1:" + std::to_string(port_))});
    ASSERT_TRUE(testutil::WaitForListener(port_));
  }

  // Connects with a small receive buffer, asks for the file and reads the reply's head.
  int Ask(std::string& head) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 8192;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = "GET /picture HTTP/1.1\r\nHost: t\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), 0);
    head = ReadHead(fd);
    return fd;
  }

  testutil::TempDir dir_;
  std::string path_;
  std::string content_;
  uint16_t port_ = 0;
  const std::shared_ptr<AddressSlots> slots_ = AddressSlots::New(10, 10);
  std::unique_ptr<Server> server_;
};

TEST_F(FileReplyTest, ASlowReaderGetsTheWholeFileAndTheSlotAndDescriptorGoAfter) {
  std::string head;
  const int fd = Ask(head);
  ASSERT_GE(fd, 0);
  EXPECT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(kFileSize)), std::string::npos) << head;
  // The reader has taken nothing of the body: the file is still being sent.
  EXPECT_EQ(slots_->held(), 1u);
  EXPECT_TRUE(IsOpen(path_));

  // Small reads: the server's writes only ever partly complete.
  const std::string body = Receive(fd, kFileSize, 4096);
  ASSERT_EQ(body.size(), kFileSize);
  EXPECT_TRUE(body == content_);
  EXPECT_TRUE(Eventually([&] { return slots_->held() == 0 && !IsOpen(path_); }));

  // The connection goes on with the next request.
  const std::string again = "GET /again HTTP/1.1\r\nHost: t\r\n\r\n";
  ASSERT_EQ(::send(fd, again.data(), again.size(), 0), static_cast<ssize_t>(again.size()));
  head = ReadHead(fd);
  EXPECT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
  EXPECT_EQ(Receive(fd, kFileSize, 1 << 20).size(), kFileSize);
  ::close(fd);
}

TEST_F(FileReplyTest, APeerThatClosesMidFileEndsTheReplyAndGivesBackTheSlotAndDescriptor) {
  std::string head;
  const int fd = Ask(head);
  ASSERT_GE(fd, 0);
  ASSERT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
  ASSERT_EQ(Receive(fd, 100 * 1024, 4096).size(), 100u * 1024);
  EXPECT_EQ(slots_->held(), 1u);
  ::close(fd);  // with the rest unread: the server's next write fails
  EXPECT_TRUE(Eventually([&] { return slots_->held() == 0 && !IsOpen(path_); }));

  // The server goes on serving the file whole.
  const int again = Ask(head);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(Receive(again, kFileSize, 1 << 20) == content_);
  ::close(again);
}

}  // namespace
}  // namespace morvane::server
