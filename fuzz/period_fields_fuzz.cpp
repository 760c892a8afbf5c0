// A header's bytes with the period's fields, cut into pieces of any sizes:
// the text is the one the whole template gives at once, and the one a plain
// model of the fields gives.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bulletin/period_fields.h"
#include "fuzz/fuzz_model.h"

namespace {

void appendTo(void* text, std::string_view bytes) {
  static_cast<std::string*>(text)->append(bytes);
}

std::string copied(const kiv::PeriodFields& fields, std::string_view bytes, unsigned seed,
                   bool whole) {
  std::string text;
  static auto io = std::make_unique<kiv::IoState>();
  static auto out = std::make_unique<kiv::TextOut>();
  kiv::openTextSink(*out, "header", appendTo, &text);
  kiv::FieldCopy copy;
  copy.fields = &fields;
  for (std::size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = whole ? bytes.size() : 1 + (seed >> 16) % 13;
    kiv::copyWithFields(*io, copy, bytes.substr(at, n), *out);
    at += n;
  }
  kiv::endFieldCopy(*io, copy, *out);
  kiv::closeTextOut(*io, *out);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte seeds the sizes of the pieces and picks the period.
  const unsigned seed = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const kiv::PeriodChoice choice{kiv::kindAt(seed % 4), (seed & 4) != 0};
  const kiv::PeriodFields fields = kiv::periodFieldsOf(choice, kiv::CalendarDate{2027, 1, 3});
  const std::string values[3] = {std::string(kiv::view(fields.period)),
                                 std::string(fields.from, sizeof fields.from),
                                 std::string(fields.to, sizeof fields.to)};
  const std::string whole = copied(fields, bytes, seed, true);
  if (copied(fields, bytes, seed, false) != whole) std::abort();
  if (whole != kiv::fuzz::modelFields(std::string(bytes), values)) std::abort();
  return 0;
}
