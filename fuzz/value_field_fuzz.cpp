// The value field: its length, its alignment and the number it reads as.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bulletin/value_field.h"
#include "fuzz/fuzz_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::int32_t value;
  // The input has no promised alignment, so the bytes are copied rather than read through a cast
  // pointer.
  std::memcpy(&value, data, 4);
  const int format = data[4] % 3;
  const std::string field(
      kiv::view(formatValueField(value, static_cast<kiv::ValueFormat>(format))));
  if (field != kiv::fuzz::modelField(value, format)) std::abort();

  if (format == 2) {
    if (field.size() != 3) std::abort();
    return 0;
  }
  const std::size_t width = format == 0 ? 3 : 7;
  const std::size_t spaces = format == 0 ? 5 : 9;
  const std::size_t lead = field.find_first_not_of(' ');
  // The text between the spaces includes a minus sign, so digits counts that too.
  const std::size_t end = field.find(' ', lead);
  const std::size_t digits = end - lead;
  // The number of spaces is fixed, so leading ones are taken from the trailing ones. In format 0,
  // 7 has 2 before and 3 after; 1234 has none before and 5 after.
  if (field.size() != digits + spaces) std::abort();
  if (lead != (digits < width ? width - digits : 0)) std::abort();
  std::int32_t back = 0;
  const auto r = std::from_chars(field.data() + lead, field.data() + end, back);
  if (r.ec != std::errc() || r.ptr != field.data() + end || back != value) std::abort();
  return 0;
}
