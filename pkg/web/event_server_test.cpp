/*
 * Runs a real EventServer and its delivery thread against in-memory writers. Join subscribes a
 * recording client directly, while Opener goes through Serve and so through the caps. Delivery is
 * asynchronous, so the tests poll with Eventually and then check what arrived. A keep-alive of 60
 * s keeps comment lines out of a test, and one of 20 ms brings them quickly; StuckWriter holds the
 * delivery thread inside a write to make queue states predictable.
 */
#include "pkg/web/event_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "pkg/web/sse.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

using namespace std::chrono_literals;

// A client connection: keeps what was written; "hangs up" on request, seen at the next write
// (`gone`) or at once, as the transport sees a close (`closed`).
struct Client {
  // Guards received, which the delivery thread appends to while the test reads it.
  std::mutex mu;
  std::string received;
  std::atomic<bool> gone{false};
  std::atomic<bool> closed{false};

  std::string Received() {
    std::lock_guard lock(mu);
    return received;
  }
};

class FakeWriter final : public server::StreamWriter {
 public:
  explicit FakeWriter(std::shared_ptr<Client> client) : client_(std::move(client)) {}
  bool Write(std::string_view data) override {
    // A client that is gone records nothing, and the failed write is what tells the server.
    if (client_->gone) return false;
    std::lock_guard lock(client_->mu);
    client_->received.append(data);
    return true;
  }
  bool Closed() const override { return client_->closed; }

 private:
  std::shared_ptr<Client> client_;
};

// The test and the writer share the client, so its text can still be read after the server has
// dropped the writer.
std::shared_ptr<Client> Join(EventServer& server, const std::string& stream) {
  auto client = std::make_shared<Client>();
  server.Subscribe(stream, std::make_unique<FakeWriter>(client));
  return client;
}

// Options with that buffer, keep-alive interval and unsubscribe callback.
EventServer::Options Sized(size_t buffer, std::chrono::milliseconds keep_alive,
                           EventServer::UnsubscribeFunc on_unsubscribe = {}) {
  EventServer::Options options;
  options.buffer = buffer;
  options.keep_alive = keep_alive;
  options.on_unsubscribe = std::move(on_unsubscribe);
  return options;
}

// Waits (bounded) until `done` holds; the test then checks what it needs.
template <class Fn>
bool Eventually(Fn done) {
  // At most 500 sleeps of 10 ms, about five seconds. The condition is evaluated once more after
  // the loop, even when it has just held, so a condition with side effects must bear a repeat.
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(EventServerTest, ClientsGetTheEventsPublishedAfterTheyCameInOrder) {
  EventServer server(Sized(1024, 60s));
  EXPECT_FALSE(server.Publish("s1", "lost"));  // no stream yet
  auto first = Join(server, "s1");
  ASSERT_TRUE(server.Publish("s1", "{\"current\":1}"));
  // The first event must have been written before the second client joins. Were it still on its
  // way, the late client could be in the list when the batch goes out and receive it too.
  ASSERT_TRUE(Eventually([&] { return !first->Received().empty(); }));
  auto late = Join(server, "s1");
  auto elsewhere = Join(server, "s2");
  for (int i = 2; i <= 200; ++i) ASSERT_TRUE(server.Publish("s1", std::to_string(i)));

  std::string all = EventFrame("", "{\"current\":1}");
  std::string after;
  for (int i = 2; i <= 200; ++i) after += EventFrame("", std::to_string(i));
  all += after;
  ASSERT_TRUE(Eventually([&] { return first->Received() == all; })) << first->Received();
  ASSERT_TRUE(Eventually([&] { return late->Received() == after; })) << late->Received();
  // Nothing was published to s2, and its first comment line is a minute away.
  EXPECT_EQ(elsewhere->Received(), "");
}

TEST(EventServerTest, IdleStreamsGetCommentLines) {
  EventServer server(Sized(1024, 20ms));
  auto client = Join(server, "s");
  // Two frames in a row show that the line repeats and that nothing else comes between.
  ASSERT_TRUE(Eventually([&] {
    return client->Received().starts_with(std::string(kKeepAliveFrame) +
                                          std::string(kKeepAliveFrame));
  }));
  EXPECT_TRUE(server.HasStream("s"));
}

TEST(EventServerTest, AClientThatLeftIsReportedOnceAndItsStreamRemoved) {
  // Declared before the server, so that both outlive the delivery thread, which uses them in the
  // callback.
  std::mutex mu;
  std::vector<std::string> left;
  auto on_unsubscribe = [&](EventServer& s, const std::string& id) {
    {
      std::lock_guard lock(mu);
      left.push_back(id);
    }
    // Removing the stream from inside its own callback works because the server holds no lock
    // during the call.
    s.RemoveStream(id);
  };
  EventServer server(Sized(1024, 20ms, on_unsubscribe));
  auto leaving = Join(server, "a");
  auto staying = Join(server, "b");
  // Noticed at the next write, which is the comment line due within about 20 ms.
  leaving->gone = true;
  ASSERT_TRUE(Eventually([&] { return !server.HasStream("a"); }));
  EXPECT_FALSE(server.Publish("a", "dropped"));
  EXPECT_TRUE(server.Publish("b", "kept"));
  // Searched for rather than compared whole, since comment lines may surround the event.
  ASSERT_TRUE(Eventually(
      [&] { return staying->Received().find(EventFrame("", "kept")) != std::string::npos; }));
  std::lock_guard lock(mu);
  EXPECT_EQ(left, std::vector<std::string>{"a"});
}

// A client whose first write waits until the test lets it go.
class StuckWriter final : public server::StreamWriter {
 public:
  explicit StuckWriter(std::shared_future<void> release) : release_(std::move(release)) {}
  // entered_ is set before the wait, which tells the test that the delivery thread is now held
  // here. Once the future is ready, later writes pass straight through.
  bool Write(std::string_view) override {
    entered_.store(true);
    release_.wait();
    ++writes;
    return true;
  }
  bool Closed() const override { return false; }
  std::atomic<bool> entered_{false};
  std::atomic<int> writes{0};

 private:
  std::shared_future<void> release_;
};

TEST(EventServerTest, ASlowClientHoldsPublishersAtTheBufferOnly) {
  EventServer server(Sized(4, 60s));
  std::promise<void> release;
  auto writer = std::make_unique<StuckWriter>(release.get_future().share());
  // Stays valid after the move: this writer neither fails nor reports a close, so the server keeps
  // it as long as the stream.
  StuckWriter* stuck = writer.get();
  server.Subscribe("slow", std::move(writer));
  auto other = Join(server, "other");

  // The delivery thread takes this event out of the queue before writing it, so it uses none of
  // the four buffer places.
  ASSERT_TRUE(server.Publish("slow", "0"));
  ASSERT_TRUE(Eventually([&] { return stuck->entered_.load(); }));
  // The delivery thread is inside the slow write; four more events fill the buffer.
  std::atomic<int> published{0};
  std::thread publisher([&] {
    for (int i = 1; i <= 6; ++i) {
      if (server.Publish("slow", std::to_string(i))) ++published;
    }
  });
  ASSERT_TRUE(Eventually([&] { return published.load() == 4; }));
  // Gives a fifth event time to slip through if the limit did not hold.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(published.load(), 4);  // the fifth waits for room
  release.set_value();
  publisher.join();
  EXPECT_EQ(published.load(), 6);
  // Seven writes: event 0 and the six from the publisher.
  ASSERT_TRUE(Eventually([&] { return stuck->writes.load() == 7; }));
}

TEST(EventServerTest, RemovingAStreamReleasesItsWaitingPublisher) {
  EventServer server(Sized(1, 60s));
  std::promise<void> release;
  auto writer = std::make_unique<StuckWriter>(release.get_future().share());
  StuckWriter* stuck = writer.get();
  server.Subscribe("s", std::move(writer));
  ASSERT_TRUE(server.Publish("s", "0"));
  ASSERT_TRUE(Eventually([&] { return stuck->entered_.load(); }));
  ASSERT_TRUE(server.Publish("s", "1"));  // fills the buffer of one
  // Starts as true, so the false checked below can only have come from Publish.
  std::atomic<bool> result{true};
  std::thread publisher([&] { result = server.Publish("s", "2"); });
  // Lets the publisher reach its wait for room. If it comes later it finds no stream, and Publish
  // returns false all the same.
  std::this_thread::sleep_for(50ms);
  // Returns although the write is still stuck, because the batch in progress keeps its own share
  // of the stream.
  server.RemoveStream("s");
  publisher.join();
  EXPECT_FALSE(result.load());
  // The server's destructor joins the delivery thread, which cannot finish until this write is let
  // go.
  release.set_value();
}

// The transport's side of one GET "/events": the reply's status and body, and the stream,
// which writes to `client`.
class StreamResponder final : public server::Responder {
 public:
  explicit StreamResponder(std::shared_ptr<Client> client) : client_(std::move(client)) {}
  void Send(server::Response r) override {
    // The first reply stands; a later one is ignored.
    if (replied_) return;
    replied_ = true;
    response = std::move(r);
  }
  void SendFile(int, server::HeaderList, server::FileBody) override {}
  std::unique_ptr<server::LaterReply> Defer() override { return nullptr; }
  std::unique_ptr<server::StreamWriter> Stream(int status, server::HeaderList) override {
    if (replied_) return nullptr;
    replied_ = true;
    // Only the status is kept for a stream. What is written to it goes to the client's received
    // text.
    response.status = status;
    return std::make_unique<FakeWriter>(client_);
  }
  bool Replied() const override { return replied_; }

  server::Response response;

 private:
  std::shared_ptr<Client> client_;
  bool replied_ = false;
};

// Opens streams through Serve as GET "/events" does, keeping each client.
struct Opener {
  EventServer& server;
  std::vector<std::shared_ptr<Client>> clients;

  server::Response operator()(const std::string& address, const std::string& stream = "s") {
    // A client is added for refused requests as well, so an index into clients counts attempts and
    // not open streams.
    clients.push_back(std::make_shared<Client>());
    server::Request request =
        webtest::MakeRequest("GET", "/events?stream=" + stream, {}, {}, address);
    StreamResponder out(clients.back());
    Context c(request, out, "/events");
    server.Serve(c);
    return out.response;
  }
};

TEST(EventServerTest, StreamsAreCappedPerAddressAndInAllUntilAClientLeaves) {
  EventServer::Options options = Sized(1024, 20ms);
  options.max_streams = 3;
  options.max_streams_per_address = 2;
  EventServer server(std::move(options));
  Opener open{server, {}};
  auto& clients = open.clients;
  EXPECT_EQ(open("10.0.0.1").status, 200);
  EXPECT_EQ(open("10.0.0.1").status, 200);
  // One of the three places in all is still free here, so this refusal comes from the address cap
  // alone.
  const auto refused = open("10.0.0.1");  // the address holds its two
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, R"({"msg":"事件流已达上限"})");
  EXPECT_EQ(open("10.0.0.2").status, 200);
  EXPECT_EQ(open("10.0.0.3").status, 429);  // the server holds its three

  clients[0]->gone = true;  // found gone at its next keep-alive line: its place comes back
  // Remembers the success, because Eventually evaluates its condition again after it holds.
  // Without it that repeat would ask for one stream more, and the address, back at its two, would
  // be refused.
  bool admitted = false;
  EXPECT_TRUE(Eventually([&] { return admitted = admitted || open("10.0.0.1").status == 200; }));
}

TEST(EventServerTest, AClientTheTransportSawCloseGivesItsPlaceBackWithoutAWrite) {
  EventServer::Options options = Sized(1024, 60s);  // no comment line would find it
  options.max_streams_per_address = 1;
  EventServer server(std::move(options));
  Opener open{server, {}};
  ASSERT_EQ(open("10.0.0.1").status, 200);
  ASSERT_EQ(open("10.0.0.1").status, 429);
  // The close check every 250 ms finds this, long before the 60 s keep-alive could.
  open.clients[0]->closed = true;
  bool admitted = false;
  EXPECT_TRUE(Eventually([&] { return admitted = admitted || open("10.0.0.1").status == 200; }));
  // The place came back although nothing was ever written to the client.
  EXPECT_EQ(open.clients[0]->Received(), "");
}

TEST(EventServerTest, AReservedStreamAdmitsItsClientsOutsideTheCapsWhileReserved) {
  EventServer::Options options = Sized(1024, 60s);
  options.max_streams = 1;
  EventServer server(std::move(options));
  Opener open{server, {}};
  ASSERT_EQ(open("10.0.0.9", "stranger").status, 200);  // every place is taken
  ASSERT_EQ(open("10.0.0.1", "import").status, 429);
  {
    // The reservation lasts until the end of this block.
    auto reserved = server.Reserve("import");
    for (size_t i = 0; i < EventServer::kReservedClients; ++i) {
      EXPECT_EQ(open("10.0.0.1", "import").status, 200) << i;
    }
    // With both reserved places taken, the request falls back to the ordinary caps, where the
    // stranger holds the single place.
    EXPECT_EQ(open("10.0.0.1", "import").status, 429);  // no more than its own places
    EXPECT_EQ(open("10.0.0.1", "other").status, 429);
    ASSERT_TRUE(server.Publish("import", "{\"current\":1}"));
    // Index 2 is the first client let in by the reservation: 0 is the stranger and 1 the import
    // request that was refused.
    ASSERT_TRUE(Eventually([&] { return !open.clients[2]->Received().empty(); }));
  }
  // The two admitted clients may still be connected, but a new one no longer gets a reserved
  // place.
  EXPECT_EQ(open("10.0.0.1", "import").status, 429);  // the caps again once released
}

}  // namespace
}  // namespace morvane::web
