/*
 * Runs the sweep on a real image folder with a fake row store. Two uploads supply files that rows
 * name, Plant adds files that no row names, and the sweep's result is then read back from disk.
 * Folder names follow the fixture's fixed clock, while file ages follow the machine's real clock,
 * so each age is set by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "internal/core/gat1400/objects/image_paths.h"
#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;
using std::chrono::hours;
using UnsavedFilesTest = testing::ObjectCoreTest;

// Writes `bytes` to `path`, last written `age` ago.
void Plant(const fs::path& path, std::chrono::seconds age, const std::string& bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << bytes;
  // The age is set after the temporary stream has closed, since writing the bytes would reset the
  // file time.
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Files left behind by uploads whose rows were never saved go; every file that a row names
// stays, and so do files too young to tell, received notifications, and everything outside
// the hours swept.
TEST_F(UnsavedFilesTest, RemovesOnlyOldFilesOfTheSweptHoursThatNoRowNames) {
  auto faces = Body<FaceList>(
      R"({"FaceListObject":{"FaceObject":[{"FaceID":"F1","SubImageList":{"SubImageInfoObject":[)"
      R"({"ImageID":"I1","Type":"14","FileFormat":"jpg","Data":")" +
      base64::Encode("face") + R"("}]}}]}})");
  ASSERT_EQ(objects()
                .Collect(faces, "dev")
                .ResponseStatusListObject.ResponseStatusObject.at(0)
                .StatusCode,
            0);
  auto scenes = Body<SceneListInput>(
      R"({"SceneListObject":{"SceneObject":[{"SceneID":"S1","SubImageList":{"SubImageInfoObject":[)"
      R"({"ImageID":"I2","Type":"14","FileFormat":"jpg","Data":")" +
      base64::Encode("scene") + R"("}]}}]}})");
  objects().Collect(scenes, "dev");
  const fs::path hour = fs::path(PathOf("x")).parent_path();
  const fs::path earlier = fs::path(images_) / "2026121607";
  const std::vector<fs::path> named = {PathOf("I1_14.jpg"), PathOf("I2_14.jpg")};
  // The uploads wrote these files just now. Aged to three hours, past the one-hour grace, they can
  // survive only because a row names them.
  for (const auto& path : named) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - hours(3));
  }
  const std::vector<fs::path> unnamed = {hour / "LOST_14.jpg", earlier / "LOST_14.jpg"};
  for (const auto& path : unnamed) Plant(path, hours(3), "lost");
  // One file for each reason to be spared: too young, the .json ending, and an hour folder older
  // than the two newest, 08 and 07.
  const std::vector<fs::path> kept = {hour / "YOUNG_14.jpg", hour / "N1_notification.json",
                                      fs::path(images_) / "2026121606" / "OUTSIDE_14.jpg"};
  Plant(kept[0], std::chrono::seconds(0));
  Plant(kept[1], hours(3));
  Plant(kept[2], hours(3));

  auto removed =
      objects().SweepUnsaved(images_, NewestHourFolders(images_, 2), std::chrono::hours(1));

  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(*removed, 2);
  for (const auto& path : unnamed) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(ReadAll(named[0].string()), "face");
  EXPECT_EQ(ReadAll(named[1].string()), "scene");
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;

  // Rows that cannot be read remove nothing.
  Plant(hour / "LOST2_14.jpg", hours(3));
  // With the row lookup failing, the sweep returns its error before the first deletion, so even a
  // file old enough to go stays.
  store_->FailFind();
  EXPECT_FALSE(objects().SweepUnsaved(images_, {"2026121608"}, std::chrono::hours(1)));
  EXPECT_TRUE(fs::exists(hour / "LOST2_14.jpg"));
}

}  // namespace
}  // namespace morvane::gat1400
