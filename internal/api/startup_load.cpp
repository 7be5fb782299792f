/*
 * Copies stored rows into the view library's running state at start-up: upper platforms, share
 * records and devices. Each function reads its rows through uc.Device and adds them one by one to
 * uc.GAT1400, and a failed read is logged before any row is added.
 */
#include "internal/api/startup_load.h"

#include "internal/api/view_tables.h"
#include "pkg/logger/logger.h"

namespace morvane::api {
namespace {

// Every upper platform fits one page.
constexpr int64_t kAllCascades = 99999;

}  // namespace

void InitCas(const Usecase& uc) {
  page::PagerFilter all;
  all.Page = 1;
  all.Size = kAllCascades;
  auto page = uc.Device->FindCascade(all);
  if (!page) {
    logger::Default().Error("FindCascade", {{"err", page.error().text()}});
    return;
  }
  for (const auto& row : page->first) AddCascade(*uc.GAT1400, row);
}

void InitRestrict(const Usecase& uc) {
  auto rows = uc.Device->FindAllShare();
  if (!rows) {
    logger::Default().Error("FindCascade", {{"err", rows.error().text()}});
    return;
  }
  for (const auto& row : *rows) StoreShareInfo(*uc.GAT1400, row);
}

Status InitAPE(const Usecase& uc) {
  auto devices = uc.Device->FindAllAPEs();
  if (!devices) {
    logger::Default().Error("FindCascade", {{"err", devices.error().text()}});
    // Unlike the two functions above, this one also returns the failure to its caller.
    return Errorf("{}", devices.error().text());
  }
  for (const auto& row : *devices) uc.GAT1400->AddDevices(row.ID, row.Name);
  return {};
}

}  // namespace morvane::api
