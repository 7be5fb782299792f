#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;

// The retention of every analysed kind on the in-memory store and a real image folder, with
// a retention of one hour on the fixture's fixed clock and batches of two rows.
class RetentionTest : public testing::ObjectCoreTest {
 protected:
  static constexpr int64_t kBatch = 2;
  static constexpr auto kAge = hours(1);

  Objects MakeObjects() {
    return Objects(
        store_, filer_, [] { return testing::FixedNow(); },
        logger::Logger({[this](std::string_view line) {
                         std::lock_guard lock(mu_);
                         lines_.emplace_back(line);
                       }},
                       {}),
        kBatch);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // Stores a row of `Kind` created `offset` after the cut-off, with one image file, and
  // returns that file's path.
  template <class Kind>
  std::string StoreAt(const std::string& id, std::chrono::nanoseconds offset) {
    auto path = filer_->Write(base64::Encode("jpeg"), "2026121607/" + id + ".jpg");
    EXPECT_TRUE(path);
    typename Kind::Row row;
    row.ID = id;
    row.CreatedAt = timeutil::Time(testing::FixedNow() - kAge + offset);
    SubImageInfo image;
    image.Data = path.value_or("");
    Kind::Images(row.Ext).push_back(image);
    row.Files = std::vector<std::string>{image.Data};
    EXPECT_TRUE(store_->Rows<Kind>().Save(row));
    return image.Data;
  }
  template <class Kind>
  std::vector<std::string> KeptIDs() const {
    std::vector<std::string> ids;
    for (const auto& [id, row] : store_->Kept<Kind>()) ids.push_back(id);
    return ids;
  }

  std::mutex mu_;
  std::vector<std::string> lines_;  // GUARDED_BY(mu_)
};

TEST_F(RetentionTest, RowsUpToTheCutOffGoWithTheirFilesBatchByBatch) {
  const Objects objects = MakeObjects();
  kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    SCOPED_TRACE(std::string(Kind::kRetention.task));
    std::vector<std::string> gone;
    for (const char* id : {"o1", "o2", "o3", "o4", "o5"}) {
      gone.push_back(StoreAt<Kind>(id, -seconds(10)));
    }
    gone.push_back(StoreAt<Kind>("at-cutoff", {}));
    const std::string kept = StoreAt<Kind>("newer", std::chrono::nanoseconds(1));

    objects.Expire<Kind>(kAge);

    EXPECT_EQ(KeptIDs<Kind>(), std::vector<std::string>{"newer"});
    for (const auto& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(kept));
    // Six expired rows in batches of two: three full batches and the empty one that ends it.
    EXPECT_EQ(store_->ExpiryReads<Kind>(), (std::vector<size_t>{2, 2, 2, 0}));
  });
}

TEST_F(RetentionTest, ARowWhoseFileStaysIsKeptUntilALaterRunRemovesIt) {
  const Objects objects = MakeObjects();
  kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    SCOPED_TRACE(std::string(Kind::kRetention.task));
    const std::string stuck = StoreAt<Kind>("stuck", -seconds(20));
    StoreAt<Kind>("free", -seconds(10));
    filer_->FailDelete(stuck);

    objects.Expire<Kind>(kAge);
    EXPECT_EQ(KeptIDs<Kind>(), std::vector<std::string>{"stuck"});
    EXPECT_TRUE(fs::exists(stuck));

    filer_->Heal();
    objects.Expire<Kind>(kAge);
    EXPECT_TRUE(KeptIDs<Kind>().empty());
    EXPECT_FALSE(fs::exists(stuck));
  });
}

TEST_F(RetentionTest, AnAgeOfZeroOrLessDeletesNothing) {
  const Objects objects = MakeObjects();
  const std::string path = StoreAt<kinds::Faces>("old", -hours(1000));
  for (auto age : {std::chrono::nanoseconds::zero(), -std::chrono::nanoseconds(hours(1))}) {
    objects.Expire<kinds::Faces>(age);
  }
  EXPECT_EQ(KeptIDs<kinds::Faces>(), std::vector<std::string>{"old"});
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(store_->ExpiryReads<kinds::Faces>().empty());
}

TEST_F(RetentionTest, RemovalLinesNameTheRemovedFilesAndNeverImageData) {
  const Objects objects = MakeObjects();
  const std::string path = StoreAt<kinds::Persons>("written", -seconds(1));
  // An image whose write had failed keeps its Base64 content in Data. Persons log their
  // removals at info level, which the tests' threshold writes.
  const std::string data = base64::Encode(std::string(3000, 'x'));
  Person unwritten;
  unwritten.ID = "unwritten";
  unwritten.CreatedAt = timeutil::Time(testing::FixedNow() - hours(2));
  SubImageInfo image;
  image.Data = data;
  unwritten.Ext.SubImageList.SubImageInfoObject.push_back(image);
  unwritten.Files = std::vector<std::string>{};
  ASSERT_TRUE(store_->Rows<kinds::Persons>().Save(unwritten));

  objects.Expire<kinds::Persons>(kAge);

  EXPECT_TRUE(KeptIDs<kinds::Persons>().empty());  // a row without files goes as well
  std::vector<std::string> removals;
  for (const auto& line : Lines()) {
    EXPECT_EQ(line.find(data.substr(0, 64)), std::string::npos) << line;
    if (line.find(">>> 删除数据") != std::string::npos) removals.push_back(line);
  }
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_NE(removals[0].find(path), std::string::npos);
}

TEST_F(RetentionTest, AFailedReadIsLoggedUnderTheKindsTextAndEndsTheRun) {
  const Objects objects = MakeObjects();
  StoreAt<kinds::Persons>("old", -seconds(1));
  store_->FailFind();
  objects.Expire<kinds::Persons>(kAge);
  EXPECT_EQ(KeptIDs<kinds::Persons>(), std::vector<std::string>{"old"});
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"GetFaceByExpire\""), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace morvane::gat1400
