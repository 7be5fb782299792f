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

#include "pkg/errors/error.h"

namespace morvane::gat1400 {

// The hour folder of a write at `t`: local time as ten digits, year to hour ("2026121608").
std::string HourFolder(std::chrono::system_clock::time_point t);

// True for a name part made only of letters, digits, '-', '_' and '.', without "..".
bool IsSafeNamePart(std::string_view part);

// "<hour>/<id>_<type>.<format>", or an error naming the part that is not safe.
Result<std::string> ImageFileName(std::string_view hour, std::string_view id, std::string_view type,
                                  std::string_view format);

// "<hour>/<id>.<format>" (images of non-motor vehicles carry no type in their name).
Result<std::string> ImageFileNameWithoutType(std::string_view hour, std::string_view id,
                                             std::string_view format);

// True when `data` has the shape of a path the image store wrote: ".../<hour>/<name>" with a
// ten-digit hour folder and a safe file name that holds a '.', at most 4096 bytes. Image data
// in Base64 never has that shape (its alphabet has no '.'), so logs can tell the two apart.
bool IsStoredImagePath(std::string_view data);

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

// Refuses an image folder that is "/", the program's own folder, or a folder that contains the
// program's folder or its configuration folder.
Status CheckImageFolder(const std::filesystem::path& folder,
                        const std::filesystem::path& program_dir,
                        const std::filesystem::path& config_dir);

}  // namespace morvane::gat1400
