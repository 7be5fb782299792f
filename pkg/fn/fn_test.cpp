/*
 * Checks Filter and Any on small literal lists, including empty lists and predicates that nothing
 * passes.
 */
#include "pkg/fn/fn.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane::fn {
namespace {

TEST(Filter, KeepsPassingElementsInOrderAndLeavesTheInput) {
  const std::vector<int> in = {5, 2, 8, 1, 9, 4};
  // The comparison is strict, so the 4 at the end is dropped.
  EXPECT_EQ(Filter(in, [](int v) { return v > 4; }), (std::vector<int>{5, 8, 9}));
  EXPECT_EQ(in, (std::vector<int>{5, 2, 8, 1, 9, 4}));
  EXPECT_TRUE(Filter(in, [](int) { return false; }).empty());
  EXPECT_TRUE(Filter(std::vector<int>{}, [](int) { return true; }).empty());
}

TEST(Any, StopsAtTheFirstPassingElement) {
  const std::vector<std::string> in = {"a", "bb", "cc", "d"};
  // Records each element the predicate is given: "bb" passes second, so "cc" and "d" must not
  // appear here.
  std::vector<std::string> tried;
  EXPECT_TRUE(Any(in, [&](const std::string& s) {
    tried.push_back(s);
    return s.size() == 2;
  }));
  EXPECT_EQ(tried, (std::vector<std::string>{"a", "bb"}));
  EXPECT_FALSE(Any(in, [](const std::string& s) { return s.empty(); }));
  EXPECT_FALSE(Any(std::vector<std::string>{}, [](const std::string&) { return true; }));
}

}  // namespace
}  // namespace morvane::fn
