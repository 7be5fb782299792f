/*
 * Ties together the object store, the device registry and the federation, and runs the background
 * work that belongs to none of them alone. NewCore builds the Core, loads the subscriptions and
 * only then starts the loops. One thread sweeps files left by uploads that were never stored, and
 * another checks device status at an interval and publishes the result through the federation.
 * Both wait on `stop_`, which the destructor uses to end them.
 */
#include "internal/core/gat1400/core.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "internal/core/gat1400/objects/image_paths.h"

namespace morvane::gat1400 {

// Members are initialized in the order the class declares them, whatever the order here.
// `options_` must therefore precede `log_`, and the members that `federation_` reads, among them
// `registry_`, `server_id_` and `socket_`, must precede it.
Core::Core(std::string server_id, std::shared_ptr<Storer> storer, std::shared_ptr<Filer> filer,
           std::shared_ptr<const httpclient::RoundTripper> client, const config::Bootstrap& config,
           CoreOptions options)
    : storer_(std::move(storer)),
      filer_(std::move(filer)),
      server_id_(std::move(server_id)),
      socket_{config.gat1400.host, config.gat1400.port},
      prefix_dir_(config.gat1400.prefix_dir),
      options_(std::move(options)),
      log_(options_.log),
      objects_(storer_, filer_, options_.clock, log_),
      registry_(
          storer_, [this](std::string_view id) { return objects_.CountToday(id); }, options_.clock,
          log_),
      federation_(storer_, filer_, registry_, Cascade{std::move(client)},
                  FederationSettings{.server_id = server_id_,
                                     .prefix_dir = prefix_dir_,
                                     .socket = socket_,
                                     .sweep_interval = options_.sweep_interval,
                                     .link_interval = options_.link_interval,
                                     .peer_client = options_.peer_client,
                                     .register_draw = options_.register_draw},
                  BindHooks(), options_.clock, log_) {}

Core::~Core() {
  // Stopping comes before the joins because both threads may be deep in a wait that only this
  // ends. A Core whose loops were never started has no joinable thread, hence the checks.
  stop_.Stop();
  if (status_loop_.joinable()) status_loop_.join();
  if (sweep_.joinable()) sweep_.join();
  // The federation stops its own loops when it is destroyed, after this body.
}

// Adapts the Core's hooks, which take the Core itself, to those of the federation. An unset hook
// is left empty, so the federation can tell that there is none. The lambdas go through `this` and
// not the local `hooks`, which is gone by the time they run.
FederationHooks Core::BindHooks() {
  const CoreHooks& hooks = options_.hooks;
  FederationHooks bound;
  if (hooks.link_pass) bound.link_pass = [this] { options_.hooks.link_pass(*this); };
  if (hooks.subscription_sweep) {
    bound.subscription_sweep = [this] { options_.hooks.subscription_sweep(*this); };
  }
  if (hooks.publish) {
    bound.publish = [this](int worker, NotifyEntry e) {
      options_.hooks.publish(*this, worker, std::move(e));
    };
  }
  if (hooks.forward) {
    bound.forward = [this](int worker, TranspondEntry e) {
      options_.hooks.forward(*this, worker, std::move(e));
    };
  }
  // Always bound, unlike the others, since there is a default to fall back on.
  bound.store_received_objects = [this](SubscribeNotificationObject& n, const std::string& owner) {
    if (options_.hooks.store_received_objects) {
      options_.hooks.store_received_objects(*this, n, owner);
    } else {
      StoreReceivedObjects(n, owner);
    }
  };
  return bound;
}

Result<std::shared_ptr<Core>> NewCore(std::string server_id, std::shared_ptr<Storer> storer,
                                      std::shared_ptr<Filer> filer,
                                      std::shared_ptr<const httpclient::RoundTripper> client,
                                      const config::Bootstrap& config, CoreOptions options) {
  std::shared_ptr<Core> core(new Core(std::move(server_id), std::move(storer), std::move(filer),
                                      std::move(client), config, std::move(options)));
  // The hook replaces the federation's own loading and does not add to it. A failure returns
  // before any loop is started, and the Core is destroyed with the pointer.
  const auto& load = core->options_.hooks.load_subscriptions;
  if (auto st = load ? load(*core) : core->federation_.InitSubscribe(); !st) {
    return Unexpected(st.error());
  }
  if (core->options_.start_loops) core->StartLoops();
  return core;
}

void Core::StartLoops() {
  federation_.Start();
  // The hours being written when the process last ended, taken before this one writes. Their
  // files old enough are swept at once, and the rest once the grace has passed.
  sweep_ = std::thread([this, hours = NewestHourFolders(prefix_dir_, 2)] {
    auto sweep = [&] {
      try {
        auto removed = objects_.SweepUnsaved(prefix_dir_, hours, options_.unsaved_grace);
        if (removed && *removed > 0) {
          log_.Warn("swept files of uploads never stored", {{"count", *removed}});
        }
      } catch (const std::exception& e) {
        log_.Error("background task failed",
                   {{"task", "sweep of unsaved files"}, {"err", e.what()}});
      }
    };
    sweep();
    // WaitUntil gives true when the time is reached and false when the Core is stopping, so a
    // shutdown within the grace skips the second sweep.
    if (stop_.WaitUntil(std::chrono::steady_clock::now() + options_.unsaved_grace)) sweep();
  });
  status_loop_ = std::thread([this] {
    // At least one millisecond, or an interval of zero would make the loop spin. The first check
    // comes after one full interval, not at the start.
    auto interval = std::max(options_.status_interval, std::chrono::milliseconds(1));
    auto next = std::chrono::steady_clock::now() + interval;
    while (stop_.WaitUntil(next)) {
      // An exception that leaves a thread's function ends the process, so a failed check is logged
      // and the next one still runs.
      try {
        CheckDeviceStatus();
      } catch (const std::exception& e) {
        log_.Error("background task failed", {{"task", "device status check"}, {"err", e.what()}});
      } catch (...) {
        log_.Error("background task failed", {{"task", "device status check"}, {"err", "unknown"}});
      }
      // Keeps a fixed rhythm without making up for missed checks. With an interval of 10 s, a
      // check due at 10 that ends at 13 is followed by one at 20. If it ends at 35, the next runs
      // at once and the one after it is due at 45.
      next += interval;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;
    }
  });
}

int64_t Core::NowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

void Core::CheckDeviceStatus() {
  auto statuses = registry_.CheckStatus();
  // Without a result from the registry nothing is published.
  if (!statuses) return;
  auto notification = std::make_shared<SubscribeNotificationObject>();
  notification->InfoIDs = "DeviceStatusList";
  notification->ExecuteOperation = 1;
  notification->DeviceStatusList = std::move(*statuses);
  federation_.Publish(std::move(notification));
}

void Core::StoreReceivedObjects(SubscribeNotificationObject& n, const std::string& owner) {
  // The notification is answered as filed, whatever became of its objects. A sender with a
  // device entry counts what it stores this way against its daily cap, as its uploads do.
  UploadReservation reservation = registry_.OpenReservation(owner);
  // The callback holds the reservation by reference, so what StoreReceived asks for while it runs
  // grows the same reservation that is settled below with the number finally counted.
  const int64_t counted = objects_.StoreReceived(
      n, owner, [&reservation](int64_t wanted) { return reservation.Grow(wanted); });
  reservation.Settle(counted);
}

Result<std::string> Core::WriteFile(std::string_view data, const std::string& name) const {
  return filer_->Write(data, name);
}

// Only builds the name and writes nothing. The folder comes from the current hour, so two calls
// for one image on either side of a full hour give different names.
Result<std::string> Core::Filename(std::string_view image_id, std::string_view file_format,
                                   std::string_view type) const {
  return ImageFileName(HourFolder(Now()), image_id, type, file_format);
}

}  // namespace morvane::gat1400
