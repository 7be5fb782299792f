#include "cmd/server/ioformat_provider.h"

#include "internal/core/ioformat/store/ioformatdb/ioformatdb.h"

namespace morvane::app {
namespace {

// The device registry as the import and export see it. Create runs the console's device
// create for each device: the device rules, the view library's tables, then the "DeviceList"
// announcement.
class ConsoleDevices final : public ioformat::DeviceRegistry {
 public:
  ConsoleDevices(std::shared_ptr<device::Core> devices,
                 std::shared_ptr<const deviceadmin::Coordinator> admin)
      : devices_(std::move(devices)), admin_(std::move(admin)) {}

  std::vector<web::KitStatus> Create(const std::vector<device::APEObject>& apes) override {
    return admin_->CreateDevices(apes);
  }

  web::KitResult<device::APEPage> FindAPEs(const device::FindInput& in) override {
    return devices_->FindAPEs(in);
  }

 private:
  const std::shared_ptr<device::Core> devices_;
  const std::shared_ptr<const deviceadmin::Coordinator> admin_;
};

}  // namespace

Result<std::shared_ptr<ioformat::Core>> NewIOFormatCore(
    const version::Core& version, std::shared_ptr<orm::DB> db,
    std::shared_ptr<device::Core> devices, std::shared_ptr<const deviceadmin::Coordinator> admin,
    const logger::Logger& log) {
  auto store = std::make_shared<ioformatdb::DB>(std::move(db));
  if (auto st = store->AutoMigrate(version.IsMigrate()); !st) return Unexpected(st.error());
  return std::make_shared<ioformat::Core>(
      std::move(store), std::make_shared<ConsoleDevices>(std::move(devices), std::move(admin)),
      log);
}

}  // namespace morvane::app
