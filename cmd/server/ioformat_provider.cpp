#include "cmd/server/ioformat_provider.h"

#include "internal/api/view_tables.h"
#include "internal/core/ioformat/store/ioformatdb/ioformatdb.h"

namespace morvane::app {
namespace {

// The device registry as the import and export see it. Create runs the console's device
// create: the device rules, then the "DeviceList" announcement of the new device.
class ConsoleDevices final : public ioformat::DeviceRegistry {
 public:
  ConsoleDevices(std::shared_ptr<device::Core> devices, std::shared_ptr<gat1400::Core> view)
      : devices_(std::move(devices)), view_(std::move(view)) {}

  web::KitStatus Create(const device::APEObject& ape) override {
    auto created = devices_->Create(ape);
    if (!created) return web::KitFailure(created.error());
    api::AnnounceDevice(*view_, api::kDeviceAdded, ape);
    return {};
  }

  web::KitResult<device::APEPage> FindAPEs(const device::FindInput& in) override {
    return devices_->FindAPEs(in);
  }

 private:
  const std::shared_ptr<device::Core> devices_;
  const std::shared_ptr<gat1400::Core> view_;
};

}  // namespace

Result<std::shared_ptr<ioformat::Core>> NewIOFormatCore(const version::Core& version,
                                                        std::shared_ptr<orm::DB> db,
                                                        std::shared_ptr<device::Core> devices,
                                                        std::shared_ptr<gat1400::Core> view,
                                                        const logger::Logger& log) {
  auto store = std::make_shared<ioformatdb::DB>(std::move(db));
  if (auto st = store->AutoMigrate(version.IsMigrate()); !st) return Unexpected(st.error());
  return std::make_shared<ioformat::Core>(
      std::move(store), std::make_shared<ConsoleDevices>(std::move(devices), std::move(view)), log);
}

}  // namespace morvane::app
