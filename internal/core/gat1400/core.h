// The view library's long-lived state: its store and image store, the in-memory tables, the
// two work queues and the background loops that run on them.
//
// NewCore builds one Core at start-up and starts its loops: the device status check every 10
// seconds, the subscription sweep every 600 seconds, the upper-platform link loop every 5
// seconds, five publishing workers on `Notify` and five forwarding workers on `Transponder`.
// What the start-up load, the sweep, the link loop, the workers and the intake do is plugged
// in through CoreHooks; an empty hook runs the Core's own operation (InitSubscribe,
// TickerClear, CascadesRegister, Notifire, TranspondHandler, StoreReceivedObjects). Every
// pass and every entry runs behind a catch-all, so no exception ends a loop.
//
// Thread-safety: every member may be used from any thread. The tables are concurrent maps and
// their entries keep changing fields atomic (table_entries.h); the queues are bounded
// blocking queues; everything else is constant after construction. Destroying the Core stops
// the loops and joins their threads: the server keeps its Core for the whole process, tests
// drop theirs. Hooks receive the Core by reference and must not own it. The resend after a
// registration runs in a background task of its own, at most one per upper platform.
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
#include "internal/core/gat1400/federation/cascade_client.h"
#include "internal/core/gat1400/federation/entries.h"
#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/objects/object_results.h"
#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/status.h"
#include "internal/core/gat1400/registry/registry.h"
#include "internal/core/gat1400/storer.h"
#include "pkg/async/bounded_queue.h"
#include "pkg/async/map.h"
#include "pkg/async/stop_signal.h"
#include "pkg/errors/error.h"
#include "pkg/httpclient/client.h"
#include "pkg/logger/logger.h"
#include "pkg/page/filter.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

class Core;

using NotifyEntry = std::shared_ptr<SubscribeNotificationObject>;
using TranspondEntry = std::shared_ptr<TranspondObject>;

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
  // Stores the objects of a notification received from a lower platform.
  std::function<void(Core&, SubscribeNotificationObject&)> store_received_objects;
};

struct CoreOptions {
  Clock clock = [] { return std::chrono::system_clock::now(); };
  // Where the objects area logs.
  logger::Logger log = logger::Default();
  // False builds the Core without loops and workers; unit tests then drive the passes and
  // read the queues themselves.
  bool start_loops = true;
  std::chrono::milliseconds status_interval{std::chrono::seconds(10)};
  std::chrono::milliseconds sweep_interval{std::chrono::seconds(600)};
  std::chrono::milliseconds link_interval{std::chrono::seconds(5)};
  CoreHooks hooks;
  // Posts notifications to subscribers; nullptr: the package's PeerClient().
  std::shared_ptr<const httpclient::RoundTripper> peer_client;
  // The draw of the link loop that decides whether a failed registration is retried in this
  // pass (it is when the draw is 1); nullptr: uniform from 0 to 9.
  std::function<int()> register_draw;
};

// The client that posts every notification (5-second time-out); shared by every task.
std::shared_ptr<const httpclient::RoundTripper> PeerClient();

// This server's address as peers reach it (gat1400.host and gat1400.port).
struct Socket {
  std::string host;
  std::string port;
};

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
  static constexpr int64_t kOnlineSeconds = Registry::kOnlineSeconds;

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

  // The stored objects: ingestion, queries, deletion, statistics and retention.
  const Objects& objects() const { return objects_; }

  // The registry of devices and lower platforms: their link state and the daily caps.
  Registry& registry() { return registry_; }
  const Registry& registry() const { return registry_; }

  // One pass of the device status check (Registry::CheckStatus); when any device changed,
  // puts one "DeviceStatusList" notification of every device on `Notify`, waiting while it
  // is full. The loop runs it every 10 s; tests call it directly.
  void CheckDeviceStatus();

  // Subscriptions received from upper platforms (subscriptions.cpp).
  //
  // Saves each subscription with IsUP true and FormID `sender`; one status per object in
  // order, 1 and "数据发生错误" when its save failed.
  ResponseStatusListOutput Subscribes(const SubscribeObjects& list, const std::string& sender);
  // Activates the list for upper platform `up_id` with its device IDs; fails with the store's
  // error, activating nothing, when they cannot be read (a sender that is no upper platform).
  Status UpdateSubscribes(const std::string& up_id, const SubscribeObjects& list);
  // Stores the entry as active, or for a cancellation (OperateType 1) removes its ID's entry.
  void AddSubscribes(const SubscribeInfo& entry);
  // Activates every stored subscription received from an upper platform that still has its
  // row; fails only when the subscriptions cannot be read. Run by NewCore.
  Status InitSubscribe();
  // The stored subscriptions of `up_id`, newest first, and their count; ErrStore on failure.
  web::KitResult<std::pair<SubscribeObjects, int64_t>> FindSubscribes(const std::string& up_id,
                                                                      const page::Filter& page);
  // Deletes each row and its active entry; status 1 for a failed deletion, 0 otherwise.
  ResponseStatusObjects DelSubscribes(const std::vector<std::string>& ids);
  // Deletes every subscription received from `up_id` and their entries; ErrStore on failure.
  web::KitStatus DelSubscribesByUpID(const std::string& up_id);
  // One pass of the sweep: removes the entries whose EndTime (read in UTC) has passed.
  void TickerClear();

  // Dispatch to subscribers and forwarding (dispatch.cpp, forwarding.cpp).
  //
  // Matches a queued notification against the active subscriptions and the sharing table,
  // posts it to every match and records each post.
  void Notifire(int worker, NotifyEntry entry);
  // As Notifire for a notification of a lower platform: only the subscriptions of the upper
  // platforms its restriction names, no sharing check, device IDs unchanged.
  void TranspondHandler(int worker, TranspondEntry entry);
  // Posts `body` to `receive_addr` with up to three tries: (failed tries before the success,
  // "OK"), or (3, the last failure's text).
  std::pair<int64_t, std::string> NotifireTo(const std::string& receive_addr,
                                             const SubscribeNotificationList& body) const;
  // A notification ID: local time to the millisecond (17 digits), the worker number, 16
  // random digits.
  std::string GenerateRandomString(int worker) const;
  // Shows the objects of a subscriber's copy under the virtual device ID that the
  // subscriber's upper platform knows the device by, when there is one.
  void ChangeDeviceID(SubscribeNotificationObject& copy, const SubscribeInfo& subscription) const;

  // Notifications received from lower platforms and the records (notifications.cpp).
  //
  // Files each notification as JSON with a row and stores the objects it carries; one status
  // per filed notification (1 and "数据发生错误" when its row failed).
  ResponseStatusListOutput SubscribeNotification(SubscribeNotificationObjects& list);
  // The intake of a lower platform's notifications as one operation: SubscribeNotification,
  // then each notification, as stored, queued on `Transponder` from lower platform `from`
  // for the forwarding workers, waiting while the queue is full.
  ResponseStatusListOutput ReceiveNotifications(SubscribeNotificationObjects& list,
                                                const std::string& from);
  // Stores the faces, persons and vehicles that a received notification carries as uploads
  // are stored (which sets the StoragePath of each image); other lists are left alone.
  void StoreReceivedObjects(SubscribeNotificationObject& notification) const;
  // Removes received notifications (file, then row) created at or before now minus `age`;
  // an age of zero or less removes nothing.
  Status DelNotificationByDuration(Storer::Duration age);
  // Removes notification records created at or before now minus `age`; an age of zero or
  // less removes nothing.
  Status CleanNotificationRecords(Storer::Duration age);
  // A page of records and their count; ErrStore on failure.
  web::KitResult<std::pair<std::vector<NotificationRecord>, int64_t>> FindNotificationRecords(
      const FindNotificationRecordInput& in, const page::Filter& page);
  // A page of failed records of one upper platform after a trigger-time cursor.
  web::KitResult<std::pair<std::vector<NotificationRecord>, int64_t>> FindNotificationRecordsByErr(
      const FindNotificationRecordInput& in, const page::Filter& page);

  // Upper platforms and the link to them (cascade_link.cpp, resend.cpp).
  //
  // Stores a fresh entry, never registered, replacing any entry with that ID.
  void AddCascade(const device::CascadeLink& record);
  // A copy of the entry, or nullopt.
  std::optional<CascadeState> GetCascade(std::string_view id) const;
  // AddCascade, then offers the platform's newest 100 stored subscriptions to AddSubscribes
  // with the new device IDs.
  void UpdateCascade(const device::CascadeLink& record);
  // One pass of the link loop: registers what is not registered (at once the first time and
  // 300 s after the last attempt, in between when the draw is 1) and keeps alive what is,
  // 55 s or more after the last attempt. A successful registration starts the resend.
  void CascadesRegister();
  // Unregisters from every upper platform that the server is registered with. Run at
  // shut-down; each request is bounded by the 5-second time-out.
  void Close();
  // Posts again, in pages of 50, the failed records of `up_id` whose subscription is active.
  void NotificationReSend(const std::string& up_id);
  // Drops the link entry of `id`; no unregistration is sent.
  void RemoveCascade(std::string_view id);

  // Sharing entries (console_tables.cpp), key = the entry's ID. StoreShare replaces any
  // entry of that ID; DropShares removes every entry for which `drop` is true.
  void StoreShare(ShareInfo entry);
  void DropShare(std::string_view id);
  void DropShares(const std::function<bool(const ShareInfo&)>& drop);

  // Operations of a device announcement.
  static constexpr int64_t kDeviceAdded = 1;
  static constexpr int64_t kDeviceEdited = 2;
  static constexpr int64_t kDeviceDeleted = 3;
  // Puts a "DeviceList" notification of one device on `Notify`, waiting while it is full:
  // the operation, the device's ID and a list holding the object with its password emptied
  // (TotalNum 0).
  void AnnounceDevice(int64_t operation, device::APEObject ape);

  // Runs NotificationReSend(up_id) in a background task. A request while that platform's
  // resend runs makes it run once more when done, so resends of one platform never overlap.
  void StartNotificationReSend(const std::string& up_id);
  // Uploads (objects/upload.cpp), one operation each: takes the list in as Objects::Collect
  // does, keeps the upload counted against the sender's daily cap
  // when its kind counts (faces, persons, motor and non-motor vehicles; `reservation` comes
  // from the registry's admission and is given back otherwise), and hands the list, as
  // taken in, to the publishing workers as one notification of `device_id`, waiting while
  // the queue is full. List: FaceList, PersonListInput, MotorVehiclesListInput,
  // NonMotorVehiclesList, ThingListInput or SceneListInput.
  template <class List>
  ResponseStatusListOutput Upload(List list, std::string device_id, UploadReservation reservation);

  // The tables, keyed as table_entries.h says.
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
  // The subscriber's copy of `n` for `s` and where it goes (without ChangeDeviceID).
  SubscribeNotificationObjectPack PackFor(const SubscribeNotificationObject& n,
                                          const SubscribeInfo& s, int worker) const;
  // Posts one pack and records the post; `number` is the count of packs of its notification.
  void SendAndRecord(const SubscribeNotificationObjectPack& pack, const std::string& device_id,
                     const std::string& device_name, size_t number);
  void LinkStep(const std::string& id, CascadeInfo& entry);
  void RunResends(const std::string& up_id);
  const httpclient::RoundTripper& peer() const;

  // Constant after construction.
  const std::shared_ptr<Storer> storer_;
  const std::shared_ptr<Filer> filer_;
  const Cascade cas_;
  const std::string server_id_;
  const Socket socket_;
  const std::string prefix_dir_;  // gat1400.prefix_dir: where stored image paths point
  const CoreOptions options_;

  Objects objects_;  // before registry_, which counts through it
  Registry registry_;

  async::StopSignal stop_;
  std::vector<std::thread> threads_;  // started by NewCore, joined by the destructor

  // The resend task of each upper platform: `again` asks a running one for one more run.
  struct ResendTask {
    std::thread thread;
    bool running = false;
    bool again = false;
  };
  std::mutex resend_mu_;
  std::map<std::string, ResendTask> resends_;  // GUARDED_BY(resend_mu_)
};

}  // namespace morvane::gat1400
