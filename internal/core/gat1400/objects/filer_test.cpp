#include "internal/core/gat1400/objects/filer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;

// A pruner that removes nothing and counts its calls.
class IdleDeler final : public Deler {
 public:
  Result<Pruned> DeleteOldFiles(const std::string&, int64_t, const Excess&) override {
    ++calls;
    return Pruned{};
  }
  std::atomic<int> calls{0};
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
  // 900 KiB of 100 KiB files: eight in the hour 2026121606, the oldest first, and one in
  // 2026121607, younger than all of them; their names end in `suffix`.
  static void PlantTwoHours(const fs::path& dir, std::string_view suffix) {
    constexpr int kKiB = 1024;
    for (int i = 0; i < 8; ++i) {
      Touch(dir / "2026121606" / fmt::format("old{}{}", i, suffix), 100 * kKiB,
            std::chrono::seconds(1000 - i));
    }
    Touch(dir / "2026121607" / fmt::format("mid{}", suffix), 100 * kKiB, std::chrono::seconds(100));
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

// The figure starts from a walk of what is already stored and then follows every write,
// replacement and removal without walking again.
TEST_F(FilerTest, SizeFigureFollowsWritesReplacementsAndRemovals) {
  const fs::path dir(images_);
  Touch(dir / "2026121606" / "a_01.jpg", 10, std::chrono::seconds(0));
  Touch(dir / "keep.txt", 7, std::chrono::seconds(0));
  auto deler = std::make_shared<IdleDeler>();
  LocalWriter writer(images_, 1, deler, 2);
  writer.WaitForUpkeep();
  EXPECT_EQ(writer.size(), 17);

  auto path = writer.Write(base64::Encode("12345"), "2026121608/F1_01.jpg");
  ASSERT_TRUE(path);
  EXPECT_EQ(writer.size(), 22);
  ASSERT_TRUE(writer.Write(base64::Encode("123"), "2026121608/F1_01.jpg"));  // replaced
  EXPECT_EQ(writer.size(), 20);
  auto beside = writer.Write(
      base64::Encode("1234567"), "2026121608/F1_01.jpg", [](const std::string&) { return false; },
      "another writer");
  ASSERT_TRUE(beside);
  EXPECT_EQ(writer.size(), 27);
  EXPECT_EQ(writer.size(), GetDirSize(dir).first);  // no temporary file is left either
  ASSERT_TRUE(writer.Delete(*beside));
  ASSERT_TRUE(writer.Delete(*path));
  EXPECT_EQ(writer.size(), 17);
  ASSERT_TRUE(writer.Delete(*path));                    // already gone
  ASSERT_TRUE(writer.Delete(images_ + "/2026121606"));  // a folder is left alone
  EXPECT_EQ(writer.size(), 17);
  EXPECT_EQ(writer.size(), GetDirSize(dir).first);
  EXPECT_EQ(deler->calls, 0);  // never over the cap
}

// Writes of one name at the same moment, none of which may replace another's file: one
// creates the file under the name, each other one a file of its own beside it, in the same
// folder, with its own bytes.
TEST_F(FilerTest, OfWritesOfOneNameAtOnceEachGetsAFileOfItsOwn) {
  LocalWriter writer(images_, 100, nullptr, 2);
  constexpr int kWriters = 8;
  std::vector<std::string> paths(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      auto path = writer.Write(
          base64::Encode("writer " + std::to_string(i)), "2026121608/SAME_01.jpg",
          [](const std::string&) { return false; }, "writer " + std::to_string(i));
      ASSERT_TRUE(path) << path.error().text();
      paths[i] = *path;
    });
  }
  for (auto& t : threads) t.join();
  const std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(distinct.count(images_ + "/2026121608/SAME_01.jpg"), 1u);
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(fs::path(paths[i]).parent_path(), fs::path(images_) / "2026121608");
    EXPECT_TRUE(IsStoredPathForm(paths[i])) << paths[i];
    std::ifstream in(paths[i]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "writer " + std::to_string(i));
  }
  EXPECT_EQ(writer.size(), GetDirSize(images_).first);
}

// A writer that comes back to a name another file holds finds its own file beside it, which
// it may replace; a ".json" name keeps its extension, so its data stays verbatim.
TEST_F(FilerTest, AWriterComingBackFindsItsOwnNameBesideATakenOne) {
  LocalWriter writer(images_, 100, nullptr, 2);
  const std::string name = "2026121608/N1_notification.json";
  ASSERT_TRUE(writer.Write(R"({"first":1})", name));
  const auto never = [](const std::string&) { return false; };
  auto mine = writer.Write(R"({"mine":1})", name, never, "L1/N1");
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->ends_with(".json")) << *mine;

  std::vector<std::string> asked;
  auto again = writer.Write(R"({"mine":2})", name,
                            [&](const std::string& taken) {
                              asked.push_back(taken);
                              return taken == *mine;
                            },
                            "L1/N1");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *mine);
  EXPECT_EQ(asked, (std::vector<std::string>{images_ + "/" + name, *mine}));
  auto other = writer.Write(R"({"other":1})", name, never, "L1/N1");  // told no: drawn anew
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *mine);
  std::ifstream first(images_ + "/" + name), kept(*mine);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), R"({"first":1})");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), R"({"mine":2})");
  EXPECT_EQ(Tree(images_).size(), 4u);  // the hour folder and three files
}

// What counts as naming a place in the image folder, whatever the spelling.
TEST_F(FilerTest, NamesTellTextsThatLeadIntoTheImageFolder) {
  LocalWriter writer(images_, 100, nullptr, 2);
  auto stored = writer.Write(base64::Encode("x"), "2026121608/F1_01.jpg");
  ASSERT_TRUE(stored);
  const std::string hour = images_ + "/2026121608";
  const fs::path link = root_ / "link";
  fs::create_directory_symlink(hour, link);
  std::string upper = *stored;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const struct {
    std::string text;
    bool names;
  } cases[] = {
      {*stored, true},
      {images_, true},
      {hour + "/./F1_01.jpg", true},
      {hour + "//F1_01.jpg", true},
      {root_.string() + "/x/../images/2026121608/F1_01.jpg", true},
      {fs::relative(*stored, fs::current_path()).string(), true},
      {upper, true},
      {(link / "F1_01.jpg").string(), true},
      {"http://10.1.2.3:8080/" + *stored, true},
      {*stored + std::string(1, '\0') + "tail", true},
      {"", false},
      {base64::Encode("jpeg bytes"), false},
      {(root_ / "elsewhere" / "F1_01.jpg").string(), false},
      {"http://10.1.2.3" + *stored, false},  // no port: a URL the stored path is not taken from
      {*stored + std::string(5000, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(writer.Names(c.text), c.names) << c.text.substr(0, 200);
}

// A burst far above the cap with one file a pass: the folder ends under the cap, and what
// went were the oldest files of the oldest hour, oldest first.
TEST_F(FilerTest, BurstOverSmallCapPrunesOnlyTheOldestHourUntilUnder) {
  constexpr int kKiB = 1024;
  const fs::path dir(images_);
  PlantTwoHours(dir, "_01.jpg");
  LocalWriter writer(images_, 1, std::make_shared<DeleteLocal>(), 1);  // 1 MiB cap
  writer.WaitForUpkeep();
  ASSERT_EQ(writer.size(), 900 * kKiB);

  // 4 threads x 15 files x 10 KiB: 1,500 KiB in all, 476 KiB over the cap.
  const std::string data = base64::Encode(std::string(10 * kKiB, 'n'));
  std::vector<std::thread> burst;
  for (int t = 0; t < 4; ++t) {
    burst.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(writer.Write(data, fmt::format("2026121608/N{}-{}_01.jpg", t, i)));
      }
    });
  }
  for (auto& th : burst) th.join();
  writer.WaitForUpkeep();

  EXPECT_LE(writer.size(), 1024 * kKiB);
  EXPECT_EQ(writer.size(), GetDirSize(dir).first);
  // Five oldest files had to go (500 KiB); the newer hours are whole.
  std::vector<std::string> old_left;
  for (auto& e : fs::directory_iterator(dir / "2026121606")) {
    old_left.push_back(e.path().filename().string());
  }
  std::sort(old_left.begin(), old_left.end());
  EXPECT_EQ(old_left, (std::vector<std::string>{"old5_01.jpg", "old6_01.jpg", "old7_01.jpg"}));
  EXPECT_TRUE(fs::exists(dir / "2026121607" / "mid_01.jpg"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "2026121608"), fs::directory_iterator()),
            60);
}

// Files an operator removes by hand while the server runs stop counting before anything is
// pruned: new writes that keep the folder under its cap remove nothing, and the cap still
// holds once the folder is really over it.
TEST_F(FilerTest, WhatAnOperatorRemovedStopsCountingBeforeAnyPruning) {
  constexpr int kKiB = 1024;
  const fs::path dir(images_);
  const struct {
    const char* name;
    std::function<void()> remove;
    int old_left;  // files of the oldest hour left by hand
  } cases[] = {
      {"the oldest hour archived whole", [&] { fs::remove_all(dir / "2026121606"); }, 0},
      {"most files of the oldest hour",
       [&] {
         for (int i = 0; i < 5; ++i) fs::remove(dir / "2026121606" / fmt::format("old{}.jpg", i));
       },
       3},
  };
  const std::string data = base64::Encode(std::string(100 * kKiB, 'n'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    PlantTwoHours(dir, ".jpg");
    LocalWriter writer(images_, 1, std::make_shared<DeleteLocal>(), 2);  // 1 MiB cap
    writer.WaitForUpkeep();
    c.remove();
    // 500 KiB more: the figure passes the cap, the folder does not.
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(writer.Write(data, fmt::format("2026121608/N{}.jpg", i)));
      writer.WaitForUpkeep();
    }
    // The hours left whole: what the oldest kept with its folder, the next one, the new one.
    const int entries = (c.old_left > 0 ? 1 + c.old_left : 0) + 2 + 1 + 5;
    EXPECT_EQ(Tree(dir).size(), static_cast<size_t>(entries));
    EXPECT_EQ(writer.size(), GetDirSize(dir).first);

    // Really over now: the oldest files go until the folder is back under the cap.
    for (int i = 5; i < 10 - c.old_left; ++i) {
      ASSERT_TRUE(writer.Write(data, fmt::format("2026121608/N{}.jpg", i)));
      writer.WaitForUpkeep();
    }
    EXPECT_LE(writer.size(), 1024 * kKiB);
    EXPECT_GT(writer.size(), 1024 * kKiB - 200 * kKiB);
    EXPECT_EQ(writer.size(), GetDirSize(dir).first);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "2026121608"), fs::directory_iterator()),
              10 - c.old_left);
  }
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
  std::vector<std::pair<std::string, int64_t>> asked;
  auto over = [&](int64_t bytes) {
    return [&asked, bytes](const std::string& hour, int64_t held) {
      asked.emplace_back(hour, held);
      return bytes;
    };
  };
  auto pruned = pruner.DeleteOldFiles(images_, 2, over(1));
  ASSERT_TRUE(pruned);
  EXPECT_EQ(pruned->hour, "2026121606");
  EXPECT_EQ(pruned->files, 2);
  EXPECT_EQ(pruned->bytes, 20);
  EXPECT_EQ(Tree(dir), (std::vector<std::string>{"2026121606", "2026121606/old3_01.jpg",
                                                 "2026121607", "2026121607/new_01.jpg", "backup",
                                                 "backup/mine.dat", "keep.txt"}));
  pruned = pruner.DeleteOldFiles(images_, 0, over(0));  // not over the cap: nothing goes
  ASSERT_TRUE(pruned);
  EXPECT_EQ(pruned->files, 0);
  EXPECT_TRUE(fs::exists(dir / "2026121606" / "old3_01.jpg"));
  pruned = pruner.DeleteOldFiles(images_, 2, over(1));  // the last file goes, then the folder
  ASSERT_TRUE(pruned);
  EXPECT_EQ(pruned->files, 1);
  EXPECT_EQ(pruned->folders, 1);
  EXPECT_EQ(Tree(dir), (std::vector<std::string>{"2026121607", "2026121607/new_01.jpg", "backup",
                                                 "backup/mine.dat", "keep.txt"}));
  pruned = pruner.DeleteOldFiles(images_, 0, over(15));  // more than n when bytes are asked
  ASSERT_TRUE(pruned);
  EXPECT_EQ(pruned->files, 1);
  EXPECT_FALSE(fs::exists(dir / "2026121607"));
  // Each pass was asked with the oldest hour and the bytes its files held as listed.
  EXPECT_EQ(asked,
            (std::vector<std::pair<std::string, int64_t>>{
                {"2026121606", 30}, {"2026121606", 10}, {"2026121606", 10}, {"2026121607", 10}}));
  EXPECT_FALSE(pruner.DeleteOldFiles(images_ + "/missing", 1, over(1)));
}

TEST_F(FilerTest, MakeFoldersAcceptsOnlyFoldersOnThePath) {
  fs::create_directories(root_ / "dir");
  std::ofstream(root_ / "file") << "x";
  fs::create_directory_symlink(root_ / "dir", root_ / "to_dir");
  fs::create_symlink(root_ / "missing", root_ / "dangling");
  const struct {
    std::string path;
    bool ok;
    std::string named;  // what the refusal names
  } cases[] = {
      {"new/a/b", true, ""},          {"dir", true, ""},
      {"to_dir/inner", true, ""},     {"file", false, "file"},
      {"file/images", false, "file"}, {"dangling", false, "dangling"},
  };
  for (const auto& c : cases) {
    const fs::path path = root_ / c.path;
    const Status st = MakeFolders(path);
    ASSERT_EQ(st.has_value(), c.ok) << c.path;
    if (c.ok) {
      EXPECT_TRUE(fs::is_directory(path)) << c.path;
    } else {
      EXPECT_EQ(st.error().text(), (root_ / c.named).string() + " exists and is not a folder");
    }
  }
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
