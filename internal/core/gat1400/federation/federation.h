// The view library's federation: subscriptions received from upper platforms, the dispatch of
// data and device events to them, the link to each upper platform with the resend after a
// registration, the sharing entries, and the notifications received from lower platforms.
//
// The tables and queues are private; every change goes through an operation below.
// Invariants:
//   - a link entry exists for every upper platform the console knows; a console change
//     replaces it whole with a fresh, unregistered entry, and only the link loop changes its
//     state in place (registration, keepalive);
//   - an active subscription is one received from an upper platform that is not cancelled;
//     a cancellation, a deletion or the sweep after its EndTime removes it, and a change
//     replaces it whole; only the party that placed a subscription changes it, and only it
//     (or the console) deletes it;
//   - a sharing entry mirrors one sharing row; it lets a device's lists through to one upper
//     platform;
//   - `notify_` holds data and device events and `transponder_` the notifications of lower
//     platforms, each waiting for its five workers; producers wait while a queue is full. The
//     workers only match and never post: each post goes to the outbox of its receive address
//     (outboxes.h), shared by the subscriptions that name that address, whose senders post
//     it, so a slow, silent or refusing address never holds up a worker, an upload or another
//     address;
//   - every post is a notification record, written before the post: pending until its
//     subscriber confirms it (a 2xx answer whose status list gives StatusCode 0) or refuses
//     it three times by StatusCode; what an outbox cannot post now stays pending, and its
//     senders post it later, oldest first, while the upper platform's link is up. A
//     registration wakes the outboxes of that platform's subscriptions, so records left by an
//     earlier run are delivered too.
//
// Start runs the loops: the link loop every 5 s, the subscription sweep every 600 s, five
// publishing workers on the data queue, five forwarding workers on the forwarding queue, and
// the outboxes' senders and record writer. Every pass and every entry runs behind a
// catch-all, so no exception ends a loop.
//
// Thread-safety: every operation may be called from any thread at once; the tables are
// concurrent maps whose entries keep changing fields atomic (entries.h), the queues are
// bounded blocking queues, everything else is constant after construction. Destroying the
// Federation stops its loops and joins their threads. The registry, store and image store it
// uses must outlive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/core/device/ape.h"
#include "internal/core/gat1400/federation/cascade_client.h"
#include "internal/core/gat1400/federation/entries.h"
#include "internal/core/gat1400/federation/list_access.h"
#include "internal/core/gat1400/federation/outboxes.h"
#include "internal/core/gat1400/federation/storer.h"
#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/objects/peer_images.h"
#include "internal/core/gat1400/ownership.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/status.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/async/bounded_queue.h"
#include "pkg/async/map.h"
#include "pkg/async/stop_signal.h"
#include "pkg/errors/error.h"
#include "pkg/httpclient/client.h"
#include "pkg/logger/logger.h"
#include "pkg/page/filter.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

using NotifyEntry = std::shared_ptr<SubscribeNotificationObject>;
using TranspondEntry = std::shared_ptr<TranspondObject>;

// The client that posts every notification (5-second time-out); shared by every task.
std::shared_ptr<const httpclient::RoundTripper> PeerClient();

// This server's address as peers reach it (gat1400.host and gat1400.port).
struct Socket {
  std::string host;
  std::string port;
};

// What the federation's loops and workers run. An empty hook runs the federation's own
// operation (CascadesRegister, TickerClear, Notifire, TranspondHandler); the intake's
// `store_received_objects` has no such default and does nothing when empty.
struct FederationHooks {
  std::function<void()> link_pass;
  std::function<void()> subscription_sweep;
  std::function<void(int worker, NotifyEntry)> publish;
  std::function<void(int worker, TranspondEntry)> forward;
  // Stores the objects of a notification received from a lower platform, as that platform's,
  // and leaves in the notification only the objects that go on (those stored).
  std::function<void(SubscribeNotificationObject&, const std::string& owner)>
      store_received_objects;
};

// Constant settings of the federation.
struct FederationSettings {
  std::string server_id;
  std::string prefix_dir;  // gat1400.prefix_dir: where stored image paths point
  Socket socket;           // gat1400.host and gat1400.port: the host of image URLs in posts
  std::chrono::milliseconds sweep_interval{std::chrono::seconds(600)};
  std::chrono::milliseconds link_interval{std::chrono::seconds(5)};
  // Posts notifications to subscribers; nullptr: PeerClient().
  std::shared_ptr<const httpclient::RoundTripper> peer_client;
  // The draw of the link loop that decides whether a failed registration is retried in this
  // pass (it is when the draw is 1); nullptr: uniform from 0 to 9.
  std::function<int()> register_draw;
};

class Federation {
 public:
  static constexpr size_t kQueueCapacity = 200;
  static constexpr int kWorkers = 5;
  // The refusal of a write or deletion naming another party's subscription.
  static constexpr std::string_view kMsgNotOwner = kMsgSubscribeNotOwned;
  // The refusal of a received notification whose ID another sender's notification holds.
  static constexpr std::string_view kNotificationIDTaken = kMsgNotificationIDTaken;
  // The refusals of a received notification whose ID is empty, or cannot name its file (a
  // character other than letters, digits, '-', '_' and '.', "..", or too long a name).
  static constexpr std::string_view kNotificationIDEmpty = "通知编号为空";
  static constexpr std::string_view kNotificationIDUnfiled = "通知编号不能用作文件名";
  // The result of a record that is not posted again: the upper platform may no longer
  // receive its list (list_access.h).
  static constexpr std::string_view kNotShared = "数据未共享给该上级平台";

  // Operations of a device announcement.
  static constexpr int64_t kDeviceAdded = 1;
  static constexpr int64_t kDeviceEdited = 2;
  static constexpr int64_t kDeviceDeleted = 3;

  // `link` registers with upper platforms; `registry` names devices, virtual IDs and the
  // upper platforms of each lower platform.
  Federation(std::shared_ptr<FederationStorer> store, std::shared_ptr<Filer> filer,
             const Registry& registry, Cascade link, FederationSettings settings,
             FederationHooks hooks, Clock clock, logger::Logger log);
  ~Federation();
  Federation(const Federation&) = delete;
  Federation& operator=(const Federation&) = delete;

  // Starts the loops and workers; call at most once. Without it, nothing runs in the
  // background and tests drive the passes themselves.
  void Start();

  // Queues a data or device event for the publishing workers, waiting while the queue is
  // full. False once the federation stops (the event is then dropped). Once the workers run
  // their own handler (no publish hook), an event is not queued while no subscription is
  // active: they would send it to nobody.
  bool Publish(NotifyEntry entry);
  // Queues a notification of a lower platform for the forwarding workers, waiting while the
  // queue is full. False once the federation stops.
  bool Forward(TranspondEntry entry);
  // The oldest waiting event of the data queue (TakeQueuedEvent) or of the forwarding queue
  // (TakeQueuedForward), taken without waiting; nullopt when none waits. Without Start, this
  // is how what was queued is read.
  std::optional<NotifyEntry> TakeQueuedEvent();
  std::optional<TranspondEntry> TakeQueuedForward();

  // Subscriptions received from upper platforms (subscriptions.cpp).
  //
  // Stores the entry as active, or for a cancellation (OperateType 1) removes its ID's entry.
  void AddSubscribes(const SubscribeInfo& entry);
  // Activates every stored subscription received from an upper platform that still has its
  // row; fails only when the subscriptions cannot be read.
  Status InitSubscribe();
  // The active subscription `id`, or nullptr.
  std::shared_ptr<const SubscribeInfo> ActiveSubscription(std::string_view id) const;
  // The number of active subscriptions.
  size_t ActiveSubscriptionCount() const;
  // The stored subscriptions of `up_id`, newest first, and their count; ErrStore on failure.
  web::KitResult<std::pair<SubscribeObjects, int64_t>> FindSubscribes(const std::string& up_id,
                                                                      const page::Filter& page);
  // Deletes every subscription received from `up_id` and their entries; ErrStore on failure.
  web::KitStatus DelSubscribesByUpID(const std::string& up_id);
  // One pass of the sweep: removes the entries whose EndTime (read in UTC) has passed.
  void TickerClear();

  // Subscriptions as the party that placed them sees them (subscription_owners.cpp).
  // `sender` is the upper platform that asks ("User-Identify"); an empty sender is the
  // console. Each subscription is its placer's (ownership.h).
  //
  // Saves each subscription with IsUP true and FormID `sender`, one status per object in
  // order: 0, or 1 with kMsgNotOwner when its ID is stored for another party (a subscription
  // of another upper platform, of the console, or sent down to a lower platform), which
  // changes nothing, or 1 with "数据发生错误" when the save failed. Then activates the saved
  // ones for upper platform `sender` with its device IDs (a cancellation ends its active
  // entry); a sender that is no upper platform (the console) has its subscriptions stored
  // but never active, which is logged.
  ResponseStatusListOutput PlaceSubscribes(const SubscribeObjects& list, const std::string& sender);
  // FindSubscribes of the sender's own subscriptions; for the console, those of `up_id`.
  web::KitResult<std::pair<SubscribeObjects, int64_t>> FindSubscribesAs(const std::string& sender,
                                                                        const std::string& up_id,
                                                                        const page::Filter& page);
  // Deletes each subscription and its active entry when `sender` may (MayDeleteSubscribe: its
  // own, and for the console any received from an upper platform): status 0, also for an ID
  // without a row. Another party's ID (one sent down to a lower platform included) answers 1
  // with kMsgNotOwner and deletes nothing; a failed deletion answers 1.
  ResponseStatusObjects DelSubscribesAs(const std::string& sender,
                                        const std::vector<std::string>& ids);

  // Dispatch to subscribers and forwarding (dispatch.cpp).
  //
  // Matches a queued notification against the active subscriptions and the sharing rule
  // (list_access.h: a device's list by its sharing, a lower platform's own upload by its
  // restriction) and hands one post per match to the outbox of its receive address, which
  // records and posts it. Every "DeviceList" goes out with its passwords emptied, every image
  // as its bytes with StoragePath as this server's URL of its file.
  void Notifire(int worker, NotifyEntry entry);
  // As Notifire for a notification of a lower platform: only the subscriptions of the upper
  // platforms its restriction names, device IDs unchanged; its records name the lower
  // platform as their device. Texts of its things and scenes that name a place in the image
  // folder are cleared: only the server's own uploads carry stored paths.
  void TranspondHandler(int worker, TranspondEntry entry);
  // Without Start: writes, posts and reads back what the outboxes hold, on this thread, until
  // nothing can move (an address that backs off waits for the clock).
  void DeliverWaitingPosts();
  // Posts `body` (one notification) to `receive_addr` (delivery.cpp). Delivered: a 2xx answer
  // whose status list, wrapped as {"ResponseStatusListObject":{...}} or bare, gives StatusCode
  // 0 for the notification (for every entry when none names it). A StatusCode other than 0
  // refuses it: tried up to three times, then refused with "codeObj[<code>] err[<text>]".
  // No answer, another HTTP status or an answer without statuses fails the post at once,
  // leaving it pending. Once the federation stops, no further try is made.
  PostResult NotifireTo(const std::string& receive_addr,
                        const SubscribeNotificationList& body) const;
  // A notification ID: local time to the millisecond (17 digits), the worker number, 16
  // random digits.
  std::string GenerateRandomString(int worker) const;

  // Notifications received from lower platforms and the records (notifications.cpp).
  //
  // Files each notification as JSON with a row owned by `owner` (the sender that admission let
  // through) and stores the objects it carries as its; one status per notification, in order.
  // A notification is refused with StatusCode 1, and nothing of it is filed, stored or
  // forwarded, when its ID is empty (kNotificationIDEmpty) or cannot name a file
  // (kNotificationIDUnfiled), when the ID is stored for another owner (kNotificationIDTaken;
  // "数据发生错误" when that cannot be read), whose row and file stay as they are, and when its
  // file cannot be written ("数据发生错误"). A file name taken by a file that is not the owner's
  // own row's gets a name of its own. A failed row save answers 1 and "数据发生错误". Leaves in
  // `list` what goes on to forwarding: every notification filed, the list its InfoIDs names
  // holding only the objects that were stored (store_received_objects).
  ResponseStatusListOutput SubscribeNotification(SubscribeNotificationObjects& list,
                                                 const std::string& owner);
  // The intake of a lower platform's notifications as one operation: SubscribeNotification,
  // then each notification that it leaves, as stored, queued for the forwarding workers from
  // lower platform `from`, waiting while the queue is full.
  ResponseStatusListOutput ReceiveNotifications(SubscribeNotificationObjects& list,
                                                const std::string& from);
  // Removes received notifications (file, then row) created at or before now minus `age`;
  // an age of zero or less removes nothing.
  Status DelNotificationByDuration(FederationStorer::Duration age);
  // Removes notification records created at or before now minus `age`; an age of zero or
  // less removes nothing.
  Status CleanNotificationRecords(FederationStorer::Duration age);
  // A page of records and their count; ErrStore on failure.
  web::KitResult<std::pair<std::vector<NotificationRecord>, int64_t>> FindNotificationRecords(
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
  // Drops the link entry of `id`; no unregistration is sent.
  void RemoveCascade(std::string_view id);
  // For tests only: marks the link entry of `id`, if any, registered (status "OK", and its
  // pending records woken) or not, as a registration or a failed keepalive would, without
  // talking to the platform.
  void TEST_SetRegistered(std::string_view id, bool registered);
  // One pass of the link loop: registers what is not registered (at once the first time and
  // 300 s after the last attempt, in between when the draw is 1) and keeps alive what is,
  // 55 s or more after the last attempt. A successful registration starts the resend.
  void CascadesRegister();
  // Stops the link loop and unregisters from every upper platform that the server is
  // registered with, all at once and within one 5-second deadline in all; a failure is
  // logged ("UnRegister" with "err" and "id") and the entries stay as they were. Run at
  // shut-down.
  void Close();
  // Posts again the pending records of `up_id`'s active subscriptions: wakes the outboxes of
  // their receive addresses, whose senders post them, oldest first, in the background.
  void NotificationReSend(const std::string& up_id);

  // Sharing entries (console_tables.cpp), key = the entry's ID. StoreShare replaces any
  // entry of that ID; DropShares removes every entry for which `drop` is true.
  void StoreShare(ShareInfo entry);
  void DropShare(std::string_view id);
  void DropShares(const std::function<bool(const ShareInfo&)>& drop);
  // The sharing entry of `key`, or nullptr.
  std::shared_ptr<const ShareInfo> GetShare(std::string_view key) const;
  // The number of sharing entries.
  size_t ShareCount() const;

  // Puts a "DeviceList" notification of one device on the data queue, waiting while it is
  // full: the operation, the device's ID and a list holding the object with its password
  // emptied (TotalNum 0). A deletion (kDeviceDeleted) takes along the upper platforms the
  // device is shared with now, so announce it before its sharing entries are dropped.
  void AnnounceDevice(int64_t operation, device::APEObject ape);

 private:
  std::chrono::system_clock::time_point Now() const { return clock_(); }
  int64_t NowUnix() const;
  void RunEvery(std::chrono::milliseconds interval, std::string_view what,
                const std::function<void()>& pass);
  void RunPublisher(int worker);
  void RunForwarder(int worker);
  // Runs `body`; an exception is logged under `what` and goes no further.
  void Guard(std::string_view what, const std::function<void()>& body) const;
  // Shows the objects of a subscriber's copy under the virtual device ID that the
  // subscriber's upper platform knows the device by, when there is one; true when it did.
  bool ChangeDeviceID(SubscribeNotificationObject& copy, const SubscribeInfo& subscription) const;
  // Hands the post to the outbox of its receive address.
  void Dispatch(SubscriberPost&& post);
  // Where the lists of `sender` come from for the sharing rule: a registered lower platform, or
  // one with a stored row, by its restriction; anything else (a device, a deleted device, no
  // sender) by the sharing rows of that ID. Fails when the lower platforms' rows cannot be read.
  Result<ListSource> SourceOf(const std::string& sender) const;
  // Whether `post`, read back from its record, may go to its upper platform now; a status list
  // keeps the entries that may. Fails as SourceOf does.
  Result<bool> MayPostAgain(SubscriberPost& post) const;

  // The outboxes' hooks (delivery.cpp).
  //
  // Posts one post, its images read back from their files when it comes from its record.
  PostResult SendPost(SubscriberPost& post);
  // The pending records of the active subscriptions of `address` whose upper platform is
  // registered, as posts; nullopt when there is no such subscription.
  Result<std::optional<std::vector<SubscriberPost>>> ReadPending(const std::string& address,
                                                                 int64_t after_id, size_t limit);
  // Stores the records of new posts (pending) and the outcomes of posted ones.
  void WriteRecords(RecordWriter::Batch& batch);
  // The record of `post`, carrying `sent` with file paths in place of image data.
  NotificationRecord RecordOf(const SubscriberPost& post, SubscribeNotificationObject sent) const;
  // True when the server is registered with upper platform `up_id`.
  bool Linked(std::string_view up_id) const;

  void LinkStep(const std::string& id, CascadeInfo& entry);
  // The saving step of PlaceSubscribes: one status per object, nothing activated.
  ResponseStatusListOutput Subscribes(const SubscribeObjects& list, const std::string& sender);
  // The activating step of PlaceSubscribes: each object of `list`, saved as `up_id`'s, becomes
  // active with the device IDs of upper platform `up_id`; fails with the store's error,
  // activating nothing, when they cannot be read (a sender that is no upper platform).
  Status UpdateSubscribes(const std::string& up_id, const SubscribeObjects& list);
  const httpclient::RoundTripper& peer() const;

  // Constant after construction.
  const std::shared_ptr<FederationStorer> store_;
  const std::shared_ptr<Filer> filer_;
  const Registry& registry_;
  const Cascade cas_;
  const FederationSettings settings_;
  const bool matches_subscriptions_;  // the publishing workers run Notifire, no hook of a test
  const FederationHooks hooks_;
  const Clock clock_;
  const logger::Logger log_;
  const PeerImages images_;

  async::Map<CascadeInfo> cascades_;      // key: the upper platform's ID
  async::Map<SubscribeInfo> subscribes_;  // key: the subscription ID
  async::Map<ShareInfo> shares_;          // key: ShareInfoKey(platform ID, device ID)

  async::BoundedQueue<NotifyEntry> notify_{kQueueCapacity};
  async::BoundedQueue<TranspondEntry> transponder_{kQueueCapacity};

  async::StopSignal stop_;
  std::vector<std::thread> threads_;  // started by Start, joined by the destructor
  std::atomic<bool> started_{false};  // set by Start

  // Last: its senders use the members above; the destructor closes it before they go.
  AddressOutboxes outboxes_;
};

}  // namespace morvane::gat1400
