#include "platform/files.h"

namespace kiv {

bool sameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

}  // namespace kiv
