/*
 * Checks which pairs of patterns may share a tree and that a lookup which fails leaves no
 * parameters behind.
 */
#include "pkg/web/tree.h"

#include <gtest/gtest.h>

namespace morvane::web {
namespace {

// The list is empty but the pointer is not null, which is all the tree needs to count a route as
// registered.
ChainPtr Chain() { return std::make_shared<const HandlersChain>(); }

TEST(RouteTree, RefusesConflictingPatterns) {
  struct Case {
    const char* first;
    const char* second;
    const char* error;  // nullptr: both register
  };
  const Case cases[] = {
      {"/users/:id", "/users/:id", "already registered"},
      {"/users/:id", "/users/:name/edit", "conflicts with existing wildcard ':id'"},
      {"/files/*path", "/files/*rest", "already registered"},
      {"/files/*path/x", nullptr, "only allowed at the end"},
      {"/users/:", nullptr, "must be named"},
      {"users", nullptr, "must begin with '/'"},
      {"/users/:id", "/users/new", nullptr},
      {"/x", "/x/", nullptr},
      {"/files/*path", "/files/static", nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.first) + " then " + (tc.second ? tc.second : "-"));
    RouteTree tree;
    auto first = tree.Add(tc.first, Chain());
    Status last = first;
    // The second pattern is added only after the first succeeded, so `last` holds the status that
    // the row describes.
    if (first && tc.second) last = tree.Add(tc.second, Chain());
    if (tc.error == nullptr) {
      EXPECT_TRUE(last.has_value());
    } else {
      ASSERT_FALSE(last.has_value());
      EXPECT_NE(last.error().text().find(tc.error), std::string::npos) << last.error().text();
    }
  }
}

TEST(RouteTree, FailedMatchLeavesNoParameters) {
  RouteTree tree;
  ASSERT_TRUE(tree.Add("/a/:x/end", Chain()));
  // One list serves all three lookups, so the final size of 1 also shows that the failed ones left
  // nothing. "/a/b/other" first binds "b" and fails only at the next segment.
  ParamList params;
  EXPECT_EQ(tree.Find("/a/b/other", params), nullptr);
  EXPECT_TRUE(params.empty());
  EXPECT_EQ(tree.Find("/a//end", params), nullptr);  // a parameter is never empty
  EXPECT_NE(tree.Find("/a/b/end", params), nullptr);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].value, "b");
}

}  // namespace
}  // namespace morvane::web
