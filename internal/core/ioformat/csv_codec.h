// The device list file: GBK text, comma-separated, a header row of the column texts, then one
// row per device.
//
// Reading finds columns by their header text in any order: a column with another header is
// ignored and a missing column leaves its field empty. An empty number cell reads as 0; a
// number cell holding anything else, or a row with another number of cells than the header,
// makes the whole file unreadable. Marks (TABs) are neither added nor removed here.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/ioformat/ape_csv.h"
#include "pkg/errors/error.h"

namespace morvane::ioformat {

// A file written, and the records that had a character GBK lacks.
struct EncodedCSV {
  std::string bytes;
  std::vector<size_t> lossy;  // indexes of the records with a character written as "?"
};

// The header row and one row per record, encoded in GBK; each character that GBK lacks is
// written as "?", so that every record is in the file. Fails only when the system has no GBK
// conversion.
Result<EncodedCSV> EncodeCSV(const std::vector<APEObject>& records);

// The records of a GBK file. Fails on a file without a header row and on the faults above.
Result<std::vector<APEObject>> DecodeCSV(std::string_view gbk_bytes);

}  // namespace morvane::ioformat
