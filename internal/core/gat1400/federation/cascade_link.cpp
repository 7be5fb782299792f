// The upper-platform table and the link to each upper platform: registration, keepalive and
// unregistration at shut-down.
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "internal/core/gat1400/federation/federation.h"

namespace morvane::gat1400 {
namespace {

// After a failed registration the next attempt comes at the latest this long after it.
constexpr int64_t kRegisterRetrySeconds = 300;
// A keepalive is due this long after the last registration or keepalive attempt.
constexpr int64_t kHeartbeatSeconds = 55;
constexpr int kRetryDraw = 1;

int DrawRegisterRetry() {
  static std::mutex mu;
  static std::mt19937 random(std::random_device{}());
  std::lock_guard lock(mu);
  return std::uniform_int_distribution<int>(0, 9)(random);
}

}  // namespace

void Federation::AddCascade(const device::CascadeLink& record) {
  cascades_.Store(record.ID, std::make_shared<CascadeInfo>(record));
}

std::optional<CascadeState> Federation::GetCascade(std::string_view id) const {
  const auto entry = cascades_.Load(id);
  if (!entry) return std::nullopt;
  CascadeState state;
  state.Record = entry->Record;
  state.LastHeartbeatAt = entry->LastHeartbeatAt.load();
  state.LastRegisteredAt = entry->LastRegisteredAt.load();
  state.Registered = entry->Registered.load();
  state.Status = entry->Status.Load();
  return state;
}

void Federation::TEST_SetRegistered(std::string_view id, bool registered) {
  const auto entry = cascades_.Load(id);
  if (!entry) return;
  entry->Registered = registered;
  entry->Status.Store(registered ? "OK" : "");
  if (registered) NotificationReSend(std::string(id));
}

void Federation::UpdateCascade(const device::CascadeLink& record) {
  AddCascade(record);
  std::vector<Subscribe> rows;
  FindSubscribesInput in;
  in.UpID = record.ID;
  if (auto found = store_->FindSubscribes(rows, in, page::Filter{}); !found) {
    log_.Error("updateCascade failed", {{"err", found.error()}});
    return;
  }
  for (auto& row : rows) {
    SubscribeInfo entry;
    static_cast<Subscribe&>(entry) = std::move(row);
    entry.DeviceIDs = record.DeviceIDs;
    AddSubscribes(entry);
  }
}

void Federation::CascadesRegister() {
  cascades_.Range([this](const std::string& id, const std::shared_ptr<CascadeInfo>& entry) {
    if (stop_.stopped()) return false;
    LinkStep(id, *entry);
    return true;
  });
}

void Federation::LinkStep(const std::string& id, CascadeInfo& entry) {
  const int64_t now = NowUnix();
  if (!entry.Registered.load()) {
    const int64_t last = entry.LastRegisteredAt.load();
    if (last > 0 && now - last < kRegisterRetrySeconds) {
      const int draw = settings_.register_draw ? settings_.register_draw() : DrawRegisterRetry();
      if (draw != kRetryDraw) return;
    }
    entry.LastRegisteredAt = now;
    entry.LastHeartbeatAt = now;
    log_.Debug("Register", {{"id", id}});
    if (auto registered = cas_.Register(settings_.server_id, entry.Record); !registered) {
      entry.Status.Store(registered.error().text());
      log_.Error("Register", {{"err", registered.error()}});
      return;
    }
    entry.Registered = true;
    entry.Status.Store("OK");
    NotificationReSend(id);
  }
  if (now - entry.LastHeartbeatAt.load() >= kHeartbeatSeconds) {
    entry.LastHeartbeatAt = now;
    log_.Debug("Heartbeat", {{"id", id}});
    if (auto alive = cas_.Heartbeat(settings_.server_id, entry.Record); !alive) {
      entry.Registered = false;
      entry.Status.Store(alive.error().text());
      log_.Error("Heartbeat", {{"err", alive.error()}});
      return;
    }
    entry.Status.Store("OK");
  }
}

void Federation::Close() {
  // The link loop starts no registration from now on, so none outlives the shut-down.
  stop_.Stop();
  // Every unregistration is sent at once, all under one deadline: platforms that do not
  // answer cost the shut-down 5 seconds in all, not 5 seconds each.
  const auto deadline = std::chrono::steady_clock::now() + Cascade::kTimeout;
  const auto unregister = [this, deadline](const std::string& id,
                                           const device::CascadeLink& record) {
    Guard("UnRegister", [&] {
      if (auto done = cas_.UnRegister(settings_.server_id, record, deadline); !done) {
        log_.Error("UnRegister", {{"err", done.error()}, {"id", id}});
      }
    });
  };
  std::vector<std::thread> sends;
  cascades_.Range([&](const std::string& id, const std::shared_ptr<CascadeInfo>& entry) {
    if (!entry->Registered.load()) return true;
    try {
      sends.emplace_back(unregister, id, entry->Record);
    } catch (const std::system_error&) {
      unregister(id, entry->Record);  // no thread to spare: this one sends it
    }
    return true;
  });
  for (auto& send : sends) send.join();
}

}  // namespace morvane::gat1400
