/*
 * Draws trace IDs on two threads at once and checks their form and that all 1200 differ.
 */
#include "pkg/web/trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace morvane::web {
namespace {

TEST(NewTraceID, VersionFourAndNeverRepeated) {
  // The fixed 4 is the version; 8, 9, a or b are the digits whose top bits are 10, the variant.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  std::vector<std::string> other(600);
  std::thread t([&other] {
    for (auto& id : other) id = NewTraceID();
  });
  for (int i = 0; i < 600; ++i) {  // more than one pool refill per thread
    const std::string id = NewTraceID();
    ASSERT_TRUE(std::regex_match(id, v4)) << id;
    seen.insert(id);
  }
  t.join();
  seen.insert(other.begin(), other.end());
  EXPECT_EQ(seen.size(), 1200u);
}

}  // namespace
}  // namespace morvane::web
