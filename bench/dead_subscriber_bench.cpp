// What one subscriber that never answers does to the uploads of every device.
//
// An upload handler stores its objects, then publishes one notification through the
// federation's queue (200 entries), waiting while it is full; five publishing workers match
// each notification and hand one post per matching subscriber to that subscriber's own
// backlog, whose senders post it (up to three tries of at most 5 s each); a full backlog
// records the post as not sent. This program publishes as upload handlers do (four producer
// threads, one face with a 2 KB image per notification, as fast as the queue takes them)
// against an in-memory store, in three modes measured back to back in the same run:
//
//   baseline  one subscriber on a loopback server that answers at once;
//   refused   the same plus a subscriber whose port refuses connections;
//   silent    the same plus a subscriber that accepts connections and never answers.
//
// For each mode it prints the notifications queued per second, the producers' wait for the
// queue (the part of an upload's latency that dispatch adds) as p50/p99/max, and how many
// notifications per second reached the answering subscriber.
//
//   build/release/dead_subscriber_bench [seconds-per-mode=20]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/logger/logger.h"
#include "pkg/testutil/local_server.h"

namespace {

using namespace morvane;
using namespace morvane::gat1400;
using Clock = std::chrono::steady_clock;

constexpr int kProducers = 4;

// A listening socket nobody accepts from: connections complete in the backlog and every
// request waits for a reply that never comes.
class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(fd_, 1024) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("silent peer");
      std::exit(1);
    }
    port_ = ntohs(addr.sin_port);
  }
  // Closing resets the waiting connections, so the workers drain the queue quickly.
  ~SilentPeer() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/notify"; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

struct Result {
  const char* mode;
  double seconds;
  int64_t queued;
  int64_t delivered;
  std::vector<double> waits_ms;
};

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

NotifyEntry FaceUpload() {
  static const auto face = [] {
    auto f = testing::StoredFace("F1", "34020000001190000001");
    f->SubImageList.SubImageInfoObject[0].Data = std::string(2048, 'A');
    return f;
  }();
  auto n = std::make_shared<SubscribeNotificationObject>();
  n->InfoIDs = "FaceObjectList";
  n->ExecuteOperation = 1;
  n->DeviceID = face->DeviceID;
  n->FaceObjectList.emplace().FaceListObject.FaceObject = {face};
  return n;
}

Result Measure(const char* mode, std::chrono::seconds duration) {
  std::atomic<int64_t> delivered{0};
  std::atomic<bool> counting{true};
  testutil::LocalServer live([&](server::Request&, server::Responder& out) {
    if (counting) ++delivered;
    out.Send({200, {}, R"({"ResponseStatusObject":[{"StatusCode":0}]})"});
  });
  SilentPeer silent;
  const uint16_t refused = testutil::FreeLoopbackPort();

  auto store = std::make_shared<testing::FederationStore>();
  auto core = NewCore("34020000005030000001", store, nullptr, nullptr, {}, {});
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().text().c_str());
    std::exit(1);
  }
  (*core)->federation().AddSubscribes(
      testing::ActiveSubscription("LIVE", "UP1", "12", live.Url("/notify")));
  const std::string mode_name = mode;
  if (mode_name == "refused") {
    (*core)->federation().AddSubscribes(testing::ActiveSubscription(
        "DEAD", "UP2", "12", "http://127.0.0.1:" + std::to_string(refused) + "/notify"));
  } else if (mode_name == "silent") {
    (*core)->federation().AddSubscribes(
        testing::ActiveSubscription("DEAD", "UP2", "12", silent.Url()));
  }

  std::mutex mu;
  Result result{mode, 0, 0, 0, {}};
  const auto start = Clock::now();
  const auto deadline = start + duration;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      std::vector<double> waits;
      while (Clock::now() < deadline) {
        const auto t0 = Clock::now();
        (*core)->federation().Publish(FaceUpload());
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      std::lock_guard lock(mu);
      result.queued += static_cast<int64_t>(waits.size());
      result.waits_ms.insert(result.waits_ms.end(), waits.begin(), waits.end());
    });
  }
  for (auto& t : producers) t.join();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  counting = false;
  result.delivered = delivered.load();
  silent.Close();
  core->reset();  // drains the queue: the silent peer's connections now fail at once
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  morvane::logger::SetDefault(morvane::logger::Logger());  // the failed posts log nothing
  std::printf("%-9s %10s %12s %10s %10s %10s %14s\n", "mode", "seconds", "queued/s", "p50 ms",
              "p99 ms", "max ms", "delivered/s");
  for (const char* mode : {"baseline", "refused", "silent"}) {
    auto r = Measure(mode, std::chrono::seconds(seconds));
    const double max =
        r.waits_ms.empty() ? 0 : *std::max_element(r.waits_ms.begin(), r.waits_ms.end());
    std::printf("%-9s %10.1f %12.1f %10.3f %10.3f %10.1f %14.1f\n", r.mode, r.seconds,
                static_cast<double>(r.queued) / r.seconds, Percentile(r.waits_ms, 0.5),
                Percentile(r.waits_ms, 0.99), max, static_cast<double>(r.delivered) / r.seconds);
    std::fflush(stdout);
  }
  return 0;
}
