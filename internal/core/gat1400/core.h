// The view library's long-lived state: its store and image store, the in-memory tables, the
// two work queues and the background loops that run on them.
//
// NewCore builds one Core at start-up and starts its loops: the device status check every 10
// seconds, the subscription sweep every 600 seconds, the upper-platform link loop every 5
// seconds, five publishing workers on `Notify` and five forwarding workers on `Transponder`.
// What the sweep, the link loop and the workers do with their entries is plugged in through
// CoreHooks; a worker without a handler drops its entry with a log line. Every pass and every
// entry runs behind a catch-all, so no exception ends a loop.
//
// Thread-safety: every member may be used from any thread. The tables are concurrent maps and
// their entries keep changing fields atomic (table_entries.h); the queues are bounded
// blocking queues; everything else is constant after construction. Destroying the Core stops
// the loops and joins their threads: the server keeps its Core for the whole process, tests
// drop theirs. Hooks receive the Core by reference and must not own it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/config/config.h"
#include "internal/core/gat1400/filer.h"
#include "internal/core/gat1400/notification.h"
#include "internal/core/gat1400/storer.h"
#include "internal/core/gat1400/table_entries.h"
#include "pkg/async/bounded_queue.h"
#include "pkg/async/map.h"
#include "pkg/async/stop_signal.h"
#include "pkg/errors/error.h"
#include "pkg/httpclient/client.h"

namespace morvane::gat1400 {

class Core;

using NotifyEntry = std::shared_ptr<SubscribeNotificationObject>;
using TranspondEntry = std::shared_ptr<TranspondObject>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

// What later work plugs into the Core's start-up, loops and workers. Each may be empty.
struct CoreHooks {
  // Loads the active subscriptions before any loop starts; a failure fails NewCore.
  std::function<Status(Core&)> load_subscriptions;
  // One pass of the upper-platform link loop.
  std::function<void(Core&)> link_pass;
  // One pass of the subscription sweep.
  std::function<void(Core&)> subscription_sweep;
  // Handles one entry taken from `Notify` by publishing worker `worker` (0 to 4).
  std::function<void(Core&, int worker, NotifyEntry)> publish;
  // Handles one entry taken from `Transponder` by forwarding worker `worker` (0 to 4).
  std::function<void(Core&, int worker, TranspondEntry)> forward;
};

struct CoreOptions {
  Clock clock = [] { return std::chrono::system_clock::now(); };
  // False builds the Core without loops and workers; unit tests then drive the passes and
  // read the queues themselves.
  bool start_loops = true;
  std::chrono::milliseconds status_interval{std::chrono::seconds(10)};
  std::chrono::milliseconds sweep_interval{std::chrono::seconds(600)};
  std::chrono::milliseconds link_interval{std::chrono::seconds(5)};
  CoreHooks hooks;
};

// The HTTP client of the upper-platform link (5-second time-out).
struct Cascade {
  std::shared_ptr<const httpclient::RoundTripper> cli;
};

// This server's address as peers reach it (gat1400.host and gat1400.port).
struct Socket {
  std::string host;
  std::string port;
};

// Today in local time as of `now`: 00:00:00 and the last instant of 23:59:59, both included.
std::pair<orm::Time, orm::Time> DayBounds(std::chrono::system_clock::time_point now);

// Builds the Core and starts its loops: the tables empty, both queues with room for 200
// entries, `Socket` from gat1400.host and gat1400.port. Fails only when the hook
// load_subscriptions fails; then no loop was started.
Result<std::shared_ptr<Core>> NewCore(std::string server_id, std::shared_ptr<Storer> storer,
                                      std::shared_ptr<Filer> filer,
                                      std::shared_ptr<const httpclient::RoundTripper> client,
                                      const config::Bootstrap& config, CoreOptions options = {});

class Core {
 public:
  static constexpr size_t kQueueCapacity = 200;
  static constexpr int kWorkers = 5;
  // A device is online while its last registration or keepalive is younger than this.
  static constexpr int64_t kOnlineSeconds = 90;

  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  Storer& storer() const { return *storer_; }
  Filer& filer() const { return *filer_; }
  const Cascade& cas() const { return cas_; }
  const std::string& server_id() const { return server_id_; }
  const Socket& socket() const { return socket_; }
  // The injected time source; the 90-second rules and the day's bounds read it.
  std::chrono::system_clock::time_point Now() const { return options_.clock(); }
  int64_t NowUnix() const;

  // The image store's Write: `data` under `name`, relative to the image folder.
  Result<std::string> WriteFile(std::string_view data, const std::string& name) const;
  // "<hour>/<image ID>_<type>.<file format>", the hour taken from the clock now; fails when a
  // part holds anything but letters, digits, '-', '_' and '.', or "..".
  Result<std::string> Filename(std::string_view image_id, std::string_view file_format,
                               std::string_view type) const;

  // Device cache.
  // Loads a stored device at start-up: offline, heartbeat 0, cap 0, today's count.
  void AddDevices(const std::string& id, const std::string& name);
  // Replaces the device's entry after a registration: heartbeat now, still offline.
  void DeviceRegister(const std::string& id, const std::string& name, int64_t max_count,
                      int64_t count);
  // Records a keepalive; an ID without an entry is ignored.
  void DeviceHeartbeat(std::string_view id);
  // Marks the device offline, heartbeat unchanged; an ID without an entry is ignored.
  void DeviceUnRegister(std::string_view id);
  // Sets every device's count to its objects stored today (0 when the count fails).
  void ResetCollionCount();
  // Faces, persons, motor and non-motor vehicles of `device_id` created today (local time).
  Result<int64_t> CountToday(std::string_view device_id) const;

  // One pass of the device status check: an online device whose heartbeat is older than 90
  // s goes offline, an offline one younger than 90 s goes online (exactly 90 s changes
  // nothing). When any changed, puts one "DeviceStatusList" notification of every device on
  // `Notify`, waiting while it is full. The loop runs it every 10 s; tests call it directly.
  void CheckDeviceStatus();

  // The tables, keyed as table_entries.h says.
  async::Map<DeviceInfo> Devices;
  async::Map<APSInfo> APS;
  async::Map<PlatformInfo> Platform;
  async::Map<VirtualAPEInfo> VirtualAPE;
  async::Map<CascadeInfo> cascades;
  async::Map<SubscribeInfo> subscribes;
  async::Map<ShareInfo> shareInfo;

  // Data and device events waiting for the publishing workers; producers wait while full.
  async::BoundedQueue<NotifyEntry> Notify{kQueueCapacity};
  // Notifications of lower platforms waiting for the forwarding workers.
  async::BoundedQueue<TranspondEntry> Transponder{kQueueCapacity};

 private:
  friend Result<std::shared_ptr<Core>> NewCore(std::string, std::shared_ptr<Storer>,
                                               std::shared_ptr<Filer>,
                                               std::shared_ptr<const httpclient::RoundTripper>,
                                               const config::Bootstrap&, CoreOptions);

  Core(std::string server_id, std::shared_ptr<Storer> storer, std::shared_ptr<Filer> filer,
       std::shared_ptr<const httpclient::RoundTripper> client, const config::Bootstrap& config,
       CoreOptions options);

  void StartLoops();
  void RunEvery(std::chrono::milliseconds interval, std::string_view what,
                const std::function<void()>& pass);
  void RunPublisher(int worker);
  void RunForwarder(int worker);

  // Constant after construction.
  const std::shared_ptr<Storer> storer_;
  const std::shared_ptr<Filer> filer_;
  const Cascade cas_;
  const std::string server_id_;
  const Socket socket_;
  const CoreOptions options_;

  async::StopSignal stop_;
  std::vector<std::thread> threads_;  // started by NewCore, joined by the destructor
};

}  // namespace morvane::gat1400
