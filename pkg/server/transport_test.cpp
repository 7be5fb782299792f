#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pkg/server/server.h"
#include "pkg/testutil/net.h"

namespace morvane::server {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLimit{500};  // the read and write time-outs of the server under test

// A server with short time-outs, a 64 KiB body limit and a head check that refuses "/refused",
// gives "/small" a 10-byte limit and fails with an exception on "/throws". "/slow" takes well past
// every time-out before it answers; a request answered from its head is sent its refusal (and
// counted); other paths echo the body size.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testutil::FreeLoopbackPort();
    server_ = Server::New(
        [this](Request& req, Responder& out) {
          if (req.head_reply) {
            ++answered_from_head_;
            return out.Send(*req.head_reply);
          }
          if (req.path == "/slow") std::this_thread::sleep_for(kLimit * 3);
          out.Send({200, {{"Content-Type", "text/plain"}}, std::to_string(req.body.size())});
        },
        {Port("127.0.0.1:" + std::to_string(port_)), Timeouts(kLimit, kLimit),
         MaxBodySize(64 * 1024), CheckHead([](const Request& head) {
           HeadVerdict verdict;
           if (head.path == "/small") verdict.max_body = 10;
           if (head.path == "/throws") throw std::runtime_error("head check failed");
           if (head.path == "/refused") {
             verdict.reply = Response{401, {{"WWW-Authenticate", "Digest"}}, "no"};
           }
           return verdict;
         })});
    ASSERT_TRUE(testutil::WaitForListener(port_));
  }

  struct Step {
    std::string send;
    int pause_ms = 0;  // after sending
  };

  // `first`, then `count` times `piece`, with `pause_ms` after each.
  static std::vector<Step> Trickle(std::string first, const std::string& piece, int count,
                                   int pause_ms) {
    std::vector<Step> steps = {{std::move(first), pause_ms}};
    for (int i = 0; i < count; ++i) steps.push_back({piece, pause_ms});
    return steps;
  }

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
  std::atomic<int> answered_from_head_{0};
  std::unique_ptr<Server> server_;
};

std::string Post(std::string_view path, size_t length, std::string_view extra = "") {
  return "POST " + std::string(path) +
         " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) + "\r\n" +
         std::string(extra) + "\r\n";
}

TEST_F(Transport, TimeLimitsBoundTheHeadTheBodysPaceAndIdleTimeNotTheHandler) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* want;  // the reply's start; "" for a connection closed without a reply
  } cases[] = {
      // 1.2 s in all, but more than 1 KiB in every 500 ms.
      {"slow steady upload", Trickle(Post("/echo", 8 * 600), std::string(600, 'x'), 8, 150),
       "HTTP/1.1 200 OK"},
      // Never 500 ms without a byte, but far below 1 KiB in 500 ms.
      {"trickled body", Trickle(Post("/echo", 4000), "abcde", 12, 100), "HTTP/1.1 408 "},
      {"stalled body", {{Post("/echo", 40) + "abcde", 1200}}, "HTTP/1.1 408 "},
      // Each header line comes in time, the head as a whole does not.
      {"trickled head", Trickle("GET /echo HTTP/1.1\r\nHost: t\r\n", "X-A: b\r\n", 12, 100),
       "HTTP/1.1 408 "},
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
      EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got.substr(0, 200);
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
    bool dispatched;  // the handler is given the refusal, so that it can log it
  } cases[] = {
      {"declared body over the server's limit", Post("/echo", 100000), "HTTP/1.1 413 ", true},
      {"declared body over the route's limit", Post("/small", 11), "HTTP/1.1 413 ", true},
      {"refused by the head check", Post("/refused", 1000), "HTTP/1.1 401 ", true},
      {"head over the limit", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 ", false},
      {"too many header fields", many_headers + "\r\n", "HTTP/1.1 431 ", false},
      {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 ", false},
      // ... and gets 408 when no body follows.
      {"waits for 100 Continue", Post("/echo", 10, "Expect: 100-continue\r\n"),
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 408 ", true},
  };
  for (const auto& c : cases) {
    const int before = answered_from_head_.load();
    const std::string got = Exchange({{c.head, 0}});
    EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got.substr(0, 200);
    EXPECT_EQ(answered_from_head_.load() - before, c.dispatched ? 1 : 0) << c.name;
  }
  // The refusal by the head check is the check's own reply, and the connection closes after it.
  const std::string refused = Exchange({{Post("/refused", 1000), 0}});
  EXPECT_NE(refused.find("WWW-Authenticate: Digest\r\n"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
  EXPECT_TRUE(refused.ends_with("\r\n\r\nno")) << refused;
}

// A failure while a request is read ends that connection with 503, also when the request came
// in behind another one and is read as the first reply ends; the server goes on.
TEST_F(Transport, AFailureWhileReadingARequestAnswers503AndClosesThatConnection) {
  const std::string echo = "GET /echo HTTP/1.1\r\nHost: t\r\n\r\n";
  const std::string throws = "GET /throws HTTP/1.1\r\nHost: t\r\n\r\n";
  const struct {
    const char* name;
    std::string send;
    std::vector<std::string> want;  // the status lines in order, then the connection closes
  } cases[] = {
      {"alone", throws, {"HTTP/1.1 503 "}},
      {"behind another request", echo + throws, {"HTTP/1.1 200 ", "HTTP/1.1 503 "}},
  };
  for (const auto& c : cases) {
    const std::string got = Exchange({{c.send, 0}});
    size_t at = 0;
    for (const auto& status : c.want) {
      at = got.find(status, at);
      ASSERT_NE(at, std::string::npos) << c.name << ": " << got;
    }
    EXPECT_NE(got.find("Connection: close\r\n", at), std::string::npos) << c.name << ": " << got;
  }
  EXPECT_TRUE(Exchange({{echo, 0}}).starts_with("HTTP/1.1 200 "));
}

// Framing that a proxy in front could read otherwise is refused, and the connection closes.
TEST_F(Transport, AmbiguousFramingIsRefused) {
  const std::string post = "POST /echo HTTP/1.1\r\nHost: t\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* want;
  } cases[] = {
      {"blank before the colon of Content-Length", post + "Content-Length : 5\r\n\r\nhello",
       "HTTP/1.1 400 "},
      {"blank before the colon of Transfer-Encoding",
       post + "Transfer-Encoding : chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 400 "},
      {"repeated Content-Length", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 400 "},
      {"conflicting Content-Length", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
       "HTTP/1.1 400 "},
      {"Content-Length beside Transfer-Encoding",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
      {"HTTP/1.1 without Host", "GET /echo HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"HTTP/1.0 without Host", "GET /echo HTTP/1.0\r\n\r\n", "HTTP/1.1 200 "},
      // An HTTP/1.0 client knows no interim reply: it gets the answer alone.
      {"100-continue from HTTP/1.0",
       "POST /echo HTTP/1.0\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\nabc",
       "HTTP/1.1 200 "},
  };
  for (const auto& c : cases) {
    const std::string got = Exchange({{c.request, 0}});
    EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got.substr(0, 200);
    if (std::string_view(c.want) == "HTTP/1.1 400 ") {
      EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(answered_from_head_.load(), 0);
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
       chunked + "10001\r\n" + std::string(0x10001, 'x') + "\r\n",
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
        (void)::send(fd, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL);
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

// Reads until `text` has arrived (with an empty `text`, until the peer closes); returns what
// came, followed by "(no close)" when 5 s passed first.
std::string ReadUntil(int fd, std::string_view text) {
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string got;
  char buffer[4096];
  while (text.empty() || got.find(text) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EAGAIN) return got + "(no close)";
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool SendText(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// At shut-down a connection without a request whose head has arrived closes at once, an idle
// one and one with half a head alike, while a body that is still arriving is read to its end
// and answered: the upload below gets the rest of its body only after the other two closed.
TEST_F(Transport, ShutdownFinishesARequestWhoseBodyIsArrivingAndClosesTheOthersAtOnce) {
  const int idle = testutil::ConnectLoopback(port_);
  const int half_head = testutil::ConnectLoopback(port_);
  const int upload = testutil::ConnectLoopback(port_);
  ASSERT_GE(std::min({idle, half_head, upload}), 0);
  ASSERT_TRUE(SendText(idle, "GET /echo HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_NE(ReadUntil(idle, "keep-alive\r\n\r\n0").find("200 OK"), std::string::npos);
  ASSERT_TRUE(SendText(half_head, "GET /echo HTTP/1.1\r\nHost:"));
  // The interim reply says that the server has read the upload's head.
  ASSERT_TRUE(SendText(upload, Post("/echo", 3000, "Expect: 100-continue\r\n")));
  ASSERT_NE(ReadUntil(upload, "\r\n\r\n").find("100 Continue"), std::string::npos);
  ASSERT_TRUE(SendText(upload, std::string(2000, 'a')));

  Status stopped;
  std::thread stopper([&] { stopped = server_->Shutdown(); });
  EXPECT_EQ(ReadUntil(idle, ""), "");
  EXPECT_EQ(ReadUntil(half_head, ""), "");
  EXPECT_TRUE(SendText(upload, std::string(1000, 'b')));
  const std::string reply = ReadUntil(upload, "");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
  EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n3000")) << reply;
  stopper.join();
  EXPECT_TRUE(stopped) << stopped.error().text();
  for (int fd : {idle, half_head, upload}) ::close(fd);
}

// Asks for one reply on the open connection `fd`: its status line, "closed" when the server
// closed the connection without one, "silent" when nothing came within 2 s.
std::string Ask(int fd) {
  const std::string request = "GET /echo HTTP/1.1\r\nHost: t\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n == 0 || (n < 0 && errno == ECONNRESET)) return "closed";
  if (n < 0) return "silent";
  const std::string got(buffer, static_cast<size_t>(n));
  return got.substr(0, got.find("\r\n"));
}

TEST(ServerConnectionLimits, AConnectionOverACapIsClosedAtOnceAndItsPlaceComesBack) {
  const uint16_t port = testutil::FreeLoopbackPort();
  auto server = Server::New(
      [](Request&, Responder& out) {
        out.Send({200, {}, "ok"});
      },
      {Port("127.0.0.1:" + std::to_string(port)), ConnectionLimits(3, 2)});
  ASSERT_TRUE(testutil::WaitForListener(port));
  std::vector<int> open;
  auto connect = [&](const char* from) {
    const int fd = testutil::ConnectLoopback(port, from);
    if (fd >= 0) open.push_back(fd);
    return fd;
  };
  const struct {
    const char* from;
    const char* want;
  } steps[] = {
      {"127.0.0.1", "HTTP/1.1 200 OK"}, {"127.0.0.1", "HTTP/1.1 200 OK"},
      {"127.0.0.1", "closed"},                                    // over the cap of its address
      {"127.0.0.2", "HTTP/1.1 200 OK"}, {"127.0.0.3", "closed"},  // over the cap in all
  };
  for (const auto& step : steps) {
    const int fd = connect(step.from);
    ASSERT_GE(fd, 0) << step.from;
    EXPECT_EQ(Ask(fd), step.want) << step.from;
  }
  // The first client leaves: its place goes to the next one once the server has seen it go.
  ::close(open.front());
  std::string got;
  for (int i = 0; i < 50 && got != "HTTP/1.1 200 OK"; ++i) {
    std::this_thread::sleep_for(milliseconds(20));
    got = Ask(connect("127.0.0.3"));
  }
  EXPECT_EQ(got, "HTTP/1.1 200 OK");
  for (size_t i = 1; i < open.size(); ++i) ::close(open[i]);
}

}  // namespace
}  // namespace morvane::server
