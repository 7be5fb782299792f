/*
 * Runs SkipLogPath over a table of image folder settings and request paths, covering both prefixes
 * and the settings that leave no folder name.
 */
#include "internal/api/router.h"

#include <gtest/gtest.h>

namespace morvane::api {
namespace {

TEST(SkipLogPath, PlainPrefixesOfTheImageFolderAndAdmin) {
  struct Case {
    const char* prefix_dir;
    const char* path;
    bool skipped;
  };
  // "/data/images2/x" is skipped because the match is on plain text and not on whole path
  // segments, while "/data/image" is one letter short of the folder and is logged.
  const Case cases[] = {
      {"./data/images", "/data/images/2026/a.jpg", true},
      {"./data/images", "/data/images2/x", true},
      {"./data/images", "/data/image", false},
      {"./data/images", "/admin2", true},
      {"./data/images", "/admin/", true},
      {"./data/images", "/VIID/Faces", false},
      {"/tmp/run/images", "/tmp/run/images/a.jpg", true},
      {"images", "/images/a.jpg", true},
      {"images", "/x/images/a.jpg", false},
      // An image folder that is empty after the cut would otherwise skip every path.
      {"./", "/VIID/Faces", false},
      {"", "/VIID/Faces", false},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(SkipLogPath(tc.path, tc.prefix_dir), tc.skipped) << tc.prefix_dir << " " << tc.path;
  }
}

}  // namespace
}  // namespace morvane::api
