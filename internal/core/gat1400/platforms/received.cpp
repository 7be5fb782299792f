// The rows of what was sent down to a lower platform (subscriptions, dispositions) and of the
// notifications it sent up, with the deletion of a received notification and its file.
#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

// Reads pages of subscriptions, dispositions and notifications from the store, and deletes a
// received notification together with its file. Each finder puts its id into the store's input
// type and passes a lambda to ReadPage, which runs it and builds either the page or the ErrStore
// failure. The deletion goes from row to file to row: it needs the stored path first and removes
// the row last.
template <class Row>
using Page = web::KitResult<std::pair<std::vector<Row>, int64_t>>;

// One page from `find` (which fills the rows and returns the count), or ErrStore with
// `detail` naming the failed call.
template <class Row, class Find>
Page<Row> ReadPage(Find find, std::string_view detail) {
  std::vector<Row> rows;
  auto total = find(rows);
  if (!total) {
    // The format text is a run-time argument, so fmt cannot check it while compiling; it may hold
    // only one placeholder, for the error text.
    return web::KitFailure(
        web::ErrStore.With({fmt::format(fmt::runtime(detail), total.error().text())}));
  }
  // The count covers all matching rows, so it can be larger than the number of rows in the page.
  return std::make_pair(std::move(rows), *total);
}

}  // namespace

Page<Subscribe> LowerPlatforms::FindPlatformSubscribeByPlatformID(
    std::string_view id, const page::PagerFilter& page) const {
  FindPlatformSubscribeInput in;
  in.PlatformID = std::string(id);
  return ReadPage<Subscribe>(
      [&](std::vector<Subscribe>& rows) {
        return store_->FindPlatformSubscribeByFormID(rows, in, page);
      },
      "err:{},c.storer.FindSubPlatform(&list, in)");
}

Page<Disposition> LowerPlatforms::FindPlatformDispositions(std::string_view id,
                                                           const page::PagerFilter& page) const {
  FindPlatformSubscribeInput in;
  in.PlatformID = std::string(id);
  return ReadPage<Disposition>(
      [&](std::vector<Disposition>& rows) {
        return store_->FindPlatformDispositionsByID(rows, in, page);
      },
      "err:{},c.storer.FindSubPlatform(&list, in)");
}

Page<SubscribeNotification> LowerPlatforms::FindSubscribeNotifications(
    std::string_view subscribe_id, const page::PagerFilter& page) const {
  FindPlatformNotifyInput in;
  // An empty ID does not mean an empty page: the store then returns the notifications of every
  // subscription.
  in.SubscribeID = std::string(subscribe_id);
  return ReadPage<SubscribeNotification>(
      [&](std::vector<SubscribeNotification>& rows) {
        return store_->FindSubscribeNotifications(rows, in, page);
      },
      "err:{},c.storer.FindSubscribeNotifications(&list, in)");
}

web::KitStatus LowerPlatforms::DelSubscribeNotificationByID(std::string_view id) const {
  auto row = store_->GetSubscribeNotificationByID(id);
  if (!row) {
    return web::KitFailure(web::ErrStore.Withf("err:{},c.storer.GetSubscribeNotificationByID[{}]",
                                               row.error().text(), id));
  }
  // The file goes before the row. In the other order a failed file deletion would leave a file
  // whose path is no longer stored anywhere in these rows; this way the row stays and the call can
  // be repeated.
  if (auto st = filer_.Delete(row->Path); !st) {
    logger::Default().Error("delete  notify local ", {{"err", st.error()}});
    return web::KitFailure(
        web::ErrBadRequest.Withf("delete  notify local err,err:{}", st.error().text()));
  }
  if (auto st = store_->DelSubscribeNotificationByID(id); !st) {
    return web::KitFailure(web::ErrStore.Withf("err:{},c.storer.DelSubscribeNotificationByID[{}]",
                                               st.error().text(), id));
  }
  return {};
}

}  // namespace morvane::gat1400
