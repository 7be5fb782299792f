#include "internal/core/gat1400/core.h"

#include <exception>
#include <utility>

#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

// Runs `body`; an exception is logged under `what` and goes no further.
template <class Body>
void Guard(std::string_view what, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    logger::Default().Error("background task failed", {{"task", what}, {"err", e.what()}});
  } catch (...) {
    logger::Default().Error("background task failed", {{"task", what}, {"err", "unknown"}});
  }
}

// Fills every empty hook with the Core's own operation.
CoreHooks WithDefaults(CoreHooks hooks) {
  if (!hooks.load_subscriptions) {
    hooks.load_subscriptions = [](Core& c) { return c.InitSubscribe(); };
  }
  if (!hooks.link_pass) hooks.link_pass = [](Core& c) { c.CascadesRegister(); };
  if (!hooks.subscription_sweep) hooks.subscription_sweep = [](Core& c) { c.TickerClear(); };
  if (!hooks.publish) {
    hooks.publish = [](Core& c, int worker, NotifyEntry e) { c.Notifire(worker, std::move(e)); };
  }
  if (!hooks.forward) {
    hooks.forward = [](Core& c, int worker, TranspondEntry e) {
      c.TranspondHandler(worker, std::move(e));
    };
  }
  if (!hooks.store_received_objects) {
    hooks.store_received_objects = [](Core& c, SubscribeNotificationObject& n) {
      c.StoreReceivedObjects(n);
    };
  }
  return hooks;
}

}  // namespace

std::shared_ptr<const httpclient::RoundTripper> PeerClient() {
  static const auto client = std::make_shared<const httpclient::CurlTransport>(
      httpclient::CurlOptions{std::chrono::milliseconds(Cascade::kTimeout)});
  return client;
}

Core::Core(std::string server_id, std::shared_ptr<Storer> storer, std::shared_ptr<Filer> filer,
           std::shared_ptr<const httpclient::RoundTripper> client, const config::Bootstrap& config,
           CoreOptions options)
    : storer_(std::move(storer)),
      filer_(std::move(filer)),
      cas_{std::move(client)},
      server_id_(std::move(server_id)),
      socket_{config.gat1400.host, config.gat1400.port},
      prefix_dir_(config.gat1400.prefix_dir),
      options_(std::move(options)),
      objects_(storer_, filer_, options_.clock, options_.log),
      registry_(
          storer_, [this](std::string_view id) { return objects_.CountToday(id); },
          options_.clock) {}

Core::~Core() {
  stop_.Stop();
  Notify.Close();
  Transponder.Close();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  // The link loop has ended, so no resend starts any more; running ones stop at their next
  // record.
  std::vector<std::thread> resends;
  {
    std::lock_guard lock(resend_mu_);
    for (auto& [id, task] : resends_) resends.push_back(std::move(task.thread));
  }
  for (auto& t : resends) {
    if (t.joinable()) t.join();
  }
}

Result<std::shared_ptr<Core>> NewCore(std::string server_id, std::shared_ptr<Storer> storer,
                                      std::shared_ptr<Filer> filer,
                                      std::shared_ptr<const httpclient::RoundTripper> client,
                                      const config::Bootstrap& config, CoreOptions options) {
  options.hooks = WithDefaults(std::move(options.hooks));
  std::shared_ptr<Core> core(new Core(std::move(server_id), std::move(storer), std::move(filer),
                                      std::move(client), config, std::move(options)));
  if (auto st = core->options_.hooks.load_subscriptions(*core); !st) {
    return Unexpected(st.error());
  }
  if (core->options_.start_loops) core->StartLoops();
  return core;
}

void Core::StartLoops() {
  const CoreHooks& hooks = options_.hooks;
  threads_.emplace_back([this, &hooks] {
    RunEvery(options_.link_interval, "link loop", [this, &hooks] { hooks.link_pass(*this); });
  });
  threads_.emplace_back([this, &hooks] {
    RunEvery(options_.sweep_interval, "subscription sweep",
             [this, &hooks] { hooks.subscription_sweep(*this); });
  });
  threads_.emplace_back([this] {
    RunEvery(options_.status_interval, "device status check", [this] { CheckDeviceStatus(); });
  });
  for (int worker = 0; worker < kWorkers; ++worker) {
    threads_.emplace_back([this, worker] { RunPublisher(worker); });
    threads_.emplace_back([this, worker] { RunForwarder(worker); });
  }
}

// A ticker: the first pass one interval after start, then one per interval. A pass that
// overruns is followed at once by the next, and the schedule resumes from there; passes never
// overlap.
void Core::RunEvery(std::chrono::milliseconds interval, std::string_view what,
                    const std::function<void()>& pass) {
  if (interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
  auto next = std::chrono::steady_clock::now() + interval;
  while (stop_.WaitUntil(next)) {
    Guard(what, pass);
    next += interval;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
  }
}

void Core::RunPublisher(int worker) {
  while (auto entry = Notify.Pop()) {
    Guard("publishing worker", [&] { options_.hooks.publish(*this, worker, std::move(*entry)); });
  }
}

void Core::RunForwarder(int worker) {
  while (auto entry = Transponder.Pop()) {
    Guard("forwarding worker", [&] { options_.hooks.forward(*this, worker, std::move(*entry)); });
  }
}

void Core::StartNotificationReSend(const std::string& up_id) {
  std::lock_guard lock(resend_mu_);
  if (stop_.stopped()) return;
  ResendTask& task = resends_[up_id];
  if (task.running) {
    task.again = true;
    return;
  }
  // A finished task's thread has nothing left to do but return.
  if (task.thread.joinable()) task.thread.join();
  task.running = true;
  task.again = false;
  task.thread = std::thread([this, up_id] { RunResends(up_id); });
}

void Core::RunResends(const std::string& up_id) {
  while (true) {
    Guard("notification resend", [&] { NotificationReSend(up_id); });
    std::lock_guard lock(resend_mu_);
    ResendTask& task = resends_[up_id];
    if (!task.again || stop_.stopped()) {
      task.running = false;
      return;
    }
    task.again = false;
  }
}

const httpclient::RoundTripper& Core::peer() const {
  return options_.peer_client ? *options_.peer_client : *PeerClient();
}

int64_t Core::NowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

void Core::CheckDeviceStatus() {
  auto statuses = registry_.CheckStatus();
  if (!statuses) return;
  auto notification = std::make_shared<SubscribeNotificationObject>();
  notification->InfoIDs = "DeviceStatusList";
  notification->ExecuteOperation = 1;
  notification->DeviceStatusList = std::move(*statuses);
  Notify.Push(std::move(notification));
}

Result<std::string> Core::WriteFile(std::string_view data, const std::string& name) const {
  return filer_->Write(data, name);
}

Result<std::string> Core::Filename(std::string_view image_id, std::string_view file_format,
                                   std::string_view type) const {
  return ImageFileName(HourFolder(Now()), image_id, type, file_format);
}

}  // namespace morvane::gat1400
