// Where the bulletin goes, and how an earlier bulletin is kept safe. A bulletin
// that is a regular file (or does not exist yet) is written to a temporary file
// beside it, which replaces it only at the end of a run in which nothing
// failed; otherwise the temporary file is removed and the earlier bulletin
// stays as it was. A device or FIFO, or a directory that lets no file be made,
// is written in place; an empty path means standard output.
#pragma once

#include <string_view>

#include "core/io_state.h"
#include "core/text_output.h"
#include "platform/files.h"

namespace kiv {

struct BulletinFile {
  TextOut out;
  bool replacing = false;  // out is a temporary file that becomes `target`
  char target[kPathCapacity] = {};
  char temp[kPathCapacity] = {};
};

// Opens the bulletin named by `path` (standard output when empty). A path that
// names one of the run's input files fails without touching it.
void openBulletin(IoState& io, BulletinFile& bulletin, std::string_view path, bool pathFits,
                  bool standardOutputOpen, const FileId* inputs, int inputCount);
void closeBulletin(IoState& io, BulletinFile& bulletin);
// The run's last word on the bulletin: a temporary file replaces the earlier
// bulletin when nothing failed and no break cut the bulletin short, and is
// removed otherwise.
void commitBulletin(IoState& io, BulletinFile& bulletin);

}  // namespace kiv
