// Operations on the images of stored objects: stored path to URL and back, and stored path
// back to Base64 content.
//
// `ConcatenateURI` turns a stored path into the URL peers fetch it from, `UnloadImage` takes
// such a URL apart again into the stored path in `Data`, and `UploadImage` replaces that path
// by the file's content for a resend. The list forms apply the single operation to every
// image in order. Functions of the caller's values; thread-compatible.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/gat1400/records/image.h"

namespace morvane::gat1400 {

// When `Data` is not empty, replaces it by the standard Base64 of the file it names. Only a
// regular file inside `prefix_dir` is read; any other path, or a failed read, is logged
// ("upload image failed" with "id" and "err") and leaves `Data` empty.
void UploadImage(SubImageInfo& image, const std::string& prefix_dir);
void UploadImageList(SubImageInfoList& list, const std::string& prefix_dir);

// Takes the stored path back out of a URL in `StoragePath` into `Data`: everything after the
// first "/" that follows the last ":". A `StoragePath` without ":" (or starting with it) is
// copied unchanged; one whose last ":" is followed by no "/", or directly by "/" (a URL
// without port), changes nothing. An empty `StoragePath` changes nothing.
void UnloadImage(SubImageInfo& image);
void UnloadImageList(SubImageInfoList& list);

// "http://<host>:<port>/<StoragePath>" when `StoragePath` is not empty; applying it twice
// prefixes twice.
void ConcatenateURI(SubImageInfo& image, std::string_view host, std::string_view port);
void ConcatenateURIList(SubImageInfoList& list, std::string_view host, std::string_view port);

}  // namespace morvane::gat1400
