// The federation's life cycle: its loops and workers, and the outboxes they hand posts to.
#include "internal/core/gat1400/federation/federation.h"

#include <exception>
#include <utility>

#include "pkg/async/thread_name.h"

namespace morvane::gat1400 {
namespace {

// Fills every empty hook of the loops and workers with the federation's own operation.
FederationHooks WithDefaults(FederationHooks hooks, Federation& self) {
  if (!hooks.link_pass) hooks.link_pass = [&self] { self.CascadesRegister(); };
  if (!hooks.subscription_sweep) hooks.subscription_sweep = [&self] { self.TickerClear(); };
  if (!hooks.publish) {
    hooks.publish = [&self](int worker, NotifyEntry e) { self.Notifire(worker, std::move(e)); };
  }
  if (!hooks.forward) {
    hooks.forward = [&self](int worker, TranspondEntry e) {
      self.TranspondHandler(worker, std::move(e));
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

Federation::Federation(std::shared_ptr<FederationStorer> store, std::shared_ptr<Filer> filer,
                       const Registry& registry, Cascade link, FederationSettings settings,
                       FederationHooks hooks, Clock clock, logger::Logger log)
    : store_(std::move(store)),
      filer_(std::move(filer)),
      registry_(registry),
      cas_(std::move(link)),
      settings_(std::move(settings)),
      matches_subscriptions_(!hooks.publish),
      hooks_(WithDefaults(std::move(hooks), *this)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      images_(settings_.prefix_dir, settings_.socket.host, settings_.socket.port),
      outboxes_(AddressOutboxes::Hooks{
          // Behind the catch-all: an exception fails the post, the read or the batch alone.
          .send =
              [this](SubscriberPost& post) {
                PostResult result{Delivery::kFailed, 0, "the post failed unexpectedly"};
                Guard("notification post", [&] { result = SendPost(post); });
                return result;
              },
          .read_pending =
              [this](const std::string& address, int64_t after_id, size_t limit) {
                Result<std::optional<std::vector<SubscriberPost>>> read =
                    Errorf("the read failed unexpectedly");
                Guard("pending records", [&] { read = ReadPending(address, after_id, limit); });
                return read;
              },
          .write =
              [this](RecordWriter::Batch& batch) {
                Guard("notification records", [&] { WriteRecords(batch); });
              }}) {}

Federation::~Federation() {
  stop_.Stop();
  notify_.Close();
  transponder_.Close();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  // No worker hands over posts any more: the senders finish the post in hand, and the writer
  // writes what it holds. What waited in memory is pending in the store.
  outboxes_.Close();
}

void Federation::Start() {
  started_.store(true);
  outboxes_.Start();
  threads_.emplace_back([this] {
    async::NameThisThread("fed-link");
    RunEvery(settings_.link_interval, "link loop", [this] { hooks_.link_pass(); });
  });
  threads_.emplace_back([this] {
    async::NameThisThread("fed-sweep");
    RunEvery(settings_.sweep_interval, "subscription sweep",
             [this] { hooks_.subscription_sweep(); });
  });
  for (int worker = 0; worker < kWorkers; ++worker) {
    threads_.emplace_back([this, worker] {
      async::NameThisThread("fed-publish");
      RunPublisher(worker);
    });
    threads_.emplace_back([this, worker] {
      async::NameThisThread("fed-forward");
      RunForwarder(worker);
    });
  }
}

bool Federation::Publish(NotifyEntry entry) {
  // Most uploads find no subscription, and the workers' own handler would match each against
  // none. Dropping the event here also spares the wake-up of a worker and the freeing of the
  // event's objects on a thread other than the one that made them.
  if (matches_subscriptions_ && started_.load(std::memory_order_relaxed) && subscribes_.Empty()) {
    return true;
  }
  return notify_.Push(std::move(entry));
}

bool Federation::Forward(TranspondEntry entry) { return transponder_.Push(std::move(entry)); }

std::optional<NotifyEntry> Federation::TakeQueuedEvent() {
  return notify_.PopFor(std::chrono::milliseconds(0));
}

std::optional<TranspondEntry> Federation::TakeQueuedForward() {
  return transponder_.PopFor(std::chrono::milliseconds(0));
}

void Federation::Guard(std::string_view what, const std::function<void()>& body) const {
  try {
    body();
  } catch (const std::exception& e) {
    log_.Error("background task failed", {{"task", what}, {"err", e.what()}});
  } catch (...) {
    log_.Error("background task failed", {{"task", what}, {"err", "unknown"}});
  }
}

// A ticker: the first pass one interval after start, then one per interval. A pass that
// overruns is followed at once by the next, and the schedule resumes from there; passes never
// overlap.
void Federation::RunEvery(std::chrono::milliseconds interval, std::string_view what,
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

void Federation::RunPublisher(int worker) {
  while (auto entry = notify_.Pop()) {
    Guard("publishing worker", [&] { hooks_.publish(worker, std::move(*entry)); });
  }
}

void Federation::RunForwarder(int worker) {
  while (auto entry = transponder_.Pop()) {
    Guard("forwarding worker", [&] { hooks_.forward(worker, std::move(*entry)); });
  }
}

const httpclient::RoundTripper& Federation::peer() const {
  return settings_.peer_client ? *settings_.peer_client : *PeerClient();
}

int64_t Federation::NowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

}  // namespace morvane::gat1400
