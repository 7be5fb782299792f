#include "internal/core/gat1400/core.h"

#include <exception>
#include <utility>

#include "internal/core/gat1400/image_paths.h"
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

}  // namespace

Core::Core(std::string server_id, std::shared_ptr<Storer> storer, std::shared_ptr<Filer> filer,
           std::shared_ptr<const httpclient::RoundTripper> client, const config::Bootstrap& config,
           CoreOptions options)
    : storer_(std::move(storer)),
      filer_(std::move(filer)),
      cas_{std::move(client)},
      server_id_(std::move(server_id)),
      socket_{config.gat1400.host, config.gat1400.port},
      options_(std::move(options)) {}

Core::~Core() {
  stop_.Stop();
  Notify.Close();
  Transponder.Close();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

Result<std::shared_ptr<Core>> NewCore(std::string server_id, std::shared_ptr<Storer> storer,
                                      std::shared_ptr<Filer> filer,
                                      std::shared_ptr<const httpclient::RoundTripper> client,
                                      const config::Bootstrap& config, CoreOptions options) {
  std::shared_ptr<Core> core(new Core(std::move(server_id), std::move(storer), std::move(filer),
                                      std::move(client), config, std::move(options)));
  if (const auto& load = core->options_.hooks.load_subscriptions) {
    if (auto st = load(*core); !st) return Unexpected(st.error());
  }
  if (core->options_.start_loops) core->StartLoops();
  return core;
}

void Core::StartLoops() {
  const CoreHooks& hooks = options_.hooks;
  threads_.emplace_back([this, &hooks] {
    RunEvery(options_.link_interval, "link loop", [this, &hooks] {
      if (hooks.link_pass) hooks.link_pass(*this);
    });
  });
  threads_.emplace_back([this, &hooks] {
    RunEvery(options_.sweep_interval, "subscription sweep", [this, &hooks] {
      if (hooks.subscription_sweep) hooks.subscription_sweep(*this);
    });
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
    Guard("publishing worker", [&] {
      if (options_.hooks.publish) {
        options_.hooks.publish(*this, worker, std::move(*entry));
        return;
      }
      const std::string info_ids = *entry ? (*entry)->InfoIDs : "";
      logger::Default().Warn("notification dropped: no publishing handler",
                             {{"worker", worker}, {"InfoIDs", info_ids}});
    });
  }
}

void Core::RunForwarder(int worker) {
  while (auto entry = Transponder.Pop()) {
    Guard("forwarding worker", [&] {
      if (options_.hooks.forward) {
        options_.hooks.forward(*this, worker, std::move(*entry));
        return;
      }
      const std::string from = *entry ? (*entry)->FormID : "";
      logger::Default().Warn("notification dropped: no forwarding handler",
                             {{"worker", worker}, {"FormID", from}});
    });
  }
}

int64_t Core::NowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

Result<std::string> Core::WriteFile(std::string_view data, const std::string& name) const {
  return filer_->Write(data, name);
}

Result<std::string> Core::Filename(std::string_view image_id, std::string_view file_format,
                                   std::string_view type) const {
  return ImageFileName(HourFolder(Now()), image_id, type, file_format);
}

}  // namespace morvane::gat1400
