// TIFF pictures read from memory with libtiff, for the image route's resizing.
//
// Only the first page of a file is read. The size comes from the page's directory alone, so a
// caller can refuse a picture before any pixel is decoded; decoding goes through libtiff's RGBA
// interface, which covers every photometric and compression that libtiff knows. Errors and
// warnings of libtiff are kept for the result, never printed. Thread-safe: every call works
// on its own handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace morvane::api {

// True when `bytes` begin with a TIFF or BigTIFF signature, in either byte order.
bool LooksLikeTiff(std::string_view bytes);

struct TiffSize {
  int64_t width;
  int64_t height;
};

// The size of the first page; the libtiff error text when the file cannot be read as TIFF.
tl::expected<TiffSize, std::string> ReadTiffSize(std::string_view bytes);

// The first page as 8-bit RGB rows, top row first (alpha dropped), of exactly the size that
// ReadTiffSize gives; the libtiff error text when it cannot be decoded.
tl::expected<std::vector<unsigned char>, std::string> DecodeTiffRgb(std::string_view bytes);

}  // namespace morvane::api
