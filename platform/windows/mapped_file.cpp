// Windows refuses to shorten a file while any view of it is mapped, so a
// mapping would make the board's own truncation of its user file fail during a
// scan. The user file is read in blocks instead: no window is ever mapped.
#include "platform/mapped_file.h"

#include "platform/windows/system_error.h"

namespace kiv {

Status mapWindow(FileHandle file, std::uint64_t, std::size_t, MappedWindow& window) {
  window = MappedWindow{};
  if (!isOpen(file)) return notOpen();
  return statusOf(ERROR_NOT_SUPPORTED);
}

void releaseWindowPart(const MappedWindow&, std::size_t, std::size_t) {}

void unmapWindow(MappedWindow& window) { window = MappedWindow{}; }

void leaveWindow(MappedWindow& window) { window = MappedWindow{}; }

Status seekFile(FileHandle file, std::uint64_t offset) {
  if (!isOpen(file)) return notOpen();
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handleOf(file), to, nullptr, FILE_BEGIN) ? kSuccess : lastStatus();
}

// With nothing mapped, nothing can vanish under a visit.
bool visitMapped(void (*visit)(void* context), void* context) {
  visit(context);
  return true;
}

}  // namespace kiv
