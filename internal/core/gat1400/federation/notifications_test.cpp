/*
 * Runs a core over a temporary folder and a test store to check the intake, ownership and clean-up
 * of received notifications, and how a failed record query is reported. The fixture builds the
 * core, whose intake hook and log sink append to two vectors. The intake tests pass a list to
 * SubscribeNotification, then compare the answers, the shortened list, the store's rows, the files
 * and what the hook saw. Hook and sink lock the same mutex, which is not recursive, so a test must
 * release it before it calls the core.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/json/json.h"
#include "pkg/logger/logger.h"
#include "pkg/testutil/process.h"

namespace morvane::gat1400 {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::nanoseconds;

// A file that cannot be opened reads as an empty text, not as an error; the comparison with the
// expected content is what fails then.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountFiles(const fs::path& folder) {
  size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) n += entry.is_regular_file();
  return n;
}

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Bootstrap config;
    config.gat1400.prefix_dir = dir_.path().string();
    CoreOptions options;
    options.start_loops = false;
    options.hooks.store_received_objects = [this](Core&, SubscribeNotificationObject& n,
                                                  const std::string& owner) {
      std::lock_guard lock(mu_);
      stored_.push_back(n.InfoIDs + " of " + owner);
    };
    options.log = logger::Logger({[this](std::string_view line) {
                                   std::lock_guard lock(mu_);
                                   log_lines_.emplace_back(line);
                                 }},
                                 {});
    filer_ = std::make_shared<LocalWriter>(config.gat1400.prefix_dir, 0, nullptr, 0);
    auto core = NewCore("34020000005030000001", store_, filer_, nullptr, config, options);
    // A fatal failure here keeps the test body from running, so no test reaches an empty core_.
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
  }

  static SubscribeNotificationObject Received(std::string id, std::string list) {
    SubscribeNotificationObject n;
    n.NotificationID = std::move(id);
    n.SubscribeID = "SUB1";
    n.InfoIDs = std::move(list);
    n.ExecuteOperation = 1;
    // Only FaceObjectList gets a face; under any other name the notification carries one thing
    // object.
    if (n.InfoIDs == "FaceObjectList") {
      n.FaceObjectList.emplace().FaceListObject.FaceObject = {testing::StoredFace("F1", "D1")};
    } else {
      n.ThingObjectList.emplace().ThingListObject.ThingObject.emplace_back().ThingID = "T1";
    }
    return n;
  }

  // Declared first, so destroyed after the writer and the core that work in it.
  testutil::TempDir dir_;
  std::shared_ptr<LocalWriter> filer_;
  std::shared_ptr<testing::FederationStore> store_ = std::make_shared<testing::FederationStore>();
  std::shared_ptr<Core> core_;
  std::mutex mu_;
  std::vector<std::string> stored_;     // GUARDED_BY(mu_)
  std::vector<std::string> log_lines_;  // GUARDED_BY(mu_)
};

TEST_F(NotificationsTest, IntakeFilesEachNotificationAsJsonWithARow) {
  SubscribeNotificationObjects list = {Received("N1", "FaceObjectList"),
                                       Received("../N2", "FaceObjectList"),
                                       Received("N3", "ThingObjectList")};
  // Encoded before the call, which takes the list by reference and moves and drops its elements.
  const std::string n1_json = json::Encode(list[0]);
  const auto out = core_->federation().SubscribeNotification(list, "L1");

  const auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0].Id, "N1");
  EXPECT_EQ(statuses[1].StatusCode, 1);  // its ID cannot name a file
  EXPECT_EQ(statuses[2].Id, "N3");
  // Intake answers only 0 or 1, so a sum of 0 means that both were accepted.
  EXPECT_EQ(statuses[0].StatusCode + statuses[2].StatusCode, 0);
  // What was filed goes on to forwarding.
  ASSERT_EQ(list.size(), 2u);
  // The refused notification at index 1 leaves a gap: N1 stays at 0, and N3 moves from 2 to 1
  // before the list is cut to two.
  EXPECT_EQ(list[0].NotificationID, "N1");
  EXPECT_EQ(list[1].NotificationID, "N3");
  const auto rows = store_->received();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, "N1");
  EXPECT_EQ(rows[0].SubscribeID, "SUB1");
  EXPECT_EQ(rows[0].OwnerID, "L1");
  EXPECT_TRUE(rows[0].Path.ends_with("/N1_notification.json")) << rows[0].Path;
  EXPECT_EQ(ReadFile(rows[0].Path), n1_json);
  {
    std::lock_guard lock(mu_);
    EXPECT_EQ(stored_, (std::vector<std::string>{"FaceObjectList of L1", "ThingObjectList of L1"}));
  }

  // The hook runs before the row is saved, so N4 reaches stored_ even though its save fails; the
  // check of stored_ has to come before this call.
  store_->Fail("SaveSubscribeNotification");
  SubscribeNotificationObjects again = {Received("N4", "ThingObjectList")};
  const auto failed = core_->federation().SubscribeNotification(again, "L1");
  ASSERT_EQ(failed.ResponseStatusListObject.ResponseStatusObject.size(), 1u);
  EXPECT_EQ(failed.ResponseStatusListObject.ResponseStatusObject[0].StatusCode, 1);
  EXPECT_EQ(failed.ResponseStatusListObject.ResponseStatusObject[0].StatusString, "数据发生错误");
}

// An ID that cannot name the notification's file is refused whole: no file, no row, no object
// stored, nothing left to forward. The longest ID that files is taken.
TEST_F(NotificationsTest, ANotificationWhoseIDCannotBeFiledIsRefusedWhole) {
  // A file name may have 255 bytes, and "_notification-01234567.json" takes 27 of them, which
  // leaves 228 for the ID. One more byte is refused, even though the plain name without the hex
  // digits would still fit.
  const std::string longest(228, 'x');
  const struct {
    const char* what;
    // A std::string, so that the NUL case keeps its three bytes; a C string would end after the N.
    std::string id;
    std::string_view refusal;  // empty: filed
  } cases[] = {
      {"empty", "", Federation::kNotificationIDEmpty},
      {"a folder", "N/1", Federation::kNotificationIDUnfiled},
      {"up a folder", "..", Federation::kNotificationIDUnfiled},
      {"non-ASCII", "通知1", Federation::kNotificationIDUnfiled},
      {"a NUL", std::string("N\0x", 3), Federation::kNotificationIDUnfiled},
      {"too long", longest + "x", Federation::kNotificationIDUnfiled},
      {"over 255", std::string(256, 'x'), Federation::kNotificationIDUnfiled},
      {"the longest that files", longest, ""},
  };
  for (const auto& c : cases) {
    SubscribeNotificationObjects list = {Received(c.id, "FaceObjectList")};
    // Counted anew for each case, since the store is shared by all of them.
    const size_t rows = store_->received().size();
    const auto out = core_->federation().SubscribeNotification(list, "L1");
    const auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
    ASSERT_EQ(statuses.size(), 1u) << c.what;
    EXPECT_EQ(statuses[0].Id, c.id) << c.what;
    EXPECT_EQ(statuses[0].StatusCode, c.refusal.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(statuses[0].StatusString, c.refusal) << c.what;
    EXPECT_EQ(list.size(), c.refusal.empty() ? 1u : 0u) << c.what;
    EXPECT_EQ(store_->received().size(), rows + (c.refusal.empty() ? 1 : 0)) << c.what;
  }
  std::lock_guard lock(mu_);
  EXPECT_EQ(stored_, std::vector<std::string>{"FaceObjectList of L1"});  // the longest only
  // Counts the whole temporary folder, so a refused ID that had left a file in another subfolder
  // would show too.
  EXPECT_EQ(CountFiles(dir_.path()), 1u);
}

// The clean-up of records logs how many were never delivered.
TEST_F(NotificationsTest, CleanUpRemovesFilesThenRowsAndNothingForAnAgeOfZeroOrLess) {
  SubscribeNotificationObjects list = {Received("N1", "ThingObjectList"),
                                       Received("N2", "ThingObjectList")};
  core_->federation().SubscribeNotification(list, "L1");
  auto rows = store_->received();
  ASSERT_EQ(rows.size(), 2u);
  NotificationRecord record;
  record.UpID = "A";
  record.CreatedAt = timeutil::Time::Now();
  store_->AddRecord(record);
  // The same record again, now pending: of the two that the clean-up deletes, the log must count
  // one.
  record.Pending = true;
  store_->AddRecord(record);

  // Both clean-ups return success for these ages before they ask the store, so rows, records and
  // files must all be untouched.
  for (auto age : {nanoseconds(0), -nanoseconds(hours(1))}) {
    EXPECT_TRUE(core_->federation().DelNotificationByDuration(age));
    EXPECT_TRUE(core_->federation().CleanNotificationRecords(age));
    EXPECT_EQ(store_->received().size(), 2u);
    EXPECT_EQ(store_->records().size(), 2u);
    EXPECT_TRUE(fs::exists(rows[0].Path));
  }

  // The writer has to report success for a missing file, because the clean-up keeps the row of a
  // file it failed to delete.
  fs::remove(rows[1].Path);  // already gone: the row goes all the same
  // The smallest age above zero passes the guard and still covers rows made a moment ago.
  EXPECT_TRUE(core_->federation().DelNotificationByDuration(nanoseconds(1)));
  EXPECT_TRUE(core_->federation().CleanNotificationRecords(nanoseconds(1)));
  EXPECT_TRUE(store_->received().empty());
  EXPECT_TRUE(store_->records().empty());
  EXPECT_FALSE(fs::exists(rows[0].Path));
  std::lock_guard lock(mu_);
  std::vector<std::string> undelivered;
  for (const auto& line : log_lines_) {
    if (line.find("never delivered") != std::string::npos) undelivered.push_back(line);
  }
  ASSERT_EQ(undelivered.size(), 1u);
  EXPECT_NE(undelivered[0].find("\"count\":1"), std::string::npos) << undelivered[0];
}

// A received notification is its sender's. Another sender's notification of the same ID is
// refused before anything of it is stored or left for forwarding, and leaves the stored one,
// file included, as it is; a file of another kind that
// holds its file's name (an image named "<ID>_notification.json") stays, the notification
// going beside it; the sender's own notification sent again replaces its own file.
TEST_F(NotificationsTest, OnlyItsSenderReplacesAReceivedNotificationOrItsFile) {
  SubscribeNotificationObjects first = {Received("N0", "ThingObjectList")};
  core_->federation().SubscribeNotification(first, "L1");
  // N0 is filed to learn the hour folder, where the image must stand to hold the name that N1
  // would get first.
  const fs::path hour = fs::path(store_->received().at(0).Path).parent_path();
  auto image = filer_->Write(R"({"image":1})", hour.filename().string() + "/N1_notification.json");
  ASSERT_TRUE(image) << image.error().text();
  auto files = [&] {
    return std::distance(fs::directory_iterator(hour), fs::directory_iterator());
  };
  // With no such row the result is an empty one, and the owner check reports it.
  auto row_of = [&](const std::string& id) {
    for (const auto& r : store_->received()) {
      if (r.ID == id) return r;
    }
    return gat1400::SubscribeNotification{};
  };

  // The order matters, as the cases share one store and folder: the first files N1 for L1, the
  // second tries to take it over, and the third replaces what the first filed.
  const struct {
    const char* name;
    std::string sender, title;
    int64_t code;
    std::string_view status;
    std::string kept_title;  // of the stored notification afterwards
    bool goes_on;            // its objects stored and the notification left to forward
  } cases[] = {
      {"a name that an image holds", "L1", "first", 0, "", "first", true},
      {"another sender's ID", "L2", "forged", 1, Federation::kNotificationIDTaken, "first", false},
      {"the sender's own again", "L1", "second", 0, "", "second", true},
  };
  std::string path;  // of N1's file, once filed
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SubscribeNotificationObjects list = {Received("N1", "ThingObjectList")};
    list[0].Title = c.title;
    // The lock ends with this lambda; held any longer, it would block the hook during the call
    // below.
    const size_t stored_before = [&] {
      std::lock_guard lock(mu_);
      return stored_.size();
    }();
    const auto status = core_->federation()
                            .SubscribeNotification(list, c.sender)
                            .ResponseStatusListObject.ResponseStatusObject.at(0);
    EXPECT_EQ(status.StatusCode, c.code);
    EXPECT_EQ(status.StatusString, c.status);
    EXPECT_EQ(list.size(), c.goes_on ? 1u : 0u);
    {
      std::lock_guard lock(mu_);
      EXPECT_EQ(stored_.size(), stored_before + (c.goes_on ? 1 : 0));
    }
    const auto row = row_of("N1");
    EXPECT_EQ(row.OwnerID, "L1");
    // The first case sets the path; the later ones must find the row still naming it, whether the
    // notification was refused or replaced.
    if (path.empty()) path = row.Path;
    EXPECT_EQ(row.Path, path);
    // The image's path is not the one in N1's row, so intake may not replace it, not even when L1
    // sends N1 again.
    EXPECT_NE(row.Path, *image);
    EXPECT_EQ(fs::path(row.Path).parent_path(), hour);
    SubscribeNotificationObject filed;
    ASSERT_TRUE(json::Decode(ReadFile(row.Path), filed));
    EXPECT_EQ(filed.Title, c.kept_title);
    EXPECT_EQ(ReadFile(*image), R"({"image":1})");
    // Still three after the resend, which must overwrite N1's file and not add another.
    EXPECT_EQ(files(), 3);  // N0's, the image and N1's
  }
}

TEST_F(NotificationsTest, RecordQueriesReportStoreFailuresAsErrStore) {
  store_->Fail("FindNotificationRecords");
  auto failed = core_->federation().FindNotificationRecords({}, {});
  ASSERT_FALSE(failed);
  // The reason is the general store error, while the store's own text, "select failed", is kept in
  // the details.
  EXPECT_EQ(failed.error().Reason(), "ErrStore");
  EXPECT_EQ(failed.error().Details(),
            std::vector<std::string>{
                "total, err[select failed] := c.storer.FindNotificationRecords(&out, in)"});
}

}  // namespace
}  // namespace morvane::gat1400
