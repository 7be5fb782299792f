/*
 * Carries each console change from the database into the run-time tables. The create and update
 * methods share one shape: call devices_, hand back its failure, and on success tell federation_
 * or registry_, so a refused write leaves those tables as they were. The two deletions are longer
 * chains in which the order of steps matters, because later steps still read what earlier ones
 * could have removed. StoreShare turns a sharing row into an entry both at start-up and after an
 * edit, and LoadTables has to run before edits, since EditShare looks platforms up among the
 * links.
 */
#include "internal/core/deviceadmin/deviceadmin.h"

#include <utility>

namespace morvane::deviceadmin {
namespace {

// Every upper platform fits one page.
constexpr int64_t kAllCascades = 99999;

}  // namespace

Coordinator::Coordinator(const device::Core& devices, gat1400::Registry& registry,
                         gat1400::Federation& federation, logger::Logger log)
    : devices_(devices), registry_(registry), federation_(federation), log_(std::move(log)) {}

// Works through three listings in turn. The first two failures fall through to the next listing;
// the device listing comes last, so when it fails the links and sharing entries that could be read
// are already in place.
Status Coordinator::LoadTables() const {
  device::FindCascaderInput all;
  all.Page = 1;
  all.Size = kAllCascades;
  if (auto page = devices_.FindCascade(all); !page) {
    log_.Error("FindCascade", {{"err", page.error().text()}});
  } else {
    for (const auto& row : page->first) federation_.AddCascade(device::ToLink(row));
  }
  if (auto rows = devices_.FindAllShare(); !rows) {
    log_.Error("FindCascade", {{"err", rows.error().text()}});
  } else {
    for (const auto& row : *rows) StoreShare(row);
  }
  auto apes = devices_.FindAllAPEs();
  if (!apes) {
    log_.Error("FindCascade", {{"err", apes.error().text()}});
    return Errorf("{}", apes.error().text());
  }
  // Only ID and name are handed over; the registry sets up the rest of the device's run-time state
  // itself.
  for (const auto& row : *apes) registry_.LoadDevice(row.ID, row.Name);
  return {};
}

// Builds the entry from the platform, the device and the four per-kind flags of the row.
void Coordinator::StoreShare(const device::APEShare& row) const {
  gat1400::ShareInfo entry = gat1400::NewShareInfo(row.PlatformID, row.APEID,
                                                   {.person = row.Person,
                                                    .face = row.Face,
                                                    .motor_vehicle = row.MotorVehicle,
                                                    .non_motor_vehicle = row.NonMotorVehicle});
  // The entry takes the row's own ID, because DeleteShares later finds it by that ID alone; with
  // any other ID the entry would outlive its row.
  entry.ID = row.ID;
  federation_.StoreShare(std::move(entry));
}

Outcome<device::Device> Coordinator::CreateDevice(const device::APEObject& in) const {
  auto dev = devices_.Create(in);
  if (dev) federation_.AnnounceDevice(gat1400::Federation::kDeviceAdded, in);
  return dev;
}

// Relies on CreateMany giving results in input order, since results[i] decides whether in[i] is
// announced. With three objects of which the second fails, the first and third are announced.
std::vector<Outcome<void>> Coordinator::CreateDevices(
    const std::vector<device::APEObject>& in) const {
  auto results = devices_.CreateMany(in);
  for (size_t i = 0; i < in.size(); ++i) {
    if (results[i]) federation_.AnnounceDevice(gat1400::Federation::kDeviceAdded, in[i]);
  }
  return results;
}

// Subscribers are sent the object as it came in, while the caller gets the row that was stored.
Outcome<device::Device> Coordinator::UpdateDevice(const device::APEObject& in) const {
  auto dev = devices_.Update(in);
  if (dev) federation_.AnnounceDevice(gat1400::Federation::kDeviceEdited, in);
  return dev;
}

Outcome<device::Device> Coordinator::DeleteDevice(const std::string& id) const {
  auto dev = devices_.Delete(id);
  if (!dev) return dev;
  // Deleting an unknown ID is not a failure of the store call; it comes back as a row with a blank
  // ID, so this test must precede every change to the run-time tables.
  if (dev->ID.empty()) return web::KitFailure(web::ErrBadRequest.Msg("设备不存在"));
  registry_.ForgetDevice(id);
  // Announced while its sharing entries still say which upper platforms may hear of it.
  device::APEObject gone;
  gone.ApeID = id;
  federation_.AnnounceDevice(gat1400::Federation::kDeviceDeleted, std::move(gone));
  // The device is gone already; stale sharing rows are reported, not rolled back.
  if (auto st = devices_.DelRestrictByDeviceID(id); !st) return web::KitFailure(st.error());
  federation_.DropShares([&id](const gat1400::ShareInfo& e) { return e.APEID == id; });
  return dev;
}

Outcome<device::Device> Coordinator::SetDailyCap(const std::string& id, int64_t max_count) const {
  auto dev = devices_.UpdateMaxCount(id, max_count);
  if (dev) registry_.SetDailyCap(id, max_count);
  return dev;
}

Outcome<device::Cascade> Coordinator::AddCascade(const device::CascadeLink& in) const {
  device::Cascade row = device::NewCascade(in);
  if (auto st = devices_.CreateCascades(row); !st) return web::KitFailure(st.error());
  // The link is made from the row, not from the input, so anything NewCascade set is part of it.
  federation_.AddCascade(device::ToLink(row));
  return row;
}

// The optional is passed on as it is, so an absent list and an empty one stay distinct for the
// device core.
Outcome<device::Cascade> Coordinator::UpdateCascadeDevices(
    const std::string& id, const std::optional<std::vector<std::string>>& device_ids) const {
  auto row = devices_.UpdateCascadeDevice(id, device_ids);
  if (row) federation_.UpdateCascade(device::ToLink(*row));
  return row;
}

Outcome<device::Cascade> Coordinator::UpdateCascade(const device::CascadeLink& in) const {
  auto row = devices_.UpdateCascade(in.ID, in);
  if (row) federation_.UpdateCascade(device::ToLink(*row));
  return row;
}

Outcome<device::Cascade> Coordinator::DeleteCascade(const std::string& id) const {
  // A blank ID would name the console's own subscriptions, which carry no platform ID.
  if (id.empty()) return web::KitFailure(web::ErrBadRequest.Msg("id 不能为空"));
  // Subscriptions go first: if their removal fails, the platform's row and link are still there
  // and the deletion can be repeated.
  if (auto st = federation_.DelSubscribesByUpID(id); !st) return web::KitFailure(st.error());
  auto row = devices_.DelCascade(id);
  if (!row) return row;
  // As in DeleteDevice, a blank ID in the returned row means that no such platform was stored.
  if (row->ID.empty()) return web::KitFailure(web::ErrBadRequest.Msg("上级平台不存在"));
  federation_.RemoveCascade(id);
  if (auto st = devices_.DelRestrictByPlatformID(id); !st) return web::KitFailure(st.error());
  // As its rows, so its sharing entries: a platform later created with the same ID starts
  // with nothing shared.
  federation_.DropShares([&id](const gat1400::ShareInfo& e) { return e.PlatformID == id; });
  return row;
}

Outcome<void> Coordinator::EditShare(const device::EditShareInfoInput& in) const {
  // The platform is looked up among the run-time links, not in the database, so one whose link was
  // never loaded is refused here too.
  if (!federation_.GetCascade(in.Platform))
    return web::KitFailure(web::ErrBadRequest.Msg("平台不存在"));
  // Each batch reaches the sharing entries once it is committed, so that they hold what the
  // database holds even when a later batch fails.
  auto rows = devices_.EditShareInfo(in, [this](const std::vector<device::APEShare>& batch) {
    for (const auto& row : batch) StoreShare(row);
  });
  if (!rows) return web::KitFailure(rows.error());
  return {};
}

Outcome<std::vector<device::APEShare>> Coordinator::DeleteShares(
    const std::vector<std::string>& ids) const {
  return devices_.DelRestrictByIDs(ids, [this](const std::vector<device::APEShare>& batch) {
    // Runs per batch inside DelRestrictByIDs and uses the returned rows rather than `ids`, so IDs
    // that matched no row cause no drop.
    for (const auto& row : batch) federation_.DropShare(row.ID);
  });
}

}  // namespace morvane::deviceadmin
