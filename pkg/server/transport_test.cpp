#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pkg/server/server.h"
#include "pkg/testutil/net.h"

namespace morvane::server {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLimit{500};  // the read and write time-outs of the server under test

// A server with short time-outs, a 1 KB body limit and a head check that refuses "/refused".
// "/slow" takes well past every time-out before it answers; other paths echo the body size.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testutil::FreeLoopbackPort();
    server_ = Server::New(
        [](Request& req, Responder& out) {
          if (req.path == "/slow") std::this_thread::sleep_for(kLimit * 3);
          out.Send({200, {{"Content-Type", "text/plain"}}, std::to_string(req.body.size())});
        },
        {Port("127.0.0.1:" + std::to_string(port_)), Timeouts(kLimit, kLimit), MaxBodySize(1024),
         CheckHead([](const Request& head) -> std::optional<Response> {
           if (head.path != "/refused") return std::nullopt;
           return Response{401, {{"WWW-Authenticate", "Digest"}}, "no"};
         })});
    ASSERT_TRUE(testutil::WaitForListener(port_));
  }

  struct Step {
    std::string send;
    int pause_ms = 0;  // after sending
  };

  // Sends the steps in order, then returns every byte that arrives until the server closes the
  // connection (or 3 s pass).
  std::string Exchange(const std::vector<Step>& steps) {
    const int fd = testutil::ConnectLoopback(port_);
    if (fd < 0) return "no connect";
    for (const auto& step : steps) {
      (void)::send(fd, step.send.data(), step.send.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(milliseconds(step.pause_ms));
    }
    timeval timeout{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string got;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
  }

  uint16_t port_ = 0;
  std::unique_ptr<Server> server_;
};

std::string Post(std::string_view path, size_t length, std::string_view extra = "") {
  return "POST " + std::string(path) +
         " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) + "\r\n" +
         std::string(extra) + "\r\n";
}

TEST_F(Transport, TimeLimitsBoundEachWaitNotTheWholeRequestOrTheHandler) {
  std::vector<Step> slow_upload = {{Post("/echo", 40), 100}};
  for (int i = 0; i < 8; ++i) slow_upload.push_back({"abcde", 150});  // 1.2 s in all
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* want;  // the reply's start; "" for a connection closed without a reply
  } cases[] = {
      {"slow steady upload", slow_upload, "HTTP/1.1 200 OK"},
      {"stalled body", {{Post("/echo", 40) + "abcde", 1200}}, ""},
      {"idle connection", {{"", 1200}}, ""},
      {"handler longer than the limits",
       {{"GET /slow HTTP/1.1\r\nHost: t\r\n\r\n", 0}},
       "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    const std::string got = Exchange(c.steps);
    if (*c.want == '\0') {
      EXPECT_EQ(got, "") << c.name;
    } else {
      EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got;
    }
  }
}

TEST_F(Transport, RefusalsComeBeforeTheBodyIsRead) {
  std::string many_headers = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
  const struct {
    const char* name;
    std::string head;  // sent alone: no body follows
    const char* want;
  } cases[] = {
      {"declared body over the limit", Post("/echo", 5000), "HTTP/1.1 413 "},
      {"refused by the head check", Post("/refused", 1000), "HTTP/1.1 401 "},
      {"head over the limit", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"too many header fields", many_headers + "\r\n", "HTTP/1.1 431 "},
      {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 "},
      {"waits for 100 Continue", Post("/echo", 10, "Expect: 100-continue\r\n"),
       "HTTP/1.1 100 Continue\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string got = Exchange({{c.head, 0}});
    EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got.substr(0, 200);
  }
  // The refusal by the head check is the check's own reply, and the connection closes after it.
  const std::string refused = Exchange({{Post("/refused", 1000), 0}});
  EXPECT_NE(refused.find("WWW-Authenticate: Digest\r\n"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
  EXPECT_TRUE(refused.ends_with("\r\n\r\nno")) << refused;
}

TEST_F(Transport, ChunkedBodiesKeepAliveAndHeadRequests) {
  const std::string chunked =
      "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* name;
    std::string request;
    std::vector<std::string> want;  // in this order in what comes back
    std::string absent;
  } cases[] = {
      {"chunked body", chunked + "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", {"200 OK", "\r\n\r\n5"}, ""},
      {"chunked body over the limit",
       chunked + "800\r\n" + std::string(0x800, 'x') + "\r\n",
       {"HTTP/1.1 413 "},
       "200 OK"},
      {"two requests on one connection",
       Post("/echo", 3) + "abc" + Post("/echo", 1) + "z",
       {"Connection: keep-alive", "\r\n\r\n3", "Connection: keep-alive", "\r\n\r\n1"},
       ""},
      {"HEAD has no body",
       "HEAD /echo HTTP/1.1\r\nHost: t\r\n\r\n",
       {"Content-Length: 1\r\n"},
       "\r\n\r\n0"},
      {"HTTP/1.0 closes", "GET /echo HTTP/1.0\r\n\r\n", {"Connection: close", "\r\n\r\n0"}, ""},
  };
  for (const auto& c : cases) {
    const std::string got = Exchange({{c.request, 0}});
    size_t at = 0;
    for (const auto& piece : c.want) {
      at = got.find(piece, at);
      ASSERT_NE(at, std::string::npos) << c.name << ": " << piece << " in " << got;
      at += piece.size();
    }
    if (!c.absent.empty()) {
      EXPECT_EQ(got.find(c.absent), std::string::npos) << c.name << got;
    }
  }
}

// A server that answers every request with its body, up to 1 MiB.
class LargeBodies : public Transport {
 protected:
  void SetUp() override {
    port_ = testutil::FreeLoopbackPort();
    server_ = Server::New(
        [](Request& req, Responder& out) {
          out.Send({200, {{"Content-Type", "application/octet-stream"}}, req.body});
        },
        {Port("127.0.0.1:" + std::to_string(port_)), Timeouts(kLimit, kLimit),
         MaxBodySize(1 << 20)});
    ASSERT_TRUE(testutil::WaitForListener(port_));
  }
};

// Large bodies are read straight into the request: whatever the pieces they arrive in, the
// handler gets every byte in order, and a request sent right behind one is read whole.
TEST_F(LargeBodies, ArriveWholeInAnyPiecesWithTheNextRequestBehind) {
  std::string body(300 * 1000, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  const std::string first = Post("/echo", body.size()) + body;
  const std::string second = Post("/echo", 5, "Connection: close\r\n") + "tail!";
  const std::string all = first + second;
  const struct {
    const char* name;
    std::vector<size_t> cuts;  // where the bytes are split into separate sends
  } cases[] = {
      {"at once", {}},
      {"head alone, then the body", {first.size() - body.size()}},
      {"head with a little body, then uneven pieces", {100, 20000, 20001, 150000}},
      {"the next request glued to the last piece", {first.size() - 10}},
  };
  for (const auto& c : cases) {
    std::vector<Step> steps;
    size_t from = 0;
    for (size_t cut : c.cuts) {
      steps.push_back({all.substr(from, cut - from), 30});
      from = cut;
    }
    steps.push_back({all.substr(from), 0});
    const std::string got = Exchange(steps);
    const size_t at = got.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(got.substr(at + 4, body.size()), body) << c.name;
    EXPECT_NE(got.find("Content-Length: 5\r\n", at + 4 + body.size()), std::string::npos) << c.name;
    EXPECT_EQ(got.substr(got.size() - 5), "tail!") << c.name;
  }
}

// Clients keep connecting while the server shuts down: the listener is closed while accepts
// complete on the I/O threads (the ThreadSanitizer build checks that the two never touch the
// listener at once), and once Shutdown returns nothing listens on the port.
TEST_F(Transport, ShutdownClosesTheListenerWhileClientsKeepConnecting) {
  std::atomic<bool> stop{false};
  std::atomic<int> connected{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      while (!stop.load()) {
        const int fd = testutil::ConnectLoopback(port_);
        if (fd < 0) continue;
        ++connected;
        (void)::send(fd, "GET /x HTTP/1.1\r\n\r\n", 19, MSG_NOSIGNAL);
        ::close(fd);
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connected.load() < 100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_GE(connected.load(), 100);
  EXPECT_TRUE(server_->Shutdown());
  stop = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(testutil::ConnectLoopback(port_), -1);
}

}  // namespace
}  // namespace morvane::server
