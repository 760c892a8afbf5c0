#include <cstdio>

#include "platform/internal/system_message.h"
#include "platform/windows/system_error.h"

namespace kiv {

Status statusOf(DWORD error) {
  const int native = static_cast<int>(error);
  switch (error) {
    case ERROR_SUCCESS:
      return kSuccess;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {Fault::NotFound, native};
    case ERROR_OPERATION_ABORTED:
      return {Fault::Interrupted, native};
    case ERROR_FILENAME_EXCED_RANGE:
      return {Fault::NameTooLong, native};
    case ERROR_INVALID_HANDLE:
      return {Fault::BadHandle, native};
    default:
      return {Fault::Other, native};
  }
}

// Call it straight after the failed call: another system call in between may replace the thread's
// last error.
Status lastStatus() { return statusOf(GetLastError()); }

// The system's message in the style of the rest of the diagnostic: one line,
// without the closing full stop.
const char* systemMessage(int native) {
  // The text lives in this one buffer, so the next call overwrites what an earlier one returned.
  static char message[512];
  wchar_t wide[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(native), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           wide, 256, nullptr);
  // System messages end in a full stop and a line end: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' ||
                   wide[n - 1] == L'.')) {
    --n;
  }
  // One byte is held back for the terminator. A message that is missing, or too long once in
  // UTF-8, gives 0 and falls back to the bare number.
  const std::size_t length = n > 0 ? narrowText(wide, n, message, sizeof message - 1) : 0;
  if (length == 0) {
    std::snprintf(message, sizeof message, "system error %d", native);
  } else {
    message[length] = '\0';
  }
  return message;
}

// Windows' links keep no owner that a run would compare; this never shows.
const char* foreignLinkMessage(int, int) {
  return "refused: a link of another user's points to a file of someone else's";
}

}  // namespace kiv
