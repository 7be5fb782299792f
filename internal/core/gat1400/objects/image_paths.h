// Names and paths of the files the view library keeps below its image folder.
//
// Every name part that comes from outside (image ID, type, file format, notification ID) is
// checked here before any file call; paths are cleaned and confined to the image folder.
// Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::gat1400 {

// The hour folder of a write at `t`: local time as ten digits, year to hour ("2026121608").
std::string HourFolder(std::chrono::system_clock::time_point t);

// True for the name of an hour folder: ten digits, year to hour.
bool IsHourFolderName(std::string_view name);

// The names of the newest `n` hour folders directly below `folder` (not links), newest first;
// none when `folder` cannot be read.
std::vector<std::string> NewestHourFolders(const std::filesystem::path& folder, size_t n);

// True for a name part made only of letters, digits, '-', '_' and '.', without "..".
bool IsSafeNamePart(std::string_view part);

// "<hour>/<id>_<type>.<format>", or an error naming the part that is not safe.
Result<std::string> ImageFileName(std::string_view hour, std::string_view id, std::string_view type,
                                  std::string_view format);

// "<hour>/<id>.<format>" (images of non-motor vehicles carry no type in their name).
Result<std::string> ImageFileNameWithoutType(std::string_view hour, std::string_view id,
                                             std::string_view format);

// True when `data` is a path in the exact form the image store writes: ".../<hour>/<name>"
// with a ten-digit hour folder and a safe file name that holds a '.', at most 4096 bytes, and
// nothing for cleaning to change. Image data in Base64 never has that form (its alphabet has
// no '.').
bool IsStoredPathForm(std::string_view data);

// True when `text`, read as a path in any spelling, names `folder` or a place inside it: taken
// from the working directory when relative, with ".", ".." and repeated separators resolved,
// through symbolic links, in any letter case, also read up to a NUL (where file calls stop) and
// as the path part of an image URL ("http://host:port/<path>"). Longer than 4096 bytes, it is
// no path that a file call takes.
bool NamesPlaceInside(const std::filesystem::path& folder, std::string_view text);

// `path` cleaned the way stored paths are written: "." and ".." resolved, repeated and
// trailing separators dropped ("./data/images//x" -> "data/images/x").
std::string CleanPath(const std::filesystem::path& path);

// True when `path` lies strictly inside `folder` (both taken from the working directory when
// relative, compared after cleaning).
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// IsInside, and also true of the folder that holds `path` once symbolic links are resolved:
// a link inside the image folder that leads out of it does not count as inside. False when
// the folder of `path` does not exist.
bool IsInsideOnDisk(const std::filesystem::path& folder, const std::filesystem::path& path);

// The bytes of the regular file `path`, which must lie inside `folder` (IsInsideOnDisk) and
// must not itself be a symbolic link. Any other path fails without being opened.
Result<std::string> ReadFileInside(const std::filesystem::path& folder,
                                   const std::filesystem::path& path);

// The regular file `path` opened for reading, under the same rules as ReadFileInside; the
// caller owns the descriptor and closes it.
Result<int> OpenFileInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// Refuses an image folder that is "/", the program's own folder, or a folder that contains the
// program's folder or its configuration folder.
Status CheckImageFolder(const std::filesystem::path& folder,
                        const std::filesystem::path& program_dir,
                        const std::filesystem::path& config_dir);

}  // namespace morvane::gat1400
