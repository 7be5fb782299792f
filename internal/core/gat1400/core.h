// The view library: its store and image store, and the areas it is made of: the registry of
// peers (registry/registry.h), the federation (federation/federation.h) and the objects'
// operations below, with the device status check that ties the registry to the federation.
//
// NewCore builds one Core at start-up: the registry, then the federation, whose subscriptions
// it loads before any loop starts; then the loops: the device status check every 10 seconds
// here, and the federation's own (link loop, subscription sweep, workers). What the start-up
// load, the loops, the workers and the intake do is plugged in through CoreHooks; an empty
// hook runs the area's own operation.
//
// Thread-safety: every member may be used from any thread; the areas keep their own state
// safe, everything else is constant after construction. Destroying the Core stops the loops
// and joins their threads: the server keeps its Core for the whole process, tests drop theirs.
// Hooks receive the Core by reference and must not own it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/config/config.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/objects/object_results.h"
#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/status.h"
#include "internal/core/gat1400/registry/registry.h"
#include "internal/core/gat1400/storer.h"
#include "pkg/async/stop_signal.h"
#include "pkg/errors/error.h"
#include "pkg/httpclient/client.h"
#include "pkg/logger/logger.h"
#include "pkg/page/filter.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

class Core;

// What later work plugs into the Core's start-up, loops and workers. Each may be empty.
struct CoreHooks {
  // Loads the federation's active subscriptions before any loop starts; a failure fails
  // NewCore.
  std::function<Status(Core&)> load_subscriptions;
  // One pass of the upper-platform link loop.
  std::function<void(Core&)> link_pass;
  // One pass of the subscription sweep.
  std::function<void(Core&)> subscription_sweep;
  // Handles one entry taken from the data queue by publishing worker `worker` (0 to 4).
  std::function<void(Core&, int worker, NotifyEntry)> publish;
  // Handles one entry taken from the forwarding queue by forwarding worker `worker` (0 to 4).
  std::function<void(Core&, int worker, TranspondEntry)> forward;
  // Stores the objects of a notification received from lower platform `owner`.
  std::function<void(Core&, SubscribeNotificationObject&, const std::string& owner)>
      store_received_objects;
};

struct CoreOptions {
  Clock clock = [] { return std::chrono::system_clock::now(); };
  // False builds the Core without loops and workers; unit tests then drive the passes and
  // read the queues themselves.
  bool start_loops = true;
  std::chrono::milliseconds status_interval{std::chrono::seconds(10)};
  std::chrono::milliseconds sweep_interval{std::chrono::seconds(600)};
  std::chrono::milliseconds link_interval{std::chrono::seconds(5)};
  // How old a file that no row names must be before the sweep of the newest hour folders at
  // start-up removes it (Objects::SweepUnsaved): an upload between its file and its row is
  // never that slow. The sweep runs at start-up and again once this has passed.
  std::chrono::milliseconds unsaved_grace{std::chrono::minutes(10)};
  CoreHooks hooks;
  // Posts notifications to subscribers; nullptr: the package's PeerClient().
  std::shared_ptr<const httpclient::RoundTripper> peer_client;
  // The draw of the link loop that decides whether a failed registration is retried in this
  // pass (it is when the draw is 1); nullptr: uniform from 0 to 9.
  std::function<int()> register_draw;
  // Where the view library logs.
  logger::Logger log = logger::Default();
};

// Builds the Core and starts its loops: the tables empty, `Socket` from gat1400.host and
// gat1400.port. Fails only when the hook load_subscriptions fails; then no loop was started.
Result<std::shared_ptr<Core>> NewCore(std::string server_id, std::shared_ptr<Storer> storer,
                                      std::shared_ptr<Filer> filer,
                                      std::shared_ptr<const httpclient::RoundTripper> client,
                                      const config::Bootstrap& config, CoreOptions options = {});

class Core {
 public:
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  Storer& storer() const { return *storer_; }
  Filer& filer() const { return *filer_; }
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

  // The stored objects: ingestion, queries, deletion, statistics and retention.
  const Objects& objects() const { return objects_; }

  // The registry of devices and lower platforms: their link state and the daily caps.
  Registry& registry() { return registry_; }
  const Registry& registry() const { return registry_; }
  // The federation: subscriptions, dispatch, the upper-platform link, sharing, the intake.
  Federation& federation() { return federation_; }
  const Federation& federation() const { return federation_; }

  // One pass of the device status check (Registry::CheckStatus); when any device changed,
  // publishes one "DeviceStatusList" notification of every device, waiting while the
  // federation's queue is full. The loop runs it every 10 s; tests call it directly.
  void CheckDeviceStatus();

  // Uploads (objects/upload.cpp), one operation each: takes the list in as Objects::Collect
  // does and publishes what was stored through the federation as one notification of
  // `device_id`, waiting while the queue is full. When its kind counts (faces, persons, motor
  // and non-motor vehicles), the objects it stores are counted against the sender's daily cap:
  // `reservation` comes from the registry's admission and holds one; the others are reserved
  // as far as the cap allows (Objects::Ingest refuses the objects past it), and what was not
  // stored is given back. Other kinds give the reservation back. List: FaceList, PersonListInput,
  // MotorVehiclesListInput, NonMotorVehiclesList, ThingListInput or SceneListInput.
  template <class List>
  ResponseStatusListOutput Upload(List list, std::string device_id, UploadReservation reservation);

 private:
  friend Result<std::shared_ptr<Core>> NewCore(std::string, std::shared_ptr<Storer>,
                                               std::shared_ptr<Filer>,
                                               std::shared_ptr<const httpclient::RoundTripper>,
                                               const config::Bootstrap&, CoreOptions);

  Core(std::string server_id, std::shared_ptr<Storer> storer, std::shared_ptr<Filer> filer,
       std::shared_ptr<const httpclient::RoundTripper> client, const config::Bootstrap& config,
       CoreOptions options);

  void StartLoops();
  // The federation's hooks: the Core's hooks bound to this Core.
  FederationHooks BindHooks();
  // Stores the faces, persons and vehicles that a received notification carries as uploads
  // of `owner` are stored (Objects::StoreReceived), leaving in it only those stored; they
  // count against `owner`'s daily cap when it is a device, and those past it are not stored.
  void StoreReceivedObjects(SubscribeNotificationObject& notification, const std::string& owner);

  // Constant after construction.
  const std::shared_ptr<Storer> storer_;
  const std::shared_ptr<Filer> filer_;
  const std::string server_id_;
  const Socket socket_;
  const std::string prefix_dir_;  // gat1400.prefix_dir: where stored image paths point
  const CoreOptions options_;
  const logger::Logger log_;

  Objects objects_;  // before registry_, which counts through it
  Registry registry_;
  Federation federation_;  // after the registry, which it reads

  async::StopSignal stop_;
  std::thread status_loop_;  // started by NewCore, joined by the destructor
  std::thread sweep_;        // the one sweep of unsaved files; likewise
};

}  // namespace morvane::gat1400
