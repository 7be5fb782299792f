/*
 * Turns the argument list into a CommandLine in one pass. ParseCommandLine strips one or two
 * dashes from an option and hands it to ReadOption, which records it and says whether reading goes
 * on; help or an error returns at once with no words filled in. Otherwise the arguments from the
 * stopping point onward become the words.
 */
#include "systemctl/core/command_line.h"

#include <string_view>

namespace morvane::svc {
namespace {

// Reads one option (its leading dashes removed) into `line`; false when it ends the reading.
bool ReadOption(std::string_view option, std::string_view raw, CommandLine& line) {
  const auto eq = option.find('=');
  // Without '=' eq is npos, and substr then takes the whole option.
  const std::string_view name = option.substr(0, eq);
  if (name == "h" || name == "help") {
    line.help = true;
    return false;
  }
  if (name != "v") {
    // raw still has its dashes, so "--version=1" is reported as "--version".
    line.error = "flag provided but not defined: " + std::string(raw.substr(0, raw.find('=')));
    return false;
  }
  if (eq == std::string_view::npos) {
    line.version = true;
    return true;
  }
  const std::string_view value = option.substr(eq + 1);
  if (value == "true" || value == "1" || value == "t" || value == "T" || value == "TRUE" ||
      value == "True") {
    line.version = true;
  } else if (value == "false" || value == "0" || value == "f" || value == "F" || value == "FALSE" ||
             value == "False") {
    line.version = false;
  } else {
    line.error = "invalid boolean value \"" + std::string(value) + "\" for -v: parse error";
    return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // a word, or "-" alone
    if (arg == "--") {
      // Steps over the "--" itself so that it does not become a word.
      ++i;
      break;
    }
    std::string_view option = arg.substr(arg[1] == '-' ? 2 : 1);
    if (option.empty() || option[0] == '-' || option[0] == '=') {
      line.error = "bad flag syntax: " + std::string(arg);
      return line;
    }
    if (!ReadOption(option, arg, line)) return line;
  }
  line.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return line;
}

std::string UsageText(const std::string& program) {
  return "Usage of " + program + ":\n  -v\tversion\n";
}

}  // namespace morvane::svc
