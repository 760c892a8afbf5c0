// The text line reader against a plain model: CR, CR LF, LF (where it ends
// lines), 0x1A and the capacity, across buffer boundaries.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text_input.h"

namespace {

// Holds the input as one string, so it has no buffer boundary to get wrong. pos is the next unread
// byte; once ended is set, further calls return an empty line.
struct ModelReader {
  std::string bytes;
  std::size_t pos = 0;
  bool ended = false;

  std::string readLine(bool lineFeedEnds, std::size_t capacity) {
    std::string line;
    if (ended) return line;
    while (pos < bytes.size()) {
      const char c = bytes[pos];
      // The 0x1A itself is not consumed; ended makes it final. Text gathered before it still comes
      // back as a line.
      if (c == 0x1A) {
        ended = true;
        return line;
      }
      ++pos;
      if (c == '\r') {
        // The LF of a CR LF pair is consumed in both modes, so "a\r\nb" gives "a" and "b" with no
        // empty line between them.
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
        return line;
      }
      if (c == '\n' && lineFeedEnds) return line;
      // Bytes past the capacity are read but dropped: with capacity 1, "abc\rd" gives "a", then
      // "d".
      if (line.size() < capacity) line += c;
    }
    ended = true;
    return line;
  }
};

template <int C>
bool sameLines(const std::string& bytes, kiv::LineEnds ends, const char* path) {
  static kiv::IoState io;
  static kiv::TextIn in;
  // The reader's state outlives the call, so a failure left by an earlier input must be cleared
  // first.
  kiv::clearFailure(io);
  ModelReader model{bytes};
  kiv::openText(io, in, path);
  bool same = true;
  for (int i = 0; i < 4 && same; ++i) {
    kiv::ShortText<C> line;
    kiv::readLine(io, in, line, ends);
    const std::string expected = model.readLine(ends == kiv::LineEnds::CarriageReturnOrLineFeed,
                                                static_cast<std::size_t>(C));
    same = std::string(kiv::view(line)) == expected;
  }
  kiv::closeText(io, in);
  return same && !kiv::failed(io);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // One memory file serves the whole process; the path lets the reader open it by name.
  static const int fd = memfd_create("text", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // A short input is repeated so that lines also cross the reader's buffer.
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Doubling takes 5 bytes to 10240. An empty string would never grow, hence the test for it.
  if (data[0] & 0x80) {
    while (!bytes.empty() && bytes.size() < 9000) bytes += bytes;
  }
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  const auto ends =
      (data[0] & 1) ? kiv::LineEnds::CarriageReturnOrLineFeed : kiv::LineEnds::CarriageReturn;
  bool same = false;
  switch (data[0] >> 1 & 3) {
    case 0:
      same = sameLines<1>(bytes, ends, path.c_str());
      break;
    case 1:
      same = sameLines<36>(bytes, ends, path.c_str());
      break;
    default:
      same = sameLines<255>(bytes, ends, path.c_str());
      break;
  }
  if (!same) std::abort();
  return 0;
}
