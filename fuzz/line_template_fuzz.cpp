// The line template expansion against its plain model, with any template,
// name, rank, value and format.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bulletin/line_template.h"
#include "fuzz/fuzz_model.h"

namespace {

std::string expand(const std::string& lineTemplate, int rank, const std::string& name,
                   std::int32_t value, kiv::ValueFormat format) {
  kiv::RankEntry entry;
  kiv::assign(entry.name, name);
  entry.value = value;
  const kiv::LongText t = kiv::makeText<kiv::kLongTextCapacity>(lineTemplate);
  return std::string(kiv::view(kiv::expandLineTemplate(t, rank, entry, format)));
}

}  // namespace

// Bytes 0 to 6 give the rank (1 to 100), the format, the four bytes of the value and the name's
// length (0 to 36). The name follows, and what remains is the template, which may be empty. An
// input too short for its name is passed over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const int rank = 1 + data[0] % 100;
  const int format = data[1] % 3;
  std::int32_t value;
  std::memcpy(&value, data + 2, 4);
  const std::size_t nameLength = data[6] % 37;
  if (size < 7 + nameLength) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 7), nameLength);
  std::string lineTemplate(reinterpret_cast<const char*>(data + 7 + nameLength),
                           size - 7 - nameLength);
  // The model cuts a line only after expanding a '#', so a longer template without one would come
  // back over 255 characters.
  if (lineTemplate.size() > 255) lineTemplate.resize(255);

  // The same number goes to the model, so both sides must number the formats alike.
  const auto vf = static_cast<kiv::ValueFormat>(format);
  const std::string line = expand(lineTemplate, rank, name, value, vf);
  if (line.size() > 255) std::abort();
  if (line != kiv::fuzz::modelLine(lineTemplate, rank, name, value, format)) std::abort();

  // A name's characters are copied, never read as placeholders: swapping the
  // name's '!', '@' and '#' for three bytes found nowhere else, expanding, and
  // swapping back gives the same line.
  const std::string placeholders = "!@#";
  std::string spares;
  for (int b = 1; b < 256 && spares.size() < 3; ++b) {
    const char c = static_cast<char>(b);
    // Characters that a rank or a value can add to the line. Were '7' a spare, swapping back would
    // also change the 7 of a rank.
    const bool shownByExpansion =
        (c >= '0' && c <= '9') || c == ' ' || c == 'k' || c == '*' || c == '-';
    if (!shownByExpansion && placeholders.find(c) == std::string::npos &&
        name.find(c) == std::string::npos && lineTemplate.find(c) == std::string::npos) {
      spares += c;
    }
  }
  // A long template and name can use so many different bytes that fewer than three are left; the
  // swap is then not tried.
  if (spares.size() == 3) {
    std::string disguised = name;
    // One byte replaces one byte, so the name keeps its length and the layout stays the same: with
    // bytes 1, 2 and 3 as spares, the '#' of "a#b" becomes byte 3.
    for (char& n : disguised) {
      const auto p = placeholders.find(n);
      if (p != std::string::npos) n = spares[p];
    }
    std::string back = expand(lineTemplate, rank, disguised, value, vf);
    // The spares occur in neither the template nor the expansion's own characters, so one found
    // here came from the name.
    for (char& b : back) {
      const auto p = spares.find(b);
      if (p != std::string::npos) b = placeholders[p];
    }
    if (back != line) std::abort();
  }
  return 0;
}
