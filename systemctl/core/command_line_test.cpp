/*
 * Checks ParseCommandLine through a table of argument lists and UsageText by its exact text. Each
 * row is parsed once and all four fields are compared, so a row also proves what must stay unset.
 */
#include "systemctl/core/command_line.h"

#include <gtest/gtest.h>

namespace morvane::svc {
namespace {

TEST(CommandLine, ReadsOptionsUntilTheFirstWord) {
  struct Case {
    std::vector<std::string> args;
    bool version, help;
    std::string error;
    std::vector<std::string> words;
  };
  // Several rows probe where reading stops: "install" before "-v" leaves "-v" a plain word, and so
  // does a leading "--", which is itself dropped, while a lone "-" is kept as a word. The help and
  // error rows expect no words even where "install" follows.
  const std::vector<Case> cases = {
      {{}, false, false, "", {}},
      {{"-v"}, true, false, "", {}},
      {{"--v", "install"}, true, false, "", {"install"}},
      {{"-v=false", "start"}, false, false, "", {"start"}},
      {{"install", "-v"}, false, false, "", {"install", "-v"}},
      {{"--", "-v"}, false, false, "", {"-v"}},
      {{"-", "x"}, false, false, "", {"-", "x"}},
      {{"-h"}, false, true, "", {}},
      {{"--help", "install"}, false, true, "", {}},
      {{"-x", "install"}, false, false, "flag provided but not defined: -x", {}},
      {{"--version"}, false, false, "flag provided but not defined: --version", {}},
      {{"-v=maybe"}, false, false, "invalid boolean value \"maybe\" for -v: parse error", {}},
      {{"---v"}, false, false, "bad flag syntax: ---v", {}},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    const std::string name = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(line.version, c.version) << name;
    EXPECT_EQ(line.help, c.help) << name;
    EXPECT_EQ(line.error, c.error) << name;
    EXPECT_EQ(line.words, c.words) << name;
  }
}

TEST(CommandLine, UsageNamesTheOneOption) {
  EXPECT_EQ(UsageText("./morvane-svc"), "Usage of ./morvane-svc:\n  -v\tversion\n");
}

}  // namespace
}  // namespace morvane::svc
