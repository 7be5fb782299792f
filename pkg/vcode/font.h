// The TrueType font the captcha is drawn with, built into the program from pkg/vcode/font/
// (cmake/embed_files.cmake; the font's licence lies beside it), so that drawing needs no font
// installed on the host.
//
// Thread-safety: every function here may be called from any thread.
#pragma once

#include <span>
#include <string>

#include "pkg/embed/embedded_file.h"
#include "pkg/errors/error.h"

namespace morvane::vcode {

using embed::EmbeddedFile;

// The files of pkg/vcode/font/ ending in ".ttf" (defined in the generated source).
std::span<const EmbeddedFile> EmbeddedFontFiles();

// A path under which the built-in font can be opened for as long as the process runs. The
// drawing library opens fonts by path only: the first call copies the font into an anonymous
// in-memory file and names it by its descriptor below /proc/self/fd; later calls return the
// same path. Fails when that file cannot be made.
Result<std::string> BuiltInFontPath();

}  // namespace morvane::vcode
