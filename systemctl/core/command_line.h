// The launcher's command line: the one option "-v" ("version"), the help options and the
// words that follow, read the way the usual flag parser of service programs reads them
// (options end at the first word or at "--"; "-v", "--v", "-v=true" and "-v=false" are all
// understood).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

namespace morvane::svc {

struct CommandLine {
  bool version = false;
  bool help = false;  // "-h", "-help" and their "--" forms
  std::string error;  // set for an undefined option or a bad value; ends the program
  std::vector<std::string> words;
};

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "Usage of <program>:\n  -v\tversion\n".
std::string UsageText(const std::string& program);

}  // namespace morvane::svc
