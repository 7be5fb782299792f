/*
 * Checks the path and URL conversions on plain values, and the loading of file content against a
 * real folder tree. The conversion tests need no files. The loading tests build a fresh tree for
 * each test, with files inside and outside the image folder and links that lead out of it, and
 * then compare `Data` with the expected Base64 or with an empty text.
 */
#include "internal/core/gat1400/objects/image_ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;

SubImageInfo Image(std::string storage_path, std::string data = "") {
  SubImageInfo image;
  image.ImageID = "I1";
  image.StoragePath = std::move(storage_path);
  image.Data = std::move(data);
  return image;
}

TEST(ImageOps, UnloadImageTakesTheStoredPathOutOfTheURL) {
  const struct {
    const char* storage_path;
    const char* data;  // Data after UnloadImage, which starts as "old"
  } cases[] = {
      {"http://10.0.0.5:8080/data/images/2026121608/F1_01.jpg", "data/images/2026121608/F1_01.jpg"},
      {"http://10.0.0.5:8080//srv/images/2026121608/F1_01.jpg", "/srv/images/2026121608/F1_01.jpg"},
      {"data/images/2026121608/F1_01.jpg", "data/images/2026121608/F1_01.jpg"},  // bare path
      {":8080/x.jpg", ":8080/x.jpg"},         // ":" first: copied
      {"http://10.0.0.5/data/x.jpg", "old"},  // no port: "/" follows ":" directly
      {"http://10.0.0.5:8080", "old"},        // no "/" after the port
      {"", "old"},
  };
  // `Data` starts as "old", so an image left untouched can be told from one whose `Data` was
  // cleared or overwritten.
  for (const auto& c : cases) {
    SubImageInfo image = Image(c.storage_path, "old");
    UnloadImage(image);
    EXPECT_EQ(image.Data, c.data) << c.storage_path;
  }
}

TEST(ImageOps, ConcatenateThenUnloadGivesTheStoredPathBack) {
  SubImageInfoList list;
  // One relative path, one absolute path and one empty path, since each takes a different form or
  // branch on the way to a URL and back.
  list.SubImageInfoObject = {Image("data/images/2026121608/A_01.jpg"),
                             Image("/srv/images/2026121608/B_01.jpg"), Image("")};
  ConcatenateURIList(list, "10.0.0.5", "8080");
  EXPECT_EQ(list.SubImageInfoObject[0].StoragePath,
            "http://10.0.0.5:8080/data/images/2026121608/A_01.jpg");
  EXPECT_EQ(list.SubImageInfoObject[1].StoragePath,
            "http://10.0.0.5:8080//srv/images/2026121608/B_01.jpg");
  EXPECT_EQ(list.SubImageInfoObject[2].StoragePath, "");
  UnloadImageList(list);
  EXPECT_EQ(list.SubImageInfoObject[0].Data, "data/images/2026121608/A_01.jpg");
  EXPECT_EQ(list.SubImageInfoObject[1].Data, "/srv/images/2026121608/B_01.jpg");
  // The empty path never became a URL, so `UnloadImage` returns early and `Data` keeps its initial
  // empty value.
  EXPECT_EQ(list.SubImageInfoObject[2].Data, "");
}

class UploadImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test name keep the folders of parallel runs and of different tests
    // apart.
    root_ = fs::temp_directory_path() /
            ("upload_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before `TearDown` may have left a folder of the same name, whose files and
    // links would disturb the setup.
    fs::remove_all(root_);
    images_ = root_ / "images";
    fs::create_directories(images_ / "2026121608");
    fs::create_directories(root_ / "secret");
    Write(images_ / "2026121608" / "F1_01.jpg", "jpeg");
    Write(root_ / "secret" / "key.pem", "private");
    Write(root_ / "outside.jpg", "outside");
    // A link placed inside the image folder that leads out of it.
    fs::create_directory_symlink(root_ / "secret", images_ / "2026121609");
    // Here the last component is the link and its parent folder is genuine, so resolving the
    // parent alone does not reveal it; opening without following links does.
    fs::create_symlink(root_ / "outside.jpg", images_ / "2026121608" / "link_01.jpg");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const fs::path& p, const std::string& content) { std::ofstream(p) << content; }

  fs::path root_;
  fs::path images_;
};

TEST_F(UploadImageTest, ReadsOnlyFilesInsideTheImageFolder) {
  const std::string dir = images_.string();
  // In the last case the length 23 counts the 21 characters of the path, the NUL and the "x".
  // Without it the string would end at the NUL and name the existing file.
  const struct {
    std::string data;
    std::string want;
  } cases[] = {
      {dir + "/2026121608/F1_01.jpg", base64::Encode("jpeg")},
      {dir + "/2026121608/../2026121608/F1_01.jpg", base64::Encode("jpeg")},
      {"", ""},
      {dir + "/2026121608/missing.jpg", ""},
      {dir + "/../outside.jpg", ""},
      {(root_ / "outside.jpg").string(), ""},
      {dir + "/2026121609/key.pem", ""},      // through a linked folder
      {dir + "/2026121608/link_01.jpg", ""},  // a linked file
      {dir + "/2026121608", ""},              // a folder
      {dir + std::string("/2026121608/F1_01.jpg\0x", 23), ""},
  };
  SubImageInfoList list;
  for (const auto& c : cases) list.SubImageInfoObject.push_back(Image("", c.data));
  // All cases go through in one list, which also shows that a refused image does not stop the ones
  // behind it.
  UploadImageList(list, dir);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(list.SubImageInfoObject[i].Data, cases[i].want) << cases[i].data;
  }
}

}  // namespace
}  // namespace morvane::gat1400
