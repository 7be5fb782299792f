// Decodes arbitrary bytes as the upload bodies of the view library, strictly and leniently,
// and writes back what was read: no input may crash the decoder or the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/core/gat1400/records/face.h"
#include "internal/core/gat1400/records/motor_vehicle.h"
#include "internal/core/gat1400/records/person.h"
#include "pkg/json/json.h"

namespace {

template <class T>
void DecodeAndWrite(std::string_view input, bool lenient) {
  T record;
  if (morvane::json::Decode(input, record, {.lenient_scalars = lenient})) {
    (void)morvane::json::Encode(record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  DecodeAndWrite<morvane::gat1400::FaceList>(input, size % 2 == 0);
  DecodeAndWrite<morvane::gat1400::MotorVehiclesListInput>(input, true);
  DecodeAndWrite<morvane::gat1400::PersonListInput>(input, false);
  return 0;
}
