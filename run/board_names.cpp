/*
 * Builds the names of the user file and of a stem's templates as text alone; no file is looked for
 * or opened here.
 */
#include "run/board_names.h"

#include <cstring>

namespace kiv {

PathText userFilePath(const LongText& dataPath) {
  PathText path;
  // No separator is put between the two: "D/" gives "D/USERS.DAT", but "D" gives "DUSERS.DAT", so
  // the data path must bring its own.
  std::memcpy(path.chars, dataPath.chars, dataPath.length);
  std::memcpy(path.chars + dataPath.length, kUserFileName.data(), kUserFileName.size());
  path.length = dataPath.length + kUserFileName.size();
  return path;
}

LongText templateName(std::string_view stem, char digit) {
  LongText name = makeText<kLongTextCapacity>(stem);
  append(name, std::string_view(&digit, 1));
  append(name, ".ANS");
  return name;
}

BulletinTemplates templatesOf(std::string_view stem) {
  BulletinTemplates templates;
  templates.header = templateName(stem, kHeaderDigit);
  templates.line = templateName(stem, kLineDigit);
  templates.footer = templateName(stem, kFooterDigit);
  templates.emptyRanks = templateName(stem, kEmptyRanksDigit);
  return templates;
}

}  // namespace kiv
