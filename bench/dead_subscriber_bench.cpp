// What one subscriber that never answers, or refuses every connection, does to the uploads of
// every device, and whether what it missed reaches it once it is back.
//
// An upload handler stores its objects, then publishes one notification through the
// federation's queue (200 entries), waiting while it is full; five publishing workers match
// each notification and hand one post per matching subscription to the outbox of its receive
// address. The record writer writes each post's record (pending) in batches and offers the post
// to its address, whose senders post it; what an address cannot take now (full window, backing
// off after a failure) stays pending in the store, to be read back later. This program
// publishes as upload handlers do (four producer threads, one face with a 2 KB image per
// notification) against an in-memory store that counts records and keeps none, so that what is
// measured is the dispatch, not a database, in three modes:
//
//   baseline  one subscriber on a loopback server (a child process) that answers at once;
//   refused   the same plus a subscriber whose port refuses connections;
//   silent    the same plus a subscriber that accepts connections and never answers.
//
// Each round measures the three modes back to back, the order rotating from round to round;
// a mode's share is its rate over the baseline's of the same round, since other work on the
// machine moves the rates from minute to minute. The rounds run twice: flat out (as fast as
// the queue takes notifications: the dispatch's capacity; the answering subscriber then gets
// only part of them at once, the rest staying pending), then paced at the uploads a second the
// storage allows at best (the third argument; 0 skips it). For each mode it prints the
// notifications queued per second, the producers' wait for the queue (the part of an upload's
// latency that dispatch adds) as p50/p99/max, the notifications per second that reached the
// answering subscriber, the CPU time per queued notification of the publishing workers
// ("publish"), of the record writer ("record") and of the senders ("send"), read per thread
// from /proc, and the load average; then the medians.
//
// Then the rate one answering subscriber gets, answering at once and after 20 ms. Last, the
// resend check: 20,000 notifications published while a fake upper platform holds every post
// past the client's time-out; then it answers again, this server registers with it, and its
// outbox must deliver each missed notification exactly once. The program exits with 1 when
// it does not.
//
//   build/release/dead_subscriber_bench [seconds-per-mode=10] [rounds=3] [paced-rate=9300]
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <new>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/async/thread_name.h"
#include "pkg/logger/logger.h"
#include "pkg/testutil/local_server.h"

namespace {

using namespace morvane;
using namespace morvane::gat1400;
using Clock = std::chrono::steady_clock;

constexpr int kProducers = 4;
constexpr const char* kModes[] = {"baseline", "refused", "silent"};
constexpr int64_t kResendUploads = 20000;
// The paced runs' rate: the uploads a second that the storage allows at best (one writer
// committing faces with 100 KB images in groups, on 16 threads).
constexpr double kPacedRate = 9300;
constexpr char kLiveReply[] = R"({"ResponseStatusObject":[{"StatusCode":0}]})";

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
  // Closing resets the waiting connections, so the senders finish quickly.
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

// The store of the measured modes: records are numbered and counted, not kept, so that the
// store costs next to nothing and the process does not grow by a record per post.
class CountingStore final : public testing::FakeStorer {
 public:
  Status AddNotificationRecord(NotificationRecord& record) override {
    record.ID = ++last_id_;
    return {};
  }
  Status AddNotificationRecords(std::vector<NotificationRecord>& records) override {
    for (auto& record : records) record.ID = ++last_id_;
    return {};
  }
  Result<std::vector<NotificationRecord>> FindPendingNotificationRecords(std::string_view, int64_t,
                                                                         int64_t) override {
    return std::vector<NotificationRecord>{};
  }
  Status SettleNotificationRecords(const std::vector<NotificationOutcome>&) override { return {}; }

 private:
  std::atomic<int64_t> last_id_{0};
};

// CPU seconds of each thread of this process, by thread ID, with the thread's name.
struct ThreadCpu {
  std::string name;
  double seconds = 0;
};
std::map<int, ThreadCpu> ThreadCpuSeconds() {
  static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::map<int, ThreadCpu> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::ifstream stat(entry.path() / "stat");
    ThreadCpu cpu;
    std::getline(comm, cpu.name);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name in parentheses start with the 3rd (state); utime and stime
    // are the 14th and 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::atof(field.c_str());
    }
    cpu.seconds = ticks / tick;
    out[std::atoi(entry.path().filename().c_str())] = std::move(cpu);
  }
  return out;
}

// CPU seconds spent between two readings by the threads named `name`.
double CpuOf(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after,
             std::string_view name) {
  double total = 0;
  for (const auto& [tid, cpu] : after) {
    if (cpu.name != name) continue;
    const auto it = before.find(tid);
    total += cpu.seconds - (it == before.end() ? 0 : it->second.seconds);
  }
  return total;
}

// The 1-minute load average of the machine.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// The answering subscriber, in a child process of its own so that its work is neither
// counted in this process's CPU time nor done by its threads; it counts what it receives in
// memory shared with the parent.
class LiveSubscriber {
 public:
  // Forks; call before this process starts any thread.
  LiveSubscriber() {
    void* mem =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
      std::perror("mmap");
      std::exit(1);
    }
    shared_ = new (mem) Shared();
    pid_ = ::fork();
    if (pid_ < 0) {
      std::perror("fork");
      std::exit(1);
    }
    if (pid_ == 0) Serve(*shared_);  // never returns
    while (shared_->port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~LiveSubscriber() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(shared_->port.load()) + "/notify";
  }
  // Every reply from now on waits this long.
  void SetDelay(std::chrono::milliseconds delay) {
    shared_->delay_ms = static_cast<int>(delay.count());
  }
  // Counts from zero what arrives from now on.
  void StartCounting() {
    shared_->delivered = 0;
    shared_->counting = true;
  }
  int64_t StopCounting() {
    shared_->counting = false;
    return shared_->delivered.load();
  }

 private:
  struct Shared {
    std::atomic<int> port{0};  // 0 until the child listens
    std::atomic<bool> counting{false};
    std::atomic<int64_t> delivered{0};
    std::atomic<int> delay_ms{0};
  };
  static_assert(std::atomic<int64_t>::is_always_lock_free);

  [[noreturn]] static void Serve(Shared& shared) {
    testutil::LocalServer server([&shared](server::Request&, server::Responder& out) {
      if (shared.counting) ++shared.delivered;
      if (const int delay = shared.delay_ms; delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      }
      out.Send({200, {}, kLiveReply});
    });
    if (!server.ready()) std::_Exit(1);
    shared.port = server.port();
    while (true) ::pause();  // until the parent's SIGTERM
  }

  Shared* shared_ = nullptr;
  pid_t pid_ = -1;
};

constexpr char kDevice[] = "34020000001190000001";

// The device of the uploads is shared with both upper platforms, so that its faces reach them.
void ShareTheDevice(Federation& federation) {
  for (const char* up_id : {"UP1", "UP2"}) {
    federation.StoreShare(NewShareInfo(up_id, kDevice, {.face = true}));
  }
}

NotifyEntry FaceUpload() {
  static const auto face = [] {
    auto f = testing::StoredFace("F1", kDevice);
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

struct Production {
  int64_t queued = 0;
  double seconds = 0;
  std::vector<double> waits_ms;
};

// Publishes from kProducers threads while `more()` says so, timing each wait for the queue: as
// fast as the queue takes them, or `rate` notifications a second in all when it is above 0.
Production Produce(Federation& federation, const std::function<bool()>& more, double rate = 0) {
  std::mutex mu;
  Production out;
  const auto start = Clock::now();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      async::NameThisThread("producer");
      std::vector<double> waits;
      const auto interval = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(rate > 0 ? kProducers / rate : 0));
      auto next = Clock::now();
      while (more()) {
        if (rate > 0) {
          next += interval;
          std::this_thread::sleep_until(next);
        }
        const auto t0 = Clock::now();
        federation.Publish(FaceUpload());
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      std::lock_guard lock(mu);
      out.queued += static_cast<int64_t>(waits.size());
      out.waits_ms.insert(out.waits_ms.end(), waits.begin(), waits.end());
    });
  }
  for (auto& t : producers) t.join();
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return out;
}

struct ModeResult {
  std::string mode;
  Production production;
  int64_t delivered = 0;
  double publish_cpu = 0;  // seconds: the publishing workers
  double record_cpu = 0;   // seconds: the record writer
  double send_cpu = 0;     // seconds: every address's senders
  std::string load;

  double rate() const { return static_cast<double>(production.queued) / production.seconds; }
  // Microseconds of CPU per queued notification.
  double PerNotification(double seconds) const {
    return seconds * 1e6 / static_cast<double>(std::max<int64_t>(1, production.queued));
  }
};

std::shared_ptr<Core> MakeCore(std::shared_ptr<Storer> store, CoreOptions options = {}) {
  auto core = NewCore("34020000005030000001", std::move(store), nullptr,
                      std::make_shared<httpclient::CurlTransport>(), {}, std::move(options));
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().text().c_str());
    std::exit(1);
  }
  return *core;
}

ModeResult Measure(LiveSubscriber& live, const std::string& mode, std::chrono::seconds duration,
                   double rate = 0) {
  SilentPeer silent;
  const uint16_t refused = testutil::FreeLoopbackPort();

  auto core = MakeCore(std::make_shared<CountingStore>());
  Federation& federation = core->federation();
  ShareTheDevice(federation);
  federation.AddSubscribes(testing::ActiveSubscription("LIVE", "UP1", "12", live.Url()));
  // Linked, so that the outboxes read the store for what they left there (it holds nothing).
  for (const char* up_id : {"UP1", "UP2"}) {
    device::CascadeLink link;
    link.ID = up_id;
    federation.AddCascade(link);
    federation.TEST_SetRegistered(up_id, true);
  }
  if (mode == "refused") {
    federation.AddSubscribes(testing::ActiveSubscription(
        "DEAD", "UP2", "12", "http://127.0.0.1:" + std::to_string(refused) + "/notify"));
  } else if (mode == "silent") {
    federation.AddSubscribes(testing::ActiveSubscription("DEAD", "UP2", "12", silent.Url()));
  }

  ModeResult result{mode, {}, 0, 0, 0, 0, LoadAverage()};
  live.StartCounting();
  const auto cpu0 = ThreadCpuSeconds();
  const auto deadline = Clock::now() + duration;
  result.production = Produce(
      federation, [&] { return Clock::now() < deadline; }, rate);
  const auto cpu1 = ThreadCpuSeconds();
  result.delivered = live.StopCounting();
  result.publish_cpu = CpuOf(cpu0, cpu1, "fed-publish");
  result.record_cpu = CpuOf(cpu0, cpu1, "fed-records");
  result.send_cpu = CpuOf(cpu0, cpu1, "fed-send");
  silent.Close();
  core.reset();  // drains the queue; the silent peer's connections now fail at once
  return result;
}

void PrintHeader() {
  std::printf("%-5s %-9s %8s %10s %6s %8s %8s %8s %12s %10s %9s %8s %6s\n", "round", "mode",
              "seconds", "queued/s", "share", "p50 ms", "p99 ms", "max ms", "delivered/s",
              "publish/n", "record/n", "send/n", "load");
}

void PrintRow(int round, const ModeResult& r, double share) {
  const auto& waits = r.production.waits_ms;
  const double max = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  std::printf("%-5d %-9s %8.1f %10.0f %6.2f %8.3f %8.3f %8.1f %12.0f %10.1f %9.1f %8.1f %6s\n",
              round, r.mode.c_str(), r.production.seconds, r.rate(), share, Percentile(waits, 0.5),
              Percentile(waits, 0.99), max, static_cast<double>(r.delivered) / r.production.seconds,
              r.PerNotification(r.publish_cpu), r.PerNotification(r.record_cpu),
              r.PerNotification(r.send_cpu), r.load.c_str());
  std::fflush(stdout);
}

// Publishes kResendUploads notifications while the subscriber UP2 holds every post past the
// client's time-out, then lets it answer and registers with it: true when the resend
// delivered each missed notification once.
bool ResendCheck() {
  testing::FakeUpperPlatform platform;
  testutil::LocalServer live([](server::Request&, server::Responder& out) {
    out.Send({200, {}, kLiveReply});
  });
  if (!platform.ready() || !live.ready()) {
    std::fprintf(stderr, "resend: no loopback server\n");
    return false;
  }
  // A short time-out, so that the posts in hand end soon; the platform answers later still.
  platform.DelayNotifications(std::chrono::milliseconds(1500));
  auto store = std::make_shared<testing::FederationStore>();
  CoreOptions options;
  options.link_interval = std::chrono::hours(1);  // registration below, at a known moment
  options.peer_client = std::make_shared<httpclient::CurlTransport>(
      httpclient::CurlOptions{.timeout = std::chrono::milliseconds(1000)});
  auto core = MakeCore(store, options);
  Federation& federation = core->federation();
  ShareTheDevice(federation);
  federation.AddSubscribes(testing::ActiveSubscription("LIVE", "UP1", "12", live.Url("/notify")));
  federation.AddSubscribes(testing::ActiveSubscription("DEAD", "UP2", "12", platform.NotifyURL()));

  std::atomic<int64_t> left{kResendUploads};
  const auto production = Produce(federation, [&] { return left.fetch_sub(1) > 0; });
  auto failed_of_up2 = [](const NotificationRecord& r) { return r.UpID == "UP2" && r.Pending; };
  // Every post to UP2 has its record, pending: tried and failed, or not tried.
  const auto settle_deadline = Clock::now() + std::chrono::seconds(60);
  while (store->CountRecords(failed_of_up2) < static_cast<size_t>(production.queued) &&
         Clock::now() < settle_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::set<std::string> missed;
  int64_t tried = 0;
  for (const auto& r : store->records()) {
    if (!failed_of_up2(r)) continue;
    missed.insert(r.NotificationID);
    if (r.TryCount > 0) ++tried;
  }

  const size_t before = platform.Received().size();
  platform.DelayNotifications(std::chrono::milliseconds(0));
  federation.AddCascade(platform.Link("UP2"));
  const auto t0 = Clock::now();
  federation.CascadesRegister();
  const auto resend_deadline = t0 + std::chrono::seconds(600);
  while (store->CountRecords(failed_of_up2) > 0 && Clock::now() < resend_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double resend_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto received = platform.Received();
  std::multiset<std::string> resent;
  for (size_t i = before; i < received.size(); ++i) resent.insert(received[i].NotificationID);
  const std::set<std::string> distinct(resent.begin(), resent.end());
  const bool ok = static_cast<int64_t>(missed.size()) == production.queued &&
                  resent.size() == missed.size() && distinct == missed;
  std::printf(
      "resend: queued %lld, missed %zu (tried %lld, never tried %lld), received after "
      "registration %zu (distinct %zu), in %.1f s: %s\n",
      static_cast<long long>(production.queued), missed.size(), static_cast<long long>(tried),
      static_cast<long long>(static_cast<int64_t>(missed.size()) - tried), resent.size(),
      distinct.size(), resend_seconds, ok ? "every missed notification once" : "MISMATCH");
  return ok;
}

// Measures the three modes in `rounds` rounds (flat out, or at `rate` notifications a second)
// and prints each measurement, then the medians.
void RunRounds(LiveSubscriber& live, int seconds, int rounds, double rate) {
  if (rate > 0) {
    std::printf("paced at %.0f notifications/s\n", rate);
  } else {
    std::printf("flat out\n");
  }
  std::vector<ModeResult> results;
  std::vector<double> shares;
  PrintHeader();
  for (int round = 0; round < rounds; ++round) {
    std::vector<ModeResult> in_round;
    for (int i = 0; i < 3; ++i) {
      in_round.push_back(
          Measure(live, kModes[(round + i) % 3], std::chrono::seconds(seconds), rate));
    }
    const auto base = std::find_if(in_round.begin(), in_round.end(),
                                   [](const ModeResult& r) { return r.mode == "baseline"; });
    for (const auto& r : in_round) {
      const double share = r.rate() / base->rate();
      PrintRow(round + 1, r, share);
      results.push_back(r);
      shares.push_back(share);
    }
  }

  std::printf("medians over %d rounds\n%-9s %10s %6s %8s %12s %10s %9s %8s\n", rounds, "mode",
              "queued/s", "share", "p99 ms", "delivered/s", "publish/n", "record/n", "send/n");
  for (const char* mode : kModes) {
    std::vector<double> rate_of, share, p99, delivered, publish, record, send;
    for (size_t i = 0; i < results.size(); ++i) {
      const ModeResult& r = results[i];
      if (r.mode != mode) continue;
      rate_of.push_back(r.rate());
      share.push_back(shares[i]);
      p99.push_back(Percentile(r.production.waits_ms, 0.99));
      delivered.push_back(static_cast<double>(r.delivered) / r.production.seconds);
      publish.push_back(r.PerNotification(r.publish_cpu));
      record.push_back(r.PerNotification(r.record_cpu));
      send.push_back(r.PerNotification(r.send_cpu));
    }
    std::printf("%-9s %10.0f %6.2f %8.3f %12.0f %10.1f %9.1f %8.1f\n", mode, Median(rate_of),
                Median(share), Median(p99), Median(delivered), Median(publish), Median(record),
                Median(send));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const double paced = argc > 3 ? std::atof(argv[3]) : kPacedRate;
  morvane::logger::SetDefault(morvane::logger::Logger());  // the failed posts log nothing
  LiveSubscriber live;

  RunRounds(live, seconds, rounds, 0);
  if (paced > 0) RunRounds(live, seconds, rounds, paced);

  // What one answering subscriber gets from its senders, at once and as a remote platform
  // that takes 20 ms to answer would.
  std::printf("one answering address (%d senders, %zu posts in its window)\n%-12s %12s\n",
              AddressOutboxes::kSenders, AddressOutboxes::kWindow, "answer after", "delivered/s");
  for (const int delay_ms : {0, 20}) {
    live.SetDelay(std::chrono::milliseconds(delay_ms));
    const auto r = Measure(live, "baseline", std::chrono::seconds(seconds));
    std::printf("%9d ms %12.0f   load %s\n", delay_ms,
                static_cast<double>(r.delivered) / r.production.seconds, r.load.c_str());
  }
  live.SetDelay(std::chrono::milliseconds(0));
  std::printf("\n");
  return ResendCheck() ? 0 : 1;
}
