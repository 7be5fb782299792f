#include "internal/core/gat1400/objects/filer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;

// Counts the calls of the pruner and what it was asked.
class RecordingDeler final : public Deler {
 public:
  Status DeleteOldFiles(const std::string& folder, int64_t n) override {
    ++calls;
    last_folder = folder;
    last_n = n;
    return {};
  }
  int calls = 0;
  std::string last_folder;
  int64_t last_n = 0;
};

class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("filer_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    images_ = (root_ / "images").string();
    ::umask(022);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::vector<std::string> Tree(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      out.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static void Touch(const fs::path& p, int bytes, std::chrono::seconds age) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
  }

  fs::path root_;
  std::string images_;
};

TEST_F(FilerTest, WritesDecodedImageWithFolderAndFileModes) {
  LocalWriter writer(images_, 100, nullptr, 2);
  auto path = writer.Write(base64::Encode("jpeg-bytes"), "2026121608/F1_01.jpg");
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, images_ + "/2026121608/F1_01.jpg");
  std::ifstream in(*path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jpeg-bytes");
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(fs::status(images_ + "/2026121608").permissions() & fs::perms::all, fs::perms(0750));

  // ".json" is written verbatim; ".JSON" is not special.
  auto json = writer.Write("{\"a\":1}", "2026121608/N1_notification.json");
  ASSERT_TRUE(json);
  std::ifstream jin(*json);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(jin), {}), "{\"a\":1}");
  EXPECT_FALSE(writer.Write("{\"a\":1}", "2026121608/N2_notification.JSON"));
}

TEST_F(FilerTest, BadBase64WritesNothing) {
  LocalWriter writer(images_, 100, nullptr, 2);
  EXPECT_FALSE(writer.Write("data:image/jpeg;base64,AAAA", "2026121608/F1_01.jpg"));
  EXPECT_FALSE(fs::exists(images_));
}

TEST_F(FilerTest, HostileNamesWriteNothingOutsideTheFolder) {
  LocalWriter writer(images_, 100, nullptr, 2);
  const std::string names[] = {"../escape.jpg", "2026121608/../../escape.jpg", "/tmp/abs.jpg",
                               std::string("a\0b", 3)};
  for (const auto& name : names) {
    EXPECT_FALSE(writer.Write(base64::Encode("x"), name)) << name;
  }
  EXPECT_EQ(Tree(root_), std::vector<std::string>{});
  // Name parts from outside input are checked before a name is ever formed.
  const struct {
    const char *id, *type, *format;
  } bad[] = {{"..", "01", "jpg"},
             {"a/b", "01", "jpg"},
             {"F1", "0/1", "jpg"},
             {"F1", "01", "jp\\g"},
             {"F1", "01", "../x"}};
  for (const auto& c : bad) EXPECT_FALSE(ImageFileName("2026121608", c.id, c.type, c.format));
  EXPECT_EQ(*ImageFileName("2026121608", "F-1", "01", "jpg"), "2026121608/F-1_01.jpg");
  EXPECT_EQ(*ImageFileNameWithoutType("2026121608", "N1", "png"), "2026121608/N1.png");
}

TEST_F(FilerTest, DeleteStaysInsideAndRemovesEmptiedHourFolder) {
  LocalWriter writer(images_, 100, nullptr, 2);
  const fs::path outside = root_ / "outside.jpg";
  Touch(outside, 3, std::chrono::seconds(0));
  EXPECT_TRUE(writer.Delete(outside.string()));
  EXPECT_TRUE(writer.Delete(images_ + "/../outside.jpg"));
  EXPECT_TRUE(writer.Delete("/"));
  EXPECT_TRUE(fs::exists(outside));

  auto a = writer.Write(base64::Encode("a"), "2026121608/A_01.jpg");
  auto b = writer.Write(base64::Encode("b"), "2026121608/B_01.jpg");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(writer.Delete(*a));
  EXPECT_TRUE(fs::exists(images_ + "/2026121608"));
  EXPECT_TRUE(writer.Delete(*b));
  EXPECT_FALSE(fs::exists(images_ + "/2026121608"));
  EXPECT_TRUE(fs::exists(images_));
  EXPECT_TRUE(writer.Delete(*b));  // already gone: success
}

// Links that someone placed inside the image folder never lead a write or a delete out of it.
TEST_F(FilerTest, LinkedFoldersDoNotLeadOutOfTheImageFolder) {
  const fs::path outside = root_ / "outside";
  Touch(outside / "victim.jpg", 3, std::chrono::seconds(0));
  fs::create_directories(images_);
  fs::create_directory_symlink(outside, fs::path(images_) / "2026121608");
  LocalWriter writer(images_, 100, nullptr, 2);

  EXPECT_TRUE(writer.Delete(images_ + "/2026121608/victim.jpg"));
  EXPECT_TRUE(fs::exists(outside / "victim.jpg"));
  EXPECT_FALSE(writer.Write(base64::Encode("x"), "2026121608/F1_01.jpg"));
  EXPECT_EQ(Tree(outside), std::vector<std::string>{"victim.jpg"});
}

TEST_F(FilerTest, ConfiguredStoreRefusesUnsafeFolders) {
  config::Gat1400 config;
  config.max_size = 1;
  config.overflow_clean_num = 2;
  const fs::path prog = root_ / "app";
  for (const std::string& bad : {std::string("/"), prog.string(), root_.string()}) {
    config.prefix_dir = bad;
    EXPECT_FALSE(NewLocalWriter(config, prog, prog / "configs")) << bad;
  }
  config.prefix_dir = images_;
  auto writer = NewLocalWriter(config, prog, prog / "configs");
  ASSERT_TRUE(writer) << writer.error().text();
  EXPECT_EQ((*writer)->prefix_dir(), images_);
  EXPECT_TRUE((*writer)->Write(base64::Encode("x"), "2026121608/F1_01.jpg"));
}

TEST_F(FilerTest, MeasuresOnFirstAndEveryTenthWrite) {
  auto deler = std::make_shared<RecordingDeler>();
  // A cap of 0 MiB: every measured write prunes while the folder holds a byte.
  LocalWriter writer(images_, 0, deler, 2);
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(writer.Write(base64::Encode("x"), "2026121608/I" + std::to_string(i) + "_01.jpg"));
  }
  // The first write finds an empty folder; the 11th and 21st find bytes.
  EXPECT_EQ(deler->calls, 2);
  EXPECT_EQ(deler->last_folder, images_);
  EXPECT_EQ(deler->last_n, 2);
}

TEST_F(FilerTest, PruningRemovesOldestFilesOfOldestHourAndNothingElse) {
  const fs::path dir(images_);
  Touch(dir / "2026121606" / "old1_01.jpg", 10, std::chrono::seconds(300));
  Touch(dir / "2026121606" / "old2_01.jpg", 10, std::chrono::seconds(200));
  Touch(dir / "2026121606" / "old3_01.jpg", 10, std::chrono::seconds(100));
  Touch(dir / "2026121607" / "new_01.jpg", 10, std::chrono::seconds(50));
  Touch(dir / "keep.txt", 10, std::chrono::seconds(900));
  Touch(dir / "backup" / "mine.dat", 10, std::chrono::seconds(900));

  DeleteLocal pruner;
  ASSERT_TRUE(pruner.DeleteOldFiles(images_, 2));
  EXPECT_EQ(Tree(dir), (std::vector<std::string>{"2026121606", "2026121606/old3_01.jpg",
                                                 "2026121607", "2026121607/new_01.jpg", "backup",
                                                 "backup/mine.dat", "keep.txt"}));
  ASSERT_TRUE(pruner.DeleteOldFiles(images_, 2));  // the last file goes, then the folder
  EXPECT_EQ(Tree(dir), (std::vector<std::string>{"2026121607", "2026121607/new_01.jpg", "backup",
                                                 "backup/mine.dat", "keep.txt"}));
  ASSERT_TRUE(pruner.DeleteOldFiles(images_, 0));  // n = 0 keeps an hour that holds files
  EXPECT_TRUE(fs::exists(dir / "2026121607" / "new_01.jpg"));
}

TEST(ImageFolder, RefusesRootProgramAndConfigFolders) {
  const fs::path prog = "/opt/morvane";
  const fs::path conf = "/opt/morvane/configs";
  EXPECT_FALSE(CheckImageFolder("/", prog, conf));
  EXPECT_FALSE(CheckImageFolder("/opt/morvane", prog, conf));
  EXPECT_FALSE(CheckImageFolder("/opt", prog, conf));
  EXPECT_FALSE(CheckImageFolder("/opt/morvane/../morvane/", prog, conf));
  EXPECT_TRUE(CheckImageFolder("/opt/morvane/images", prog, conf));
  EXPECT_TRUE(CheckImageFolder("/srv/images", prog, conf));
}

}  // namespace
}  // namespace morvane::gat1400
