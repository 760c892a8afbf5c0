// KIV.CFG, the board's configuration, read from the run's directory. Its
// first line is the data path, put directly in front of USERS.DAT and used
// exactly as read (blanks kept, no separator added); the line ends at CR, LF
// or 0x1A. For kiv every later line is a job (run/job_list.h). The paths it
// holds are the board's, DOS paths in code page 437, taken into the system's
// own form of paths: '\\' and '/' both separate, a drive ("C:") that
// --drive maps is its directory, an unmapped one an error where the system
// has none, and where its names do not ignore case a
// component that does not exist as written is the one that matches it
// ignoring case. Two jobs may not write the same bulletin
// (bulletin/bulletin_file.h says when two are the same).
#pragma once

#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "run/board_files.h"
#include "run/board_names.h"
#include "run/command_line.h"
#include "run/job_run.h"

namespace kiv {

// More stems of templates than the board's files can hold.
inline constexpr std::string_view kTooManyStems = "more than 64 stems of templates";

// Reads KIV.CFG: the data path from its first line, then, when `jobs` is
// given, the job lines after it, each checked against those before it. A file
// that cannot be read, and an error of the file (at its line, or of the list
// as a whole), is the run's failure in `io`; no job is then to run. A check
// goes on past each error of a line, with the jobs that read well. Each job
// read is a JobRun of its own, with its bulletin's place. Without
// `jobs`, the job lines give only the stems of the templates they name, into
// `stems` when it is given, and a line that does not read is passed over.
// `scratch` serves for reading the file. Returns whether the data path was
// read.
bool readBoardConfig(IoState& io, TextIn& scratch, LongText& dataPath, JobList* jobs,
                     TemplateStems* stems = nullptr, const DriveMap* drives = nullptr);
// When the user file was not found at the data path: a hint where the data
// path names a directory but lacks its closing separator, the usual slip.
void hintAtDataPath(IoState& io, const LongText& dataPath);

}  // namespace kiv
