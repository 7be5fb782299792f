// Reading and writing the task file (TOML), and where it lives.
//
// Layout: `Version` (string) and `Tasks`, an array of tables, each with `Key`, `Title`,
// `Description`, `Cron`, a table `Func` {`Name`, `Expired`} and an optional table `Record`
// {`LastTimeAt`, `NextTimeAt`, `Count`, `Result`, `ID`}. Keys are read without regard to case
// (an exact match wins) and unknown keys are ignored; the writer uses the names above.
//
// Thread-safety: free functions without shared state. Two writers of one file at the same time
// do not corrupt it (each replaces it whole); the last one wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "crontab/task.h"
#include "pkg/errors/error.h"

namespace morvane::crontab {

// How `Expired` may be written: the engine also takes duration texts such as "720h".
enum class ExpiredForm { kIntegerOrText, kIntegerOnly };

// Decodes task-file text; `source` names it in error texts. Every task's Record.id is -1.
// Fails on TOML syntax errors and on values of the wrong type.
Result<Model> DecodeModel(std::string_view text, std::string_view source,
                          ExpiredForm form = ExpiredForm::kIntegerOrText);

// Reads and decodes a file; fails with `open <path>: <reason>` when it cannot be read.
Result<Model> ReadModel(const std::filesystem::path& file,
                        ExpiredForm form = ExpiredForm::kIntegerOrText);

// The TOML text of a model: the field names as keys, `Expired` as integer nanoseconds.
std::string EncodeModel(const Model& model);

// Replaces `file` with the encoded model through a temporary file in the same folder, so a
// crash never leaves half a file. A new file gets mode 0644, an existing one keeps its mode.
Status WriteModel(const std::filesystem::path& file, const Model& model);

// Where the engine looks for the task file, in reading order: "crontab.toml" in `folder`, then
// "configs/crontab.toml" below it (the latter wins when both are valid).
std::vector<std::filesystem::path> TaskFileLocations(const std::filesystem::path& folder);

// "configs/crontab.toml" below `folder`: the file the retention settings rewrite.
std::filesystem::path TaskFile(const std::filesystem::path& folder);

}  // namespace morvane::crontab
