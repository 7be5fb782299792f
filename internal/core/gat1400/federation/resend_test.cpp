/*
 * Drives the resend of failed notifications through a core that has a test store on one side and a
 * fake upper platform, reached over HTTP, on the other. Tests put failed records into the store,
 * trigger a resend directly, through the background start or through a registration, then compare
 * what the platform received with what the store holds. Background loops are off, so sending
 * starts from the tests' own calls. The direct call is checked as soon as it returns, while the
 * background variants are polled with Eventually.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/testutil/process.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;
using testing::FakeUpperPlatform;

// Polls about every 5 ms and gives up after 20 s; done() is tested before the deadline, so a
// condition that already holds returns true without sleeping.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ResendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can use core_ without
    // checking it.
    ASSERT_TRUE(up_.ready());
    config::Bootstrap config;
    config.gat1400.host = "10.0.0.5";
    config.gat1400.port = "8080";
    config.gat1400.prefix_dir = dir_.path().string();
    CoreOptions options;
    options.start_loops = false;
    auto core = NewCore("34020000005030000001", store_, nullptr,
                        std::make_shared<httpclient::CurlTransport>(), config, options);
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
    // The store is still empty at this point, so activating S1 wakes its outbox with nothing to
    // post.
    core_->federation().AddSubscribes(
        testing::ActiveSubscription("S1", "UP1", "12", up_.NotifyURL()));
  }

  // `n` failed records of subscription `subscribe_id`, numbered from `first`, `spacing`
  // seconds apart.
  void AddFailed(int n, const std::string& subscribe_id, int first = 0, int spacing = 1) {
    const auto t0 = system_clock::time_point(seconds(1797415200));
    for (int i = first; i < first + n; ++i) {
      NotificationRecord r;
      r.NotificationID = "N" + std::to_string(i);
      r.SubscribeID = subscribe_id;
      r.UpID = "UP1";
      // With spacing 1 record N3 is at t0 + 3 s; with spacing 0 the whole batch shares t0.
      r.TriggerTime = timeutil::FormatCompact(t0 + seconds(i * spacing));
      r.InfoIDs = "DeviceList";
      r.Ext.NotificationID = r.NotificationID;
      r.Ext.SubscribeID = subscribe_id;
      r.Ext.TriggerTime = r.TriggerTime;
      r.Ext.InfoIDs = "DeviceList";
      r.Result = "code[0] err[refused]";
      r.TryCount = 3;
      store_->AddRecord(r);
    }
  }

  // How often each notification ID reached the platform.
  std::map<std::string, int> Posted() const {
    std::map<std::string, int> out;
    // A second post of one ID raises its count and leaves the map's size alone, so tests for
    // duplicates must look at the counts.
    for (const auto& n : up_.Received()) ++out[n.NotificationID];
    return out;
  }

  testutil::TempDir dir_;
  FakeUpperPlatform up_;
  std::shared_ptr<testing::FederationStore> store_ = std::make_shared<testing::FederationStore>();
  // Declared last and so destroyed first, while the store, the platform and the directory that the
  // core uses still exist.
  std::shared_ptr<Core> core_;
};

TEST_F(ResendTest, FailedRecordsAreResentInPagesOf50) {
  AddFailed(120, "S1");
  core_->federation().NotificationReSend("UP1");
  // 120 records make pages of 50, 50 and 20; the short page ends the run, with no empty fetch
  // expected after it.
  EXPECT_EQ(store_->failed_pages(), (std::vector<size_t>{50, 50, 20}));
  const auto posted = Posted();
  EXPECT_EQ(posted.size(), 120u);
  for (const auto& [id, times] : posted) EXPECT_EQ(times, 1) << id;
  for (const auto& r : store_->records()) {
    EXPECT_EQ(r.Result, "OK") << r.NotificationID;
    EXPECT_EQ(r.TryCount, 0);
  }
  // The resent notification keeps what was recorded.
  const auto first = up_.Received().at(0);
  EXPECT_EQ(first.NotificationID, "N0");
  EXPECT_EQ(first.SubscribeID, "S1");
  EXPECT_EQ(first.TriggerTime, store_->records().at(0).TriggerTime);
}

// Hundreds of posts share one second; a page boundary inside that second skips none of them.
TEST_F(ResendTest, RecordsSharingATriggerTimeAcrossPagesAreAllResent) {
  AddFailed(60, "S1", 0, 0);
  core_->federation().NotificationReSend("UP1");
  EXPECT_EQ(store_->failed_pages(), (std::vector<size_t>{50, 10}));
  EXPECT_EQ(Posted().size(), 60u);
}

TEST_F(ResendTest, RecordsOfInactiveSubscriptionsStayFailed) {
  AddFailed(3, "GONE");
  // Numbering from 3 keeps the IDs apart: N0 to N2 belong to GONE, N3 and N4 to S1.
  AddFailed(2, "S1", 3);
  core_->federation().NotificationReSend("UP1");
  EXPECT_EQ(Posted().size(), 2u);
  for (const auto& r : store_->records()) {
    EXPECT_EQ(r.Result == "OK", r.SubscribeID == "S1") << r.NotificationID;
  }
}

// The record holds file paths; the resend posts the file's bytes and a URL to fetch it from.
TEST_F(ResendTest, ImagesAreReadBackFromTheirFiles) {
  std::filesystem::create_directories(dir_.path() / "2026121610");
  const auto path = (dir_.path() / "2026121610" / "F1_11.jpg").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // resend reads it.
  std::ofstream(path) << "hello";
  NotificationRecord r;
  r.NotificationID = "N1";
  r.SubscribeID = "S1";
  r.UpID = "UP1";
  r.InfoIDs = "FaceObjectList";
  r.Result = "failed";
  r.Ext.InfoIDs = "FaceObjectList";
  auto face = testing::StoredFace("F1", "D1");
  face->SubImageList.SubImageInfoObject[0].Data = path;
  face->SubImageList.SubImageInfoObject[0].StoragePath = path;
  r.Ext.FaceObjectList.emplace().FaceListObject.FaceObject = {face};
  store_->AddRecord(r);
  core_->federation().NotificationReSend("UP1");
  const auto got = up_.Received();
  ASSERT_EQ(got.size(), 1u);
  const auto& image =
      got[0].FaceObjectList->FaceListObject.FaceObject.at(0)->SubImageList.SubImageInfoObject.at(0);
  EXPECT_EQ(image.Data, "aGVsbG8=");
  EXPECT_EQ(image.StoragePath, "http://10.0.0.5:8080/" + path);
}

// Registrations that come while a resend runs never start a second one beside it, so no
// notification is posted twice.
TEST_F(ResendTest, ResendsOfOnePlatformNeverOverlap) {
  // If the posts go out one by one at 20 ms, 12 take about 240 ms, while the five starts fall
  // within roughly the first 60 ms.
  AddFailed(12, "S1");
  up_.DelayNotifications(std::chrono::milliseconds(20));
  for (int i = 0; i < 5; ++i) {
    core_->federation().StartNotificationReSend("UP1");
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // Twelve distinct IDs may be in while a duplicate is still on its way, so the counts are read
  // again after the core is gone.
  EXPECT_TRUE(Eventually([&] { return Posted().size() == 12; }));
  core_.reset();  // waits for the resend tasks
  const auto posted = Posted();
  EXPECT_EQ(posted.size(), 12u);
  for (const auto& [id, times] : posted) EXPECT_EQ(times, 1) << id;
}

// The link loop starts the resend after each successful registration.
TEST_F(ResendTest, ARegistrationResendsWhatFailedBefore) {
  AddFailed(3, "S1");
  core_->federation().AddCascade(up_.Link());
  core_->federation().CascadesRegister();
  EXPECT_TRUE(Eventually([&] { return Posted().size() == 3; }));
}

}  // namespace
}  // namespace morvane::gat1400
