/*
 * Runs the import, export and history operations against a test database, with the device rules of
 * a real device::Core behind the registry interface. The fixture builds both stores on one
 * database and a Core without start delay. Most tests call HandleFileUploadComplete directly,
 * which keeps the run on the test's thread; one goes through StartImport and has to destroy the
 * Core before it reads the history. Export results are checked by decoding the file again.
 */
#include "internal/core/ioformat/core.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "internal/core/device/store/devicedb/devicedb.h"
#include "internal/core/device/test_support.h"
#include "internal/core/ioformat/csv_codec.h"
#include "internal/core/ioformat/store/ioformatdb/ioformatdb.h"
#include "pkg/gbk/gbk.h"
#include "pkg/json/json.h"
#include "pkg/orm/testdb.h"

namespace morvane::ioformat {
namespace {

using device::testing::ApeID;

// The device rules of the real device core, without the run-time announcement.
class RulesOnly final : public DeviceRegistry {
 public:
  explicit RulesOnly(std::shared_ptr<device::Core> core) : core_(std::move(core)) {}
  std::vector<web::KitStatus> Create(const std::vector<device::APEObject>& apes) override {
    return core_->CreateMany(apes);
  }
  web::KitResult<device::APEPage> FindAPEs(const device::FindInput& in) override {
    return core_->FindAPEs(in);
  }

 private:
  std::shared_ptr<device::Core> core_;
};

struct Progress {
  int64_t total, current, success, failure;
  std::string err;
  bool operator==(const Progress&) const = default;
};

class IOFormatCoreDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    devices_ = std::make_shared<devicedb::DB>(t_->shared());
    ASSERT_TRUE(devices_->AutoMigrate(true));
    history_ = std::make_shared<ioformatdb::DB>(t_->shared());
    ASSERT_TRUE(history_->AutoMigrate(true));
    // The zero delay spares each run the default pause of 100 ms before its first row.
    core_ = std::make_unique<Core>(
        history_, std::make_shared<RulesOnly>(std::make_shared<device::Core>(devices_)),
        logger::Logger(), Core::Options{std::chrono::milliseconds(0)});
  }

  // The account repeats the device ID because the rules refuse a row where the two differ.
  APEObject Row(int n) {
    APEObject row;
    row.ApeID = row.UserId = ApeID(n);
    row.Password = "pw" + std::to_string(n);
    row.Name = "cam " + std::to_string(n);
    return row;
  }

  // Stores a record whose creation time lies `age` in the past, so that tests can place it on
  // either side of the 180-day limit. The returned copy carries the ID that the insert gave it.
  ImportLogs PutLog(std::string type, std::chrono::hours age) {
    ImportLogs log;
    log.Creator = "admin";
    log.Type = std::move(type);
    log.CreatedAt = timeutil::Time(timeutil::Time::Clock::now() - age);
    log.Overview = {3, 1};
    log.Result.Items = {{1, ""}, {2, "bad"}};
    EXPECT_TRUE(history_->InsertOne(log));
    return log;
  }

  // Members are destroyed in reverse order, so core_ goes first and joins its runs while the
  // stores and the database still exist.
  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<devicedb::DB> devices_;
  std::shared_ptr<ioformatdb::DB> history_;
  std::unique_ptr<Core> core_;
};

// Five rows fit in one batch, yet each gets its own result: failures in the middle neither stop
// the last row nor undo the first.
TEST_F(IOFormatCoreDbTest, RunCreatesEachRowThroughTheRulesAndRecordsIt) {
  APEObject marked = Row(1);
  AddTabMarks(marked);
  // Name now ends with two TABs, one more than an export adds; the import has to remove both.
  marked.Name += "\t";
  APEObject other_account = Row(2);
  other_account.UserId = ApeID(9);
  APEObject no_password = Row(3);
  no_password.Password.clear();
  // In order: a marked row that succeeds, an account that differs from the ID, a repeat of the
  // first row's ID, an empty password, and a good row. The third fails because the first already
  // created that device within the same batch.
  std::vector<APEObject> rows = {marked, other_account, Row(1), no_password, Row(4)};

  std::vector<Progress> seen;
  // The callback runs on this thread before the call returns, so `seen` needs no lock.
  const int64_t id = core_->HandleFileUploadComplete(
      [&](int64_t total, int64_t current, int64_t success, int64_t failure,
          const std::string& err) {
        seen.push_back({total, current, success, failure, err});
      },
      "admin", rows);

  const std::vector<Progress> expected = {
      {5, 1, 1, 0, ""},
      {5, 2, 1, 1, "设备ID和用户账号必须一致"},
      {5, 3, 1, 2, "设备 ID 已存在"},
      {5, 4, 1, 3, "请求参数有误;Password 密码不能为空"},
      {5, 5, 2, 3, ""},
  };
  EXPECT_EQ(seen, expected);

  auto log = core_->GetHistory(id);
  ASSERT_TRUE(log) << log.error().text();
  EXPECT_EQ(log->Creator, "admin");
  EXPECT_EQ(log->Type, "ape");
  EXPECT_EQ(log->Overview.Success, 2);
  EXPECT_EQ(log->Overview.Failure, 3);
  ASSERT_EQ(log->Result.Items.size(), 5u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log->Result.Items[i].Line, static_cast<int64_t>(i + 1));
    EXPECT_EQ(log->Result.Items[i].Error, expected[i].err);
  }

  device::Device stored;
  ASSERT_TRUE(devices_->Get(stored, ApeID(1)));
  EXPECT_EQ(stored.Ext.ApeID, ApeID(1));  // the marks are gone
  EXPECT_EQ(stored.Ext.Name, "cam 1");
  EXPECT_EQ(stored.Ext.Password, "pw1");
  EXPECT_EQ(stored.MaxCount, device::kUnlimited);
  // The refused second row left no device behind.
  EXPECT_FALSE(devices_->Get(stored, ApeID(2)));
}

// With no rows the batch loop is never entered, but the history record is still inserted.
TEST_F(IOFormatCoreDbTest, HeaderOnlyFileRecordsAnEmptyRun) {
  // The header names just the three columns marked with an asterisk; the other sixteen may be
  // absent.
  auto rows = core_->ImportDeviceCSV(gbk::Encode("*设备,*用户帐号,*口令\n").value());
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_TRUE(rows->empty());
  int calls = 0;
  const int64_t id = core_->HandleFileUploadComplete(
      [&](int64_t, int64_t, int64_t, int64_t, const std::string&) { ++calls; }, "admin", *rows);
  EXPECT_EQ(calls, 0);
  auto log = core_->GetHistory(id);
  ASSERT_TRUE(log) << log.error().text();
  EXPECT_EQ(json::Encode(log->Overview), R"({"success":0,"failure":0})");
  // An empty run encodes its items as an empty array, not as null.
  EXPECT_EQ(json::Encode(log->Result), R"({"items":[]})");
}

TEST_F(IOFormatCoreDbTest, FileReadingFailuresAndTheRowCap) {
  // The rows are all the same device, which is fine here: decoding only counts rows, and
  // duplicates are refused later, by the registry.
  std::vector<APEObject> many(kMaxImportRows, Row(1));
  const std::string full = EncodeCSV(many).value().bytes;
  EXPECT_EQ(core_->ImportDeviceCSV(full)->size(), kMaxImportRows);
  // One row more, 10,001 in all, is the smallest file over the limit.
  many.push_back(Row(2));
  auto over = core_->ImportDeviceCSV(EncodeCSV(many).value().bytes);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "超过最大行数");
  auto empty = core_->ImportDeviceCSV("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "解析 CSV 文件失败");
  // The decoder's own reason travels as the detail, beside the fixed message.
  EXPECT_EQ(empty.error().Details(), std::vector<std::string>{"empty csv file given"});
  // Refused files start no run.
  EXPECT_FALSE(core_->StartImport("", "admin", nullptr));
  std::vector<ImportLogSummary> logs;
  EXPECT_EQ(history_->FindHistory(logs, "ape", 10, 0).value(), 0);
}

TEST_F(IOFormatCoreDbTest, StartImportRunsInTheBackground) {
  std::promise<Progress> last;
  ASSERT_TRUE(core_->StartImport(EncodeCSV({Row(1), Row(2)}).value().bytes, "operator",
                                 [&](int64_t total, int64_t current, int64_t success,
                                     int64_t failure, const std::string& err) {
                                   // Row numbers only rise, so this holds once per run; setting a
                                   // promise twice would throw.
                                   if (current == total)
                                     last.set_value({total, current, success, failure, err});
                                 }));
  auto done = last.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.get(), (Progress{2, 2, 2, 0, ""}));
  // The promise is fulfilled inside the last progress call, before the record is inserted, so
  // reading the history right away could find nothing. The stop raised here cannot lose the
  // record, because the insert follows the batch loop in any case.
  core_.reset();  // waits for the run, history record included
  std::vector<ImportLogSummary> logs;
  EXPECT_EQ(history_->FindHistory(logs, "ape", 10, 0).value(), 1);
  EXPECT_EQ(logs.at(0).Creator, "operator");
}

TEST_F(IOFormatCoreDbTest, HistoryListsTheLast180DaysNewestFirstWithoutResults) {
  // One day past the limit, so it must not be listed; the next one, at 179 days, must be. The
  // record of type "other" is recent and drops out by its type alone.
  PutLog("ape", std::chrono::hours(181 * 24));
  const auto a = PutLog("ape", std::chrono::hours(179 * 24));
  PutLog("other", std::chrono::hours(0));
  const auto b = PutLog("ape", std::chrono::hours(0));

  auto page = core_->FindHistory("ape", 10, 0);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->total, 2);
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[0].ID, b.ID);
  EXPECT_EQ(page->items[1].ID, a.ID);
  EXPECT_EQ(json::Encode(page->items[0]).find("result"), std::string::npos);

  // Skips b and returns a. The total stays 2, since it counts the matching records and not the
  // page.
  page = core_->FindHistory("ape", 1, 1);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 2);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].ID, a.ID);

  auto whole = core_->GetHistory(a.ID);
  ASSERT_TRUE(whole) << whole.error().text();
  // The first item has an empty error text, which the encoding leaves out.
  EXPECT_EQ(json::Encode(whole->Result), R"({"items":[{"line":1},{"line":2,"error":"bad"}]})");

  // No record is inserted after b, so this ID belongs to none.
  auto missing = core_->GetHistory(b.ID + 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Reason(), "ErrNotFound");
  EXPECT_EQ(missing.error().Message(), "记录不存在");
}

TEST_F(IOFormatCoreDbTest, ExportCarriesPasswordsAndMarksAndWritesEveryDevice) {
  std::vector<std::string> lines;
  // A Core of its own, whose logger collects lines so that the export's warning can be checked.
  Core core(history_, std::make_shared<RulesOnly>(std::make_shared<device::Core>(devices_)),
            logger::Logger({[&](std::string_view line) { lines.emplace_back(line); }}, {}));
  device::Core devices(devices_);
  ASSERT_TRUE(devices.Create(device::testing::ValidAPE(ApeID(1), "北门")));
  auto file = core.ExportDevices({});
  ASSERT_TRUE(file) << file.error().text();
  auto rows = DecodeCSV(*file);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  // DecodeCSV leaves the marks in place, so the TABs are visible here.
  EXPECT_EQ(rows->front().ApeID, ApeID(1) + "\t");
  EXPECT_EQ(rows->front().Password, "Dev#Secret1\t");
  EXPECT_EQ(rows->front().Name, "北门\t");
  EXPECT_TRUE(lines.empty());

  // A row stored before the registry refused such names (or by another program).
  device::Device odd;
  // Written straight to the store, since device::Core would refuse this name.
  static_cast<orm::ModelWithStrID&>(odd) = orm::NewModelWithStrID(ApeID(2));
  // The four escaped bytes come back from the export as a single question mark.
  odd.Ext = device::testing::ValidAPE(ApeID(2), "表情\xF0\x9F\x98\x80");
  odd.Name = odd.Ext.Name;
  odd.MaxCount = device::kUnlimited;
  ASSERT_TRUE(devices_->Create(odd));
  file = core.ExportDevices({});
  ASSERT_TRUE(file) << file.error().text();
  rows = DecodeCSV(*file);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  std::map<std::string, std::string> names;
  for (auto& row : *rows) {
    // The marks must go first, or the map's keys would end with a TAB. Keying by ID also makes the
    // check independent of the export's row order.
    UnmarkImported(row);
    names[row.ApeID] = row.Name;
  }
  const std::map<std::string, std::string> expected = {{ApeID(1), "北门"}, {ApeID(2), "表情?"}};
  EXPECT_EQ(names, expected);
  ASSERT_EQ(lines.size(), 1u);
  // Only the second device is named, which shows that the index of the affected row led to the
  // right ID.
  EXPECT_NE(lines[0].find("\"devices\":\"" + ApeID(2) + "\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"count\":1"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace morvane::ioformat
