/*
 * Copies values out with memcpy, so buffers need no alignment; null reads as zero, and the time
 * part sits 4 bytes in.
 */
#include "export/export_library.h"

#include "foundation/byte_order.h"

#include <cstring>

double ExportNumber(const void* value) {
  double d = 0;
  if (value) std::memcpy(&d, value, sizeof d);
  return d;
}

int32_t ExportDay(const void* value) {
  int32_t d = 0;
  if (value) std::memcpy(&d, value, sizeof d);
  return d;
}

double ExportDateTimeMicros(const void* value) {
  double d = 0;
  if (value) std::memcpy(&d, static_cast<const uint8_t*>(value) + 4, sizeof d);
  return d;
}
