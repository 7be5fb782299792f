// The device list's import and export and the import history.
//
// An import reads a GBK file whole (at most 10,000 rows) and then, in a background run of its
// own, creates each device through the registry's rules, the rows in file order and in
// batches of kImportBatchRows, reporting every row to a progress function and keeping a
// history record of the run. A failed row never stops the run; devices created before a
// later failure stay. An export writes the devices of a device query as a GBK file, with
// their passwords, which an import needs.
//
// Failures are web kit errors (pkg/web/error.h).
//
// Thread-safety: every operation may be called from any thread. A background run owns what
// it uses (its rows, the progress function, the creator's name) and does not depend on the
// request that started it. Destroying the Core asks running imports to stop after their
// current batch of rows, and waits for them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/core/device/device.h"
#include "internal/core/ioformat/ape_csv.h"
#include "internal/core/ioformat/import_log.h"
#include "internal/core/ioformat/storer.h"
#include "pkg/async/stop_signal.h"
#include "pkg/logger/logger.h"
#include "pkg/web/error.h"

namespace morvane::ioformat {

// The most data rows one import may hold.
inline constexpr size_t kMaxImportRows = 10000;
// The most devices one export file holds.
inline constexpr int64_t kMaxExportRows = 10000;
// The rows an import hands to the registry at once, before it reports their progress.
inline constexpr size_t kImportBatchRows = 256;
// The devices the export's line on characters GBK lacks names at most.
inline constexpr size_t kMaxLossyNamed = 100;

inline constexpr std::string_view kMsgDecodeFailed = "解析 CSV 文件失败";
inline constexpr std::string_view kMsgTooManyRows = "超过最大行数";
inline constexpr std::string_view kMsgLogNotFound = "记录不存在";

// What the import and the export need of the device registry; the wiring provides it.
class DeviceRegistry {
 public:
  virtual ~DeviceRegistry() = default;
  // Creates each device through the registry's rules and makes it known to the rest of the
  // system as a device created in the console is; one result per device, in order: the
  // rule's error on refusal.
  virtual std::vector<web::KitStatus> Create(const std::vector<device::APEObject>& apes) = 0;
  // One page of the device query.
  virtual web::KitResult<device::APEPage> FindAPEs(const device::FindInput& in) = 0;
};

// Progress of an import, called once per row after it was handled: the number of rows, the
// row's number (from 1), the rows created and failed so far, and the row's error text (empty
// on success).
using ProgressFunc = std::function<void(int64_t total, int64_t current, int64_t success,
                                        int64_t failure, const std::string& err)>;

struct HistoryPage {
  std::vector<ImportLogSummary> items;
  int64_t total = 0;
};

class Core {
 public:
  struct Options {
    // The pause before a run's first row, giving the console time to open the progress
    // stream.
    std::chrono::milliseconds start_delay{100};
  };

  Core(std::shared_ptr<Storer> store, std::shared_ptr<DeviceRegistry> devices, logger::Logger log,
       Options options);
  Core(std::shared_ptr<Storer> store, std::shared_ptr<DeviceRegistry> devices, logger::Logger log)
      : Core(std::move(store), std::move(devices), std::move(log), Options{}) {}
  ~Core();

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The rows of the file; nothing is created. ErrBadRequest "解析 CSV 文件失败" (the reason
  // as detail) when the file cannot be read, "超过最大行数" above 10,000 rows.
  web::KitResult<std::vector<APEObject>> ImportDeviceCSV(std::string_view file) const;

  // The import run, on the calling thread: waits the start delay, creates each row's device
  // (the export's marks removed, the account taken from the file as it is), reports each
  // row, then inserts the history record and returns its ID (0 when the insert failed, which
  // is only logged).
  int64_t HandleFileUploadComplete(const ProgressFunc& progress, const std::string& creator,
                                   std::vector<APEObject> rows) const;

  // Reads the file as ImportDeviceCSV does and, when it is readable, starts the import run
  // in the background and returns at once.
  web::KitStatus StartImport(std::string_view file, std::string creator, ProgressFunc progress);

  // The GBK file of the devices with the export's marks (ape_csv.h): a TAB at the end of the
  // eight marked columns, an apostrophe before a text that a spreadsheet would take for a
  // formula. Every device is written: a character that GBK lacks (rows stored before the
  // registry refused such texts, or written by other programs) is written as "?", and one
  // warn line names the devices affected (the first kMaxLossyNamed of them) and their number.
  web::KitResult<std::string> ExportDeviceCSV(const device::APEObjects& devices) const;

  // The file of the devices the query selects, at most 10,000 of them: the query's
  // "RecordStartNo" picks the block.
  web::KitResult<std::string> ExportDevices(device::FindInput in) const;

  // One page of the history of `type` over the last 180 days, newest first, without per-row
  // results.
  web::KitResult<HistoryPage> FindHistory(std::string_view type, int64_t limit,
                                          int64_t offset) const;
  // One history record with its per-row results; ErrNotFound "记录不存在" when there is none.
  web::KitResult<ImportLogs> GetHistory(int64_t id) const;

 private:
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Joins the runs that have ended.
  void ReapFinished();  // REQUIRES: runs_mu_ held

  const std::shared_ptr<Storer> store_;
  const std::shared_ptr<DeviceRegistry> devices_;
  const logger::Logger log_;
  const Options options_;

  mutable async::StopSignal stop_;
  std::mutex runs_mu_;
  std::vector<Run> runs_;  // GUARDED_BY(runs_mu_)
};

}  // namespace morvane::ioformat
