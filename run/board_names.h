// The names of the board's own files. In the run's directory: KIV.CFG, the
// configuration; KIVEXCL.TXT, the users never ranked; KIVHIST.DAT, the
// history of the period lists, and KIVHIST.BAK, the night before's; and the
// four templates of each stem, those of the seven programs (the catalogue's)
// and those that job lines name. In the
// data path's directory: the user file, USERS.DAT. Each is a DOS name, found
// whatever its case. The layers below take the names they open from here.
#pragma once

#include <string_view>

#include "bulletin/bulletin.h"
#include "core/diagnostic.h"
#include "core/short_text.h"

namespace kiv {

inline constexpr std::string_view kConfigName = "KIV.CFG";
inline constexpr std::string_view kExclusionName = "KIVEXCL.TXT";
inline constexpr std::string_view kHistoryName = "KIVHIST.DAT";
// The history that KIVHIST.DAT last replaced: the night before's.
inline constexpr std::string_view kHistoryBackupName = "KIVHIST.BAK";
inline constexpr std::string_view kUserFileName = "USERS.DAT";

// The user file: the data path put directly in front of USERS.DAT, as the
// first line of KIV.CFG gives it.
PathText userFilePath(const LongText& dataPath);

// A template's name: the stem, its digit and ".ANS".
inline constexpr char kHeaderDigit = '1';
inline constexpr char kLineDigit = '2';
inline constexpr char kFooterDigit = '3';
inline constexpr char kEmptyRanksDigit = '4';
inline constexpr char kTemplateDigits[] = {kHeaderDigit, kLineDigit, kFooterDigit,
                                           kEmptyRanksDigit};
LongText templateName(std::string_view stem, char digit);
// The four templates of the stem, nothing yet known of them.
BulletinTemplates templatesOf(std::string_view stem);

}  // namespace kiv
