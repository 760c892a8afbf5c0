// The board's own files, which no bulletin may replace or shadow: KIV.CFG,
// KIVEXCL.TXT, KIVHIST.DAT and the templates of the seven programs and those
// that job lines name (stem + 1 to 4 + ".ANS") in the run's directory, and the
// user file (USERS.DAT after the data path) in its directory. A bulletin path names one of them
// when it reaches the same file, or when the path itself or the place its links lead to has the
// same name in the same directory, letters compared regardless of case, whether or not the file
// exists yet. Directories are compared as the system resolves them, so ".", ".." and links to
// directories change nothing.
#pragma once

#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "platform/files.h"
#include "run/job_options.h"

namespace kiv {

// Room for KIV.CFG, KIVEXCL.TXT, KIVHIST.DAT, 7 × 4 templates and those of
// the jobs' own stems, USERS.DAT and the user file, and for names that differ
// only in case. Past it, such a name is still refused by its name, though not
// through another name (a link) that reaches it.
inline constexpr int kBoardFileCount = 192;

// The stems of templates that jobs name (templates=STEM), besides the seven
// programs' own.
inline constexpr int kMaxTemplateStems = 32;
struct TemplateStems {
  ShortText<kTemplateStemCapacity> stems[kMaxTemplateStems];
  int count = 0;
};
// Adds the stem once, letters compared regardless of case.
void addTemplateStem(TemplateStems& stems, std::string_view stem);

struct BoardFiles {
  FileId runDirectory;
  FileId dataDirectory;
  LongText userFileName;                      // the user file's name in its directory
  TemplateStems stems;                        // the jobs' own
  FileId files[kBoardFileCount];              // of those that exist
  std::string_view reasons[kBoardFileCount];  // why a bulletin may not name it
  int count = 0;
};

// Finds the board's files of a run whose data path is `dataPath` and whose
// user file is `userFile` (unknown when it could not be opened), with the
// templates of `stems` too. Once per run.
void findBoardFiles(std::string_view dataPath, const FileId& userFile, const TemplateStems& stems,
                    BoardFiles& board);
// Why a bulletin at `path` is refused, as its diagnostic says it: empty when
// it names no board file.
std::string_view boardFileNamed(const BoardFiles& board, std::string_view path);
// Fails the run when `path` names a board file; returns whether it did. Once
// per bulletin, before it is opened.
bool refuseBoardFile(IoState& io, const BoardFiles& board, std::string_view path);

}  // namespace kiv
