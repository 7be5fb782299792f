// Loading the configuration record from a TOML file with environment overrides.
//
// Keys are matched without regard to case. Every key the file holds can be overridden by the
// variable "GAT1400_" + the key path in capitals with "." replaced by "_"; empty variables are
// ignored and a variable cannot add a key the file lacks. Values convert loosely: the text
// "true" sets a flag, "25" an integer, "1h30m" a duration, "a,b" a list.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "internal/config/config.h"
#include "pkg/errors/error.h"

namespace morvane::config {

// Reads an environment variable; empty optional when unset. Injectable for tests.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// Reads and decodes `file`. Errors: "读取配置失败 <reason>" when the file cannot be found, read
// or parsed as TOML; "解析配置失败 <reason>" when a value cannot be converted to its field.
Result<Bootstrap> LoadFile(const std::filesystem::path& file, const EnvLookup& env = ProcessEnv);

// The same, from TOML text (`source` names it in errors).
Result<Bootstrap> LoadText(std::string_view toml, const std::string& source,
                           const EnvLookup& env = ProcessEnv);

}  // namespace morvane::config
