/*
 * Reads device list files into rows, creates devices from them in a background run, and writes
 * devices back out as such files. StartImport decodes on the caller's thread, so an unreadable
 * file fails at once, then gives the rows to a thread running HandleFileUploadComplete. That run
 * inserts its history record last, after its final batch. Runs share stop_, which the destructor
 * raises, and stay in runs_ under runs_mu_ until a later StartImport or the destructor joins them.
 */
#include "internal/core/ioformat/core.h"

#include <algorithm>
#include <utility>

#include "internal/core/ioformat/csv_codec.h"
#include "pkg/orm/errors.h"

namespace morvane::ioformat {

Core::Core(std::shared_ptr<Storer> store, std::shared_ptr<DeviceRegistry> devices,
           logger::Logger log, Options options)
    : store_(std::move(store)),
      devices_(std::move(devices)),
      log_(std::move(log)),
      options_(options) {}

// The threads use this object's members, so they are joined before those are destroyed. The list
// is swapped out under the lock and joined outside it, so no join holds runs_mu_.
Core::~Core() {
  stop_.Stop();
  std::vector<Run> runs;
  {
    std::lock_guard lock(runs_mu_);
    runs.swap(runs_);
  }
  for (auto& run : runs) run.thread.join();
}

web::KitResult<std::vector<APEObject>> Core::ImportDeviceCSV(std::string_view file) const {
  auto rows = DecodeCSV(file);
  if (!rows) {
    return web::KitFailure(
        web::ErrBadRequest.Msg(std::string(kMsgDecodeFailed)).With({rows.error().text()}));
  }
  if (rows->size() > kMaxImportRows) {
    return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgTooManyRows)));
  }
  return std::move(*rows);
}

int64_t Core::HandleFileUploadComplete(const ProgressFunc& progress, const std::string& creator,
                                       std::vector<APEObject> rows) const {
  stop_.WaitUntil(std::chrono::steady_clock::now() + options_.start_delay);
  ImportLogs record;
  record.Creator = creator;
  record.Type = std::string(kTypeApe);
  record.Result.Items.reserve(rows.size());
  const auto total = static_cast<int64_t>(rows.size());
  std::vector<device::APEObject> batch;
  // The stop is looked at between batches only, so a batch handed to the registry is still
  // reported and recorded. With 600 rows the batches begin at 0, 256 and 512, the last holding 88.
  for (size_t begin = 0; begin < rows.size() && !stop_.stopped(); begin += kImportBatchRows) {
    const size_t end = std::min(rows.size(), begin + kImportBatchRows);
    batch.clear();
    for (size_t i = begin; i < end; ++i) {
      UnmarkImported(rows[i]);
      batch.push_back(ToDevice(rows[i]));
    }
    const auto created = devices_->Create(batch);
    for (size_t i = 0; i < created.size(); ++i) {
      const int64_t line = static_cast<int64_t>(begin + i) + 1;
      RowResult result{line, created[i] ? std::string() : created[i].error().text()};
      ++(created[i] ? record.Overview.Success : record.Overview.Failure);
      if (progress) {
        progress(total, line, record.Overview.Success, record.Overview.Failure, result.Error);
      }
      record.Result.Items.push_back(std::move(result));
    }
  }
  // Reached after a stop too; the record then covers just the rows handled so far.
  if (auto st = store_->InsertOne(record); !st) {
    log_.Error("err[%s] := c.Store.InsertOne(&ImportLogs", {{"err", st.error()}});
    return 0;
  }
  return record.ID;
}

web::KitStatus Core::StartImport(std::string_view file, std::string creator,
                                 ProgressFunc progress) {
  auto rows = ImportDeviceCSV(file);
  if (!rows) return web::KitFailure(rows.error());
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(runs_mu_);
  ReapFinished();
  std::thread thread([this, finished, creator = std::move(creator), progress = std::move(progress),
                      rows = std::move(*rows)]() mutable {
    // An exception leaving the thread function would end the process through std::terminate. One
    // caught here skips the rest of the run, including a history record not yet inserted.
    try {
      HandleFileUploadComplete(progress, creator, std::move(rows));
    } catch (const std::exception& e) {
      log_.Error("import run", {{"err", std::string_view(e.what())}});
    }
    // Set as the run's last step, so a join made after seeing it waits only for the thread to
    // exit.
    finished->store(true);
  });
  runs_.push_back({std::move(thread), std::move(finished)});
  return {};
}

void Core::ReapFinished() {
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
}

web::KitResult<std::string> Core::ExportDeviceCSV(const device::APEObjects& devices) const {
  std::vector<APEObject> rows;
  rows.reserve(devices.size());
  for (const auto& ape : devices) {
    rows.push_back(FromDevice(ape));
    MarkForExport(rows.back());
  }
  auto file = EncodeCSV(rows);
  if (!file) {
    return web::KitFailure(web::ErrBadRequest.Msg("导出失败，" + file.error().text()));
  }
  // The entries of lossy are row indexes; they also index devices, because one row was pushed per
  // device in the same order.
  if (!file->lossy.empty()) {
    std::string ids;
    const size_t named = std::min(file->lossy.size(), kMaxLossyNamed);
    for (size_t i = 0; i < named; ++i) {
      if (i > 0) ids += ',';
      ids += devices[file->lossy[i]].ApeID;
    }
    log_.Warn("export: characters that GBK cannot hold are written as \"?\"",
              {{"devices", ids}, {"count", static_cast<int64_t>(file->lossy.size())}});
  }
  return std::move(file->bytes);
}

web::KitResult<std::string> Core::ExportDevices(device::FindInput in) const {
  // These replace the caller's values, so an export is one block of up to 10,000 devices.
  in.Filter.PageRecordNum = kMaxExportRows;
  in.Filter.MaxNumRecordReturn = 1;
  auto page = devices_->FindAPEs(in);
  if (!page) return web::KitFailure(page.error());
  return ExportDeviceCSV(page->items);
}

web::KitResult<HistoryPage> Core::FindHistory(std::string_view type, int64_t limit,
                                              int64_t offset) const {
  HistoryPage page;
  auto total = store_->FindHistory(page.items, type, limit, offset);
  if (!total) {
    return web::KitFailure(
        web::ErrStore.Withf("total, err[{}] := c.Store.FindHistory(&record, limit[{}], offset[{}])",
                            total.error().text(), limit, offset));
  }
  page.total = *total;
  return page;
}

web::KitResult<ImportLogs> Core::GetHistory(int64_t id) const {
  ImportLogs out;
  if (auto st = store_->GetHistory(out, id); !st) {
    // A missing record is told apart from a failing store, which becomes ErrStore with the ID in
    // its detail.
    if (orm::IsErrRecordNotFound(st.error())) {
      return web::KitFailure(
          web::ErrNotFound.Msg(std::string(kMsgLogNotFound)).Withf("id[{}]", id));
    }
    return web::KitFailure(
        web::ErrStore.Withf("err[{}] := c.Store.GetHistory(&out, id[{}])", st.error().text(), id));
  }
  return out;
}

}  // namespace morvane::ioformat
