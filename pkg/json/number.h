// Writing JSON numbers.
//
// Floating-point values are written in the shortest form that reads back as the same double:
// plain decimals for magnitudes from 1e-6 up to 1e21, exponent form ("1e+21", "1e-7") outside
// that range. NaN and infinities have no JSON form and are written as null. Pure functions;
// thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::json {

void AppendDouble(std::string& out, double value);
void AppendInt(std::string& out, int64_t value);
void AppendUint(std::string& out, uint64_t value);

}  // namespace morvane::json
