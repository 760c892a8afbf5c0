// The two inputs that come from the host: KIV.CFG and the user file.
#pragma once

#include "core/run_state.h"

namespace kiv {

inline constexpr std::string_view kConfigName = "KIV.CFG";
inline constexpr std::string_view kUserFileName = "USERS.DAT";

// dataPath := the first line of KIV.CFG, used exactly as read (blanks kept, no
// separator added); the line ends at CR, LF or 0x1A. Then the users that
// KIVEXCL.TXT names, when it exists.
void loadConfig(Run& run);
// Writes "CALCULATING", reads the user file dataPath + "USERS.DAT" front to
// back, offers every user whose value is above 0 and who is not excluded to
// the table, and writes one dot per user examined.
void scanUsers(Run& run);

}  // namespace kiv
