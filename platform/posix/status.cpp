/*
 * Maps errno values to Status and words the messages built from them. The native number stays
 * beside the fault, so systemMessage can still describe an error that statusOf files under Other.
 * foreignLinkMessage has userName look up both owners and joins the results.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal/system_message.h"
#include "platform/posix/system_error.h"

namespace kiv {

Status statusOf(int error) {
  switch (error) {
    case 0:
      return kSuccess;
    case ENOENT:
      return {Fault::NotFound, error};
    case EINTR:
      return {Fault::Interrupted, error};
    case ENAMETOOLONG:
      return {Fault::NameTooLong, error};
    case EBADF:
      return {Fault::BadHandle, error};
    default:
      return {Fault::Other, error};
  }
}

// Must come before any other call that may set errno.
Status lastStatus() { return statusOf(errno); }

const char* systemMessage(int native) { return std::strerror(native); }

// A user's name as /etc/passwd gives it, else the number: read directly,
// so that a static program needs no library of the system's to name one.
void userName(int user, char* out, std::size_t capacity) {
  // The number goes in first, so a file that won't open or a user not listed still leaves a usable
  // result.
  std::snprintf(out, capacity, "%d", user);
  std::FILE* passwd = std::fopen("/etc/passwd", "re");
  if (passwd == nullptr) return;
  char line[1024];
  while (std::fgets(line, sizeof line, passwd) != nullptr) {
    char* name_end = std::strchr(line, ':');
    if (name_end == nullptr) continue;
    char* uid = std::strchr(name_end + 1, ':');
    if (uid == nullptr) continue;
    char* uid_end = nullptr;
    const long value = std::strtol(uid + 1, &uid_end, 10);
    // For user 1000, "ann:x:1000:1000:" matches: the digits run right up to a colon, and n is then
    // 3.
    if (uid_end == uid + 1 || *uid_end != ':' || value != user) continue;
    const std::size_t n = static_cast<std::size_t>(name_end - line);
    // A name that leaves no room for its terminator is passed over for the number, not cut short.
    if (n > 0 && n < capacity) {
      std::memcpy(out, line, n);
      out[n] = '\0';
    }
    break;
  }
  std::fclose(passwd);
}

const char* foreignLinkMessage(int linkOwner, int fileOwner) {
  // One diagnostic at a time is made.
  static char message[192];
  char link[64];
  char file[64];
  userName(linkOwner, link, sizeof link);
  userName(fileOwner, file, sizeof file);
  // At most 63 + 63 characters of names and 44 of text, so 192 holds them.
  std::snprintf(message, sizeof message, "refused: a link of %s's points to a file of %s's", link,
                file);
  return message;
}

}  // namespace kiv
