#include "internal/core/gat1400/objects/peer_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/testutil/process.h"

namespace morvane::gat1400 {
namespace {

class PeerImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "2026121610");
    std::ofstream(stored_) << "hello";
  }
  testutil::TempDir dir_;
  const std::string folder_ = dir_.path().string();
  const std::string stored_ = folder_ + "/2026121610/T1_11.jpg";
  const std::string url_ = "http://10.0.0.1:8080/" + stored_;
  const PeerImages images_{folder_, "10.0.0.1", "8080"};
};

// A post carries the bytes of every stored file and this server's URL of it; what names no
// file of the image folder, in the store's own form, travels as it came.
TEST_F(PeerImagesTest, PostsCarryTheBytesAndTheURLOfStoredFiles) {
  const std::string missing = folder_ + "/2026121610/GONE_11.jpg";
  const std::string outside = "/elsewhere/2026121610/T1_11.jpg";
  const std::string unclean = folder_ + "/2026121610/../2026121610/T1_11.jpg";
  const struct {
    const char* name;
    std::string data, storage_path;
    std::string want_data, want_storage_path;
  } cases[] = {
      {"a thing's path in Data", stored_, "", "aGVsbG8=", url_},
      {"over a foreign address", stored_, "http://camera/x.jpg", "aGVsbG8=", url_},
      {"a face's path in StoragePath", "aGVsbG8=", stored_, "aGVsbG8=", url_},
      {"a file that is gone", missing, "", "", "http://10.0.0.1:8080/" + missing},
      {"no file here", "aGVsbG8=", "http://camera/x.jpg", "aGVsbG8=", "http://camera/x.jpg"},
      {"a path outside the folder", outside, outside, outside, outside},
      {"a path not in the store's form", unclean, unclean, unclean, unclean},
      {"posted already", "aGVsbG8=", url_, "aGVsbG8=", url_},
  };
  for (const auto& c : cases) {
    std::string data = c.data;
    std::string storage_path = c.storage_path;
    images_.ForPost(data, storage_path, "T101");
    EXPECT_EQ(data, c.want_data) << c.name;
    EXPECT_EQ(storage_path, c.want_storage_path) << c.name;
  }
}

// A record keeps the stored path in place of the bytes, and data that came without a file.
TEST_F(PeerImagesTest, RecordsKeepTheStoredPath) {
  const struct {
    const char* name;
    std::string storage_path;
    std::string want_data;
  } cases[] = {
      {"this server's URL", url_, stored_},
      {"the path itself", stored_, stored_},
      {"another server's URL", "http://10.0.0.2:8080/" + stored_, "aGVsbG8="},
      {"a foreign address", "http://camera/x.jpg", "aGVsbG8="},
      {"none", "", "aGVsbG8="},
  };
  for (const auto& c : cases) {
    std::string data = "aGVsbG8=";
    images_.ForRecord(data, c.storage_path);
    EXPECT_EQ(data, c.want_data) << c.name;
  }
}

// In the working directory the image store writes relative paths.
TEST(PeerImages, RelativeFolders) {
  const PeerImages here("", "h", "1");
  EXPECT_TRUE(here.IsStoredPath("2026121610/T1_11.jpg"));
  EXPECT_FALSE(here.IsStoredPath("/2026121610/T1_11.jpg"));
  const PeerImages images("./data/images/", "h", "1");
  EXPECT_TRUE(images.IsStoredPath("data/images/2026121610/T1_11.jpg"));
  EXPECT_FALSE(images.IsStoredPath("data/images2/2026121610/T1_11.jpg"));
  EXPECT_FALSE(images.IsStoredPath("2026121610/T1_11.jpg"));
}

}  // namespace
}  // namespace morvane::gat1400
