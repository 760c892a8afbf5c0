#include "platform/files.h"

namespace kiv {

bool sameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool sameVersion(const FileVersion& a, const FileVersion& b) {
  return sameFile(a.id, b.id) && a.length == b.length && a.modified == b.modified &&
         a.changed == b.changed;
}

}  // namespace kiv
