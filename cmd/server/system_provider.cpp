/*
 * Lets the system area read devices and platforms without knowing where they are kept, and builds
 * that area's two objects. Sources is the adapter: its ID lists come from the device core or the
 * library's store and can fail, while heartbeats and registration come from the library's registry
 * or federation and are simply absent without an entry. NewLinkStatus joins Sources with a store
 * on the database and a clock; NewSettings stands apart and needs only the task engine and the
 * program's folder.
 */
#include "cmd/server/system_provider.h"

#include "crontab/task_file.h"
#include "internal/config/paths.h"
#include "internal/core/system/store/systemdb/systemdb.h"
#include "pkg/page/filter.h"
#include "pkg/page/pager.h"

namespace morvane::app {
namespace {

class Sources final : public system::LinkSources {
 public:
  Sources(std::shared_ptr<const device::Core> devices, std::shared_ptr<const gat1400::Core> library)
      : devices_(std::move(devices)), library_(std::move(library)) {}

  web::KitResult<std::vector<std::string>> DeviceIDs() const override {
    auto rows = devices_->FindAllAPEs();
    if (!rows) return web::KitFailure(rows.error());
    std::vector<std::string> ids;
    ids.reserve(rows->size());
    for (const auto& row : *rows) ids.push_back(row.ID);
    return ids;
  }

  std::optional<int64_t> DeviceHeartbeat(std::string_view id) const override {
    auto state = library_->registry().LiveState(id);
    // A device without live state yields no value at all, which the caller can tell from a
    // heartbeat of 0.
    if (!state) return std::nullopt;
    return state->heartbeat_at;
  }

  web::KitResult<system::IDPage> UpperPlatforms(int64_t limit) const override {
    page::PagerFilter first;
    first.Page = 1;
    first.Size = limit;
    auto found = devices_->FindCascade(first);
    if (!found) return web::KitFailure(found.error());
    system::IDPage page;
    // The total is the count FindCascade reports, not the number of IDs collected below from the
    // first page.
    page.total = found->second;
    for (const auto& row : found->first) page.ids.push_back(row.ID);
    return page;
  }

  bool UpperRegistered(std::string_view id) const override {
    // An ID without a federation entry counts as not registered.
    auto entry = library_->federation().GetCascade(id);
    return entry && entry->Registered;
  }

  web::KitResult<system::IDPage> LowerPlatforms(int64_t limit) const override {
    page::Filter first;
    first.MaxNumRecordReturn = 100;
    first.PageRecordNum = limit;
    first.RecordStartNo = 1;
    std::vector<gat1400::SubPlatform> rows;
    // The rows arrive through the first argument and the result carries only the total. Records
    // are numbered from 1 here.
    auto total = library_->storer().FindSubPlatform(rows, gat1400::FindPlatformInput{}, first);
    if (!total) {
      // The store's error is wrapped in ErrStore first, whereas the device core's errors above go
      // to KitFailure as they are.
      return web::KitFailure(
          web::ErrStore.Withf("err:{},c.storer.FindSubPlatform(&list, in)", total.error().text()));
    }
    system::IDPage page;
    page.total = *total;
    for (const auto& row : rows) page.ids.push_back(row.ID);
    return page;
  }

  std::optional<int64_t> LowerHeartbeat(std::string_view id) const override {
    auto link = library_->registry().PlatformLink(id);
    if (!link) return std::nullopt;
    return link->last_heartbeat_at;
  }

 private:
  const std::shared_ptr<const device::Core> devices_;
  const std::shared_ptr<const gat1400::Core> library_;
};

}  // namespace

std::shared_ptr<system::Settings> NewSettings(crontab::Engine& tasks) {
  return std::make_shared<system::Settings>(tasks, crontab::TaskFile(config::ProgramDir()));
}

std::shared_ptr<system::LinkStatus> NewLinkStatus(std::shared_ptr<const device::Core> devices,
                                                  std::shared_ptr<const gat1400::Core> library,
                                                  std::shared_ptr<orm::DB> db) {
  // Copies the pointer before the call below moves it into Sources; a capture made after that move
  // would leave the clock with a null library.
  auto clock = [library] { return library->registry().Now(); };
  return std::make_shared<system::LinkStatus>(
      std::make_shared<Sources>(std::move(devices), std::move(library)),
      std::make_shared<systemdb::DB>(std::move(db)), std::move(clock));
}

}  // namespace morvane::app
