#include "systemctl/core/systemd_unit.h"

#include <fmt/format.h>

namespace morvane::svc {
namespace {

// systemd expands "%" specifiers in every path setting.
std::string EscapeSpecifiers(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// The executable of ExecStart. A path with a blank, quote or backslash is quoted, with its
// quotes and backslashes escaped, so that it stays one word ("$" needs no escape: systemd
// expands variables only in the arguments).
std::string CommandWord(const std::string& text) {
  const std::string escaped = EscapeSpecifiers(text);
  if (escaped.find_first_of(" \t\"'\\") == std::string::npos) return escaped;
  std::string out = "\"";
  for (char c : escaped) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string SystemdUnit(const ServiceConfig& config) {
  const std::string path = config.executable.string();
  return fmt::format(
      "[Unit]\n"
      "Description={}\n"
      "ConditionFileIsExecutable={}\n"
      "\n"
      "[Service]\n"
      "StartLimitInterval=5\n"
      "StartLimitBurst=10\n"
      "ExecStart={}\n"
      "LimitNOFILE={}\n"
      "Restart=always\n"
      "RestartSec=120\n"
      "EnvironmentFile=-/etc/sysconfig/{}\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      config.description, EscapeSpecifiers(path), CommandWord(path), config.limit_nofile,
      config.name);
}

}  // namespace morvane::svc
