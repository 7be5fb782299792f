/*
 * Feeds trace texts through Printf into a capturing sink and checks the resulting JSON line: two
 * parts with brackets, two without, and a single line.
 */
#include "pkg/orm/logger.h"

#include <gtest/gtest.h>

#include <mutex>

namespace morvane::orm {
namespace {

TEST(OrmLogger, SplitsTraceTextsIntoFileSqlAndSince) {
  const struct {
    const char* text;
    const char* want;  // the attributes after "msg"
  } cases[] = {
      {"store.cpp:12\n[1.250ms] [rows:1] SELECT \\\"x\\\"",
       R"("file":"store.cpp:12","sql":"[1.250ms] [rows:1] SELECT \"x\"","since":"1.250ms"})"},
      {"store.cpp:12 record not found\nno brackets here",
       R"("file":"store.cpp:12 record not found","sql":"","since":""})"},
      {"one line only", R"("detail":"one line only"})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    Logger log(logger::Logger({[&](std::string_view l) { lines.emplace_back(l); }}, {}));
    // The text goes in as an argument, so braces in it would not be read as format fields.
    log.Printf("{}", c.text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("level":"warn")"), std::string::npos);
    // Joining want directly to the message also pins the order of the attributes.
    EXPECT_NE(lines[0].find(std::string(R"("msg":"orm",)") + c.want), std::string::npos)
        << lines[0];
  }
}

}  // namespace
}  // namespace morvane::orm
