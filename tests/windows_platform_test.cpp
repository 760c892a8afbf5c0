// What the platform does on Windows alone: the console's UTF-16 text, the
// replacement that the board holds up, names beyond the old length limit, and
// names as Windows resolves them, which no bulletin may use to reach a board's
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bulletin/bulletin_file.h"
#include "core/diagnostic.h"
#include "core/io_state.h"
#include "core/text_output.h"
#include "core/user_scan.h"
#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/internal/journal.h"
#include "platform/replacement.h"
#include "run/board_config.h"
#include "run/run_driver.h"
#include "tools/user_file_builder.h"

// windows.h makes TextOut, a type of the run, a macro: the tests name it as
// BulletinText, and include windows.h after the run's headers.
namespace kiv {
using BulletinText = TextOut;
}
#include "platform/windows/system_error.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Each test in a fresh directory of its own, which is its current directory.
class WindowsPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Wine reuses process ids; the tick count tells runs apart.
    dir_ = fs::temp_directory_path() / ("kivwin-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        std::to_string(GetTickCount64()) + "-" + info->name());
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_, previous_;
};

std::string readAll(std::string_view path) {
  FileHandle f;
  if (!ok(openFixedFile(path, f))) return "<missing>";
  std::string bytes(1 << 16, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(ok(readSome(f, bytes.data(), bytes.size(), got)));
  (void)closeFile(f);
  bytes.resize(got);
  return bytes;
}

void writeWhole(std::string_view path, std::string_view bytes) {
  FileHandle f;
  ASSERT_TRUE(ok(createOrTruncate(path, f)));
  ASSERT_TRUE(ok(writeAll(f, bytes.data(), bytes.size())));
  ASSERT_TRUE(ok(closeFile(f)));
}

// Holds a file open the way a board that shows a bulletin may: with no
// sharing, so that neither writing nor replacing it is allowed.
HANDLE holdOpen(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(ConsoleText, EveryByteBecomesItsGlyphAndTheFourControlsStay) {
  unsigned char bytes[256];
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<unsigned char>(b);
  wchar_t wide[256];
  consoleGlyphs(bytes, 256, wide);
  for (int b = 0; b < 256; ++b) {
    const bool control = b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D;
    const wchar_t expected = control
                                 ? static_cast<wchar_t>(b)
                                 : static_cast<wchar_t>(kCodePage437[static_cast<std::size_t>(b)]);
    EXPECT_EQ(wide[b], expected) << b;
  }
  const unsigned char frame[] = {0xC9, 0xCD, 0xBB, 0x1B, 0x0D, 0x0A, 0x01, 0x7F, 0xE1};
  wchar_t shown[sizeof frame];
  consoleGlyphs(frame, sizeof frame, shown);
  EXPECT_EQ(std::wstring(shown, sizeof frame), L"\x2554\x2550\x2557\x2190\r\n\x263A\x2302\x00DF");
}

TEST_F(WindowsPlatform, WithoutAConsoleTheTextIsUtf8) {
  FileHandle file;
  ASSERT_TRUE(ok(createOrTruncate("console.txt", file)));
  static Console console;
  openConsoleOn(console, file, true);
  EXPECT_FALSE(console.terminal);
  const char text[] = "\xC9\xCD\xBB \x1B[2J\r\n";
  ASSERT_TRUE(ok(consoleWrite(console, text, sizeof text - 1)));
  ASSERT_TRUE(ok(closeConsole(console)));
  ASSERT_TRUE(ok(closeFile(file)));
  EXPECT_EQ(readAll("console.txt"), "\u2554\u2550\u2557 \u2190[2J\r\n");
}

TEST_F(WindowsPlatform, AReplacementRefusedForAMomentIsTriedAgain) {
  writeWhole("BULLETIN.ANS", "old");
  static Replacement replacement;
  ASSERT_TRUE(ok(beginReplacement("BULLETIN.ANS", replacement)));
  ASSERT_EQ(replacement.way, ReplacementWay::Rename);
  ASSERT_TRUE(ok(writeAll(replacement.output, "new", 3)));
  const HANDLE held = holdOpen(L"BULLETIN.ANS");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread board([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    CloseHandle(held);
  });
  const auto start = std::chrono::steady_clock::now();
  const Status status = commitReplacement(replacement);
  const auto waited = std::chrono::steady_clock::now() - start;
  board.join();
  EXPECT_TRUE(ok(status)) << describeStatus(status);
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_EQ(readAll("BULLETIN.ANS"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1)
      << "the temporary file is left";
}

// The new content waits beside the bulletin as ".kiv" and six letters or
// digits, also when the bulletin's name has no directory or only a drive.
TEST_F(WindowsPlatform, TheTemporaryFileStandsBesideTheBulletin) {
  const std::string drive = fs::current_path().root_name().string();
  for (const std::string& path : {std::string("BULLETIN.ANS"), drive + "BULLETIN.ANS"}) {
    writeWhole("BULLETIN.ANS", "old");
    static Replacement replacement;
    ASSERT_TRUE(ok(beginReplacement(path, replacement))) << path;
    ASSERT_EQ(replacement.way, ReplacementWay::Rename) << path;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << path;
    EXPECT_EQ(names[0].size(), 10u) << path << ": " << names[0];
    EXPECT_EQ(names[0].substr(0, 4), ".kiv") << path << ": " << names[0];
    EXPECT_EQ(names[1], "BULLETIN.ANS") << path;
    ASSERT_TRUE(ok(writeAll(replacement.output, "new", 3)));
    ASSERT_TRUE(ok(commitReplacement(replacement))) << path;
    EXPECT_EQ(readAll("BULLETIN.ANS"), "new") << path;
  }
}

// Each replacement keeps its names itself: more are in hand at once than a
// run has jobs, and each takes its own file's place.
TEST_F(WindowsPlatform, ManyReplacementsAreInHandAtOnce) {
  constexpr int kMany = 40;
  static Replacement replacements[kMany];
  for (int i = 0; i < kMany; ++i) {
    const std::string name = "B" + std::to_string(i) + ".ANS";
    writeWhole(name, "old");
    ASSERT_TRUE(ok(beginReplacement(name, replacements[i]))) << name;
    ASSERT_EQ(replacements[i].way, ReplacementWay::Rename) << name;
    ASSERT_TRUE(ok(writeAll(replacements[i].output, name.data(), name.size())));
  }
  for (Replacement& r : replacements) ASSERT_TRUE(ok(commitReplacement(r, DirectorySync::Later)));
  for (Replacement& r : replacements) EXPECT_TRUE(ok(syncDirectory(r)));
  for (int i = 0; i < kMany; ++i) {
    const std::string name = "B" + std::to_string(i) + ".ANS";
    EXPECT_EQ(readAll(name), name);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), kMany)
      << "a temporary file is left";
}

// The file's identity and the time its content last changed.
struct Written {
  FileId id;
  FILETIME lastWrite{};
};

Written writtenOf(const wchar_t* name) {
  Written w;
  const HANDLE h = CreateFileW(name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info;
  EXPECT_TRUE(GetFileInformationByHandle(h, &info));
  w.id = {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
  w.lastWrite = info.ftLastWriteTime;
  CloseHandle(h);
  return w;
}

// Committed together, a bulletin whose new content is the one it holds is
// left as it stands, the same file with the same time; the other takes the
// new content; no temporary file is left.
TEST_F(WindowsPlatform, AnUnchangedBulletinIsLeftAlone) {
  writeWhole("SAME.ANS", "same");
  writeWhole("OTHER.ANS", "old");
  // A time long past, so that any write would show.
  const HANDLE h = CreateFileW(L"SAME.ANS", FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const FILETIME past = {0x256D4000u, 0x01BF53EBu};  // 1 January 2000
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &past));
  CloseHandle(h);
  const Written before = writtenOf(L"SAME.ANS");
  static Replacement replacements[2];
  Replacement* list[] = {&replacements[0], &replacements[1]};
  ASSERT_TRUE(ok(beginReplacement("SAME.ANS", replacements[0])));
  ASSERT_TRUE(ok(beginReplacement("OTHER.ANS", replacements[1])));
  ASSERT_TRUE(ok(writeAll(replacements[0].output, "same", 4)));
  ASSERT_TRUE(ok(writeAll(replacements[1].output, "new", 3)));
  Status committed[2];
  Status synced[2];
  commitReplacements(list, 2, committed);
  syncDirectories(list, 2, synced);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(ok(committed[i])) << i << describeStatus(committed[i]);
    EXPECT_TRUE(ok(synced[i])) << i << describeStatus(synced[i]);
  }
  const Written after = writtenOf(L"SAME.ANS");
  EXPECT_EQ(readAll("SAME.ANS"), "same");
  EXPECT_TRUE(sameFile(after.id, before.id));
  EXPECT_EQ(CompareFileTime(&after.lastWrite, &before.lastWrite), 0);
  EXPECT_EQ(readAll("OTHER.ANS"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2)
      << "a temporary file is left";
}

// What tells the scan that the user file changed under it: a write of the
// same length changes the version, and so does another file by the name.
TEST_F(WindowsPlatform, AFileVersionChangesWithTheFile) {
  writeWhole("USERS.DAT", "records");
  FileHandle file;
  ASSERT_TRUE(ok(openFixedRegularFile("USERS.DAT", file)));
  FileVersion before, again;
  ASSERT_TRUE(ok(versionOf(file, before)));
  ASSERT_TRUE(ok(versionOf(file, again)));
  EXPECT_TRUE(sameVersion(before, again));
  EXPECT_EQ(before.length, 7u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const HANDLE w = CreateFileW(L"USERS.DAT", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(w, "RECORDS", 7, &written, nullptr));
  CloseHandle(w);
  ASSERT_TRUE(ok(versionOf(file, again)));
  EXPECT_FALSE(sameVersion(before, again));
  EXPECT_EQ(again.length, 7u);
  (void)closeFile(file);
  // Another file by the name.
  ASSERT_TRUE(ok(openFixedRegularFile("USERS.DAT", file)));
  ASSERT_TRUE(ok(versionOf(file, before)));
  (void)closeFile(file);
  writeWhole("NEW.DAT", "records");
  ASSERT_TRUE(MoveFileExW(L"NEW.DAT", L"USERS.DAT", MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(ok(openFixedRegularFile("USERS.DAT", file)));
  ASSERT_TRUE(ok(versionOf(file, again)));
  (void)closeFile(file);
  EXPECT_FALSE(sameVersion(before, again));
}

// Commits one bulletin as a run commits its bulletins.
void commitOne(IoState& io, BulletinFile& bulletin) {
  BulletinFile* const list[] = {&bulletin};
  Status committed[1];
  Status synced[1];
  commitBulletins(list, 1, committed);
  finishBulletins(list, 1, synced);
  const Status outcome = ok(committed[0]) ? synced[0] : committed[0];
  if (!ok(outcome)) noteBulletinFailure(io, bulletin, outcome);
}

TEST_F(WindowsPlatform, AReplacementRefusedThroughoutFailsKeepingTheOldBulletin) {
  writeWhole("BULLETIN.ANS", "old");
  static IoState io;
  static BulletinFile bulletin;
  static BulletinText out;
  openBulletin(io, bulletin, out, "BULLETIN.ANS", true, true);
  ASSERT_FALSE(failed(io));
  writeText(io, out, "new");
  closeBulletin(io, bulletin, out);
  // Begun once composed, as its content differs from the file's.
  ASSERT_EQ(bulletin.replacement.way, ReplacementWay::Rename);
  const HANDLE held = holdOpen(L"BULLETIN.ANS");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  commitOne(io, bulletin);
  const auto waited = std::chrono::steady_clock::now() - start;
  CloseHandle(held);
  EXPECT_TRUE(failed(io));
  EXPECT_EQ(view(io.first.file), "BULLETIN.ANS");
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  EXPECT_EQ(readAll("BULLETIN.ANS"), "old");
  int left = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    (void)entry;
    ++left;
  }
  EXPECT_EQ(left, 1) << "the temporary file is left";
}

TEST_F(WindowsPlatform, ABulletinKeepsTheAttributesOfTheOneItReplaces) {
  writeWhole("BULLETIN.ANS", "old");
  ASSERT_TRUE(SetFileAttributesW(L"BULLETIN.ANS", FILE_ATTRIBUTE_HIDDEN));
  static IoState io;
  static BulletinFile bulletin;
  static BulletinText out;
  openBulletin(io, bulletin, out, "bulletin.ans", true, true);
  writeText(io, out, "new");
  closeBulletin(io, bulletin, out);
  commitOne(io, bulletin);
  EXPECT_FALSE(failed(io));
  EXPECT_EQ(readAll("BULLETIN.ANS"), "new");
  EXPECT_NE(GetFileAttributesW(L"BULLETIN.ANS") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// What a killed run left beside a bulletin written in place: its journal
// puts the bulletin back, and then goes; a temporary file that no run holds
// goes; one that a live run holds stays.
TEST_F(WindowsPlatform, WhatAKilledRunLeftIsPutBackAndRemoved) {
  writeWhole("BULLETIN.ANS", "the old bulletin\r\n");
  ASSERT_TRUE(CreateHardLinkW(L"LINK.ANS", L"BULLETIN.ANS", nullptr));
  {
    FileHandle original;
    ASSERT_TRUE(ok(openFixedFile("BULLETIN.ANS", original)));
    FileHandle journal;
    ASSERT_TRUE(ok(createOrTruncate(".kivjrnl01", journal)));
    ASSERT_TRUE(ok(writeJournal(journal, original, "BULLETIN.ANS")));
    (void)closeFile(journal);
    (void)closeFile(original);
  }
  // Torn: the new bulletin's first bytes over the old one.
  const HANDLE write = CreateFileW(L"BULLETIN.ANS", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(write, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(write, "NEW", 3, &n, nullptr));
  CloseHandle(write);
  writeWhole(".kivleft00", "left by a killed run");
  writeWhole(".kivheld00", "a live run's");
  const HANDLE held = CreateFileW(L".kivheld00", GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  static HeldPlace place;
  holdPlace("BULLETIN.ANS", place);
  restoreLeftWrites(place);
  releasePlace(place);
  CloseHandle(held);
  EXPECT_EQ(readAll("BULLETIN.ANS"), "the old bulletin\r\n");
  EXPECT_EQ(readAll("LINK.ANS"), "the old bulletin\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".kivheld00", "BULLETIN.ANS", "LINK.ANS"}));
}

TEST_F(WindowsPlatform, NamesIgnoreCaseAndTheSameFileIsKnownByAnyOfThem) {
  writeWhole("KIV.CFG", "\r\n");
  FileId upper, lower, opened;
  ASSERT_TRUE(ok(identityOfFixedFile("KIV.CFG", upper)));
  ASSERT_TRUE(ok(identityOfPath("./kiv.cfg", lower)));
  FileHandle f;
  ASSERT_TRUE(ok(openFixedFile("Kiv.Cfg", f)));
  ASSERT_TRUE(ok(identityOf(f, opened)));
  (void)closeFile(f);
  EXPECT_TRUE(sameFile(upper, lower));
  EXPECT_TRUE(sameFile(upper, opened));
  writeWhole("OTHER.CFG", "\r\n");
  FileId other;
  ASSERT_TRUE(ok(identityOfPath("OTHER.CFG", other)));
  EXPECT_FALSE(sameFile(upper, other));
}

TEST_F(WindowsPlatform, DevicesAreWrittenInPlace) {
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
  ASSERT_TRUE(ok(resolveTarget("NUL", target, sizeof target, kind)));
  EXPECT_EQ(kind, PathKind::Other);
  ASSERT_TRUE(ok(resolveTarget("MISSING.ANS", target, sizeof target, kind)));
  EXPECT_EQ(kind, PathKind::Missing);
  writeWhole("THERE.ANS", "x");
  ASSERT_TRUE(ok(resolveTarget("THERE.ANS", target, sizeof target, kind)));
  EXPECT_EQ(kind, PathKind::Regular);
}

// A directory chain whose full name is far beyond the old limit of 260. Its
// names are long: Wine's ReplaceFileW moves the old file aside into the
// directory that the name's first 260 characters name, and a cut that leaves
// a directory near that length overflows its buffer for the file's name.
constexpr int kLongLevels = 3;
constexpr std::size_t kLongName = 200;

std::string longDirectory(int levels) {
  std::string path = ".";
  for (int level = 0; level < levels; ++level) {
    path += "\\" + std::string(kLongName, static_cast<char>('a' + level));
  }
  return path;
}

// Removed by the long names, which the test's own clean-up cannot take.
void removeLongDirectory(const std::string& file) {
  static WideName name;
  if (ok(wideName(file, name))) DeleteFileW(name.chars);
  for (int levels = kLongLevels; levels > 0; --levels) {
    if (ok(wideName(longDirectory(levels), name))) RemoveDirectoryW(name.chars);
  }
}

std::string makeLongDirectory() {
  std::string path = ".";
  for (int level = 0; level < kLongLevels; ++level) {
    path += "\\" + std::string(kLongName, static_cast<char>('a' + level));
    static WideName name;
    EXPECT_TRUE(ok(wideName(path, name)));
    EXPECT_TRUE(CreateDirectoryW(name.chars, nullptr)) << path;
  }
  return path;
}

TEST_F(WindowsPlatform, NamesBeyondTheOldLimitWork) {
  const std::string dir = makeLongDirectory();
  static WideName name;
  ASSERT_TRUE(ok(wideName(dir, name)));
  ASSERT_EQ(std::wstring(name.chars, 4), L"\\\\?\\");
  const std::string bulletin = dir + "\\BULLETIN.ANS";
  writeWhole(bulletin, "old");
  EXPECT_EQ(readAll(bulletin), "old");

  static IoState io;
  static BulletinFile file;
  static BulletinText out;
  openBulletin(io, file, out, bulletin, true, true);
  writeText(io, out, "new");
  closeBulletin(io, file, out);
  EXPECT_EQ(file.replacement.way, ReplacementWay::Rename);
  commitOne(io, file);
  EXPECT_FALSE(failed(io)) << view(io.first.reason);
  EXPECT_EQ(readAll(bulletin), "new");
  removeLongDirectory(bulletin);
}

TEST_F(WindowsPlatform, ShortNamesAreGivenAsWrittenSoDevicesKeepTheirMeaning) {
  static WideName name;
  ASSERT_TRUE(ok(wideName("NUL", name)));
  EXPECT_EQ(std::wstring(name.chars, name.length), L"NUL");
  ASSERT_TRUE(ok(wideName("C:/BBS/DATA/", name)));
  EXPECT_EQ(std::wstring(name.chars, name.length), L"C:/BBS/DATA/");
  ASSERT_TRUE(
      ok(wideName("\xC3\x87"
                  "A.ANS",
                  name)));  // UTF-8 of a C with cedilla
  EXPECT_EQ(std::wstring(name.chars, name.length),
            L"\x00C7"
            L"A.ANS");
}

TEST_F(WindowsPlatform, ANameBeyondWhatTheSystemTakesIsTooLong) {
  const std::string huge(kPathCapacity + 10, 'x');
  FileHandle f;
  EXPECT_EQ(createOrTruncate(huge, f).fault, Fault::NameTooLong);
  FileId id;
  EXPECT_EQ(identityOfPath(huge, id).fault, Fault::NameTooLong);
  char target[kPathCapacity];
  PathKind kind;
  EXPECT_EQ(resolveTarget(huge, target, sizeof target, kind).fault, Fault::NameTooLong);
}

// The system's own answer: whether `spelling` opens the file `name` names.
bool systemTakesAsOne(const std::string& name, const std::string& spelling) {
  FileId a, b;
  return ok(identityOfPath(name, a)) && ok(identityOfPath(spelling, b)) && sameFile(a, b);
}

TEST_F(WindowsPlatform, EntryNamesCompareAsTheSystemComparesThem) {
  struct Case {
    const char* name;  // of a file that exists
    const char* spelling;
    bool same;
  } cases[] = {
      {"KIVDLK4.ANS", "kivdlk4.ans", true},
      {"KIVDLK4.ANS", "KIVDLK4.ANS.", true},
      {"KIVDLK4.ANS", "Kivdlk4.Ans . .", true},
      {"KIVDLK4.ANS", "KIVDLK4.ANSX", false},
      {"KIVDLK4.ANS", "KIVDLK4.AN", false},
      {"\xC3\xA9t\xC3\xA9.ans", "\xC3\x89T\xC3\x89.ANS", true},  // été, ÉTÉ
      {"\xD1\x91.ans", "\xD0\x81.ANS", true},                    // ё, Ё
      // Letters that are one of A to Z only by other rules than the system's.
      {"KIVDLK4.ANS", "K\xC4\xB1VDLK4.ANS", false},      // dotless i
      {"KIVDLK4.ANS", "\xE2\x84\xAAIVDLK4.ANS", false},  // Kelvin sign
  };
  for (const Case& k : cases) {
    writeWhole(k.name, "x");
    EXPECT_EQ(sameEntryName(k.name, k.spelling), k.same) << k.spelling;
    EXPECT_EQ(sameEntryName(k.spelling, k.name), k.same) << k.spelling;
    EXPECT_EQ(systemTakesAsOne(k.name, k.spelling), k.same)
        << k.spelling << ": the system takes names otherwise";
  }
}

TEST_F(WindowsPlatform, APathIsNamedAsTheSystemWillResolveIt) {
  char out[kPathCapacity];
  std::size_t n = 0;
  const std::string here = fs::current_path().string();
  struct Case {
    std::string path, resolved;
  } cases[] = {
      {"KIVEXCL.TXT.", here + "\\KIVEXCL.TXT"},
      {"kivexcl.txt  . ", here + "\\kivexcl.txt"},
      {"nodir/../KIVDLK4.ANS . .", here + "\\KIVDLK4.ANS"},
      {"KIVEXCL.TXT\\.", here + "\\KIVEXCL.TXT"},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(systemPathName(k.path, out, sizeof out, n)) << k.path;
    EXPECT_EQ(std::string(out, n), k.resolved) << k.path;
  }
  // An existing file named by its short name has its own name back.
  writeWhole("DATAUSERS.DAT", "x");
  wchar_t shortName[MAX_PATH];
  const DWORD length = GetShortPathNameW(L"DATAUSERS.DAT", shortName, MAX_PATH);
  ASSERT_GT(length, 0u);
  char narrow[MAX_PATH * 3];
  const std::string spelled(narrow, narrowText(shortName, length, narrow, sizeof narrow));
  if (spelled == "DATAUSERS.DAT") GTEST_SKIP() << "this volume gives files no short names";
  ASSERT_TRUE(systemPathName(spelled, out, sizeof out, n)) << spelled;
  EXPECT_EQ(std::string(out, n), here + "\\DATAUSERS.DAT") << spelled;
}

TEST(WindowsNames, AColonOtherThanADrivesNamesAStream) {
  struct Case {
    const char* path;
    bool stream;
  } cases[] = {
      {"TOP.ANS", false},
      {"C:TOP.ANS", false},
      {"C:\\BBS\\TOP.ANS", false},
      {"\\\\?\\C:\\BBS\\TOP.ANS", false},
      {"//?/c:/BBS/TOP.ANS", false},
      {"\\\\server\\share\\TOP.ANS", false},
      {"TOP.ANS:x", true},
      {"KIVEXCL.TXT::$DATA", true},
      {"C:\\BBS\\KIVDLK2.ANS:x", true},
      {"\\\\?\\C:\\BBS\\TOP.ANS:x", true},
      {"BULL:\\TOP.ANS", true},
      {"C:D:TOP.ANS", true},
  };
  for (const Case& k : cases) EXPECT_EQ(namesFilePart(k.path), k.stream) << k.path;
}

// The programs, built beside the folder of the tests.
std::wstring programPath(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (fs::path(std::wstring(self, n)).parent_path().parent_path() / name).wstring();
}

// One argument as a program's command line must hold it to read it back.
std::wstring quoted(const std::wstring& argument) {
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, L'\\');
  return q + L"\"";
}

struct Ran {
  DWORD status = 0;
  std::string err;
};

// Runs the program in the current directory, standard error on a pipe.
Ran runProgram(const wchar_t* program, const std::vector<std::wstring>& arguments) {
  Ran ran;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherited, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, &inherited,
                                 OPEN_EXISTING, 0, nullptr);
  const std::wstring exe = programPath(program);
  std::wstring line = quoted(exe);
  for (const std::wstring& a : arguments) line += L" " + quoted(a);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  EXPECT_TRUE(started) << "error " << GetLastError();
  CloseHandle(writeEnd);
  CloseHandle(nul);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
    ran.err.append(buffer, got);
  CloseHandle(readEnd);
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &ran.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  return ran;
}

std::vector<std::wstring> namesHere() {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    names.push_back(entry.path().generic_wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring wide(const std::string& utf8) {
  std::wstring w(utf8.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    w.data(), static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return w;
}

// A board without KIVEXCL.TXT and KIVDLK4.ANS, whose user file has a name of
// more than the DOS names' letters: every spelling that Windows resolves to
// one of its files is refused, and nothing is created.
TEST_F(WindowsPlatform, EverySpellingOfABoardFileIsRefused) {
  writeWhole("KIV.CFG", "\x90t\x82\r\n");  // "Été" in code page 437
  writeWhole("\xC3\x89t\xC3\xA9USERS.DAT", test::userFile({{"ANN", 0, 10}}));
  writeWhole("KIVDLK1.ANS", "head\r\n");
  writeWhole("KIVDLK2.ANS", "! @ #\r\n");
  writeWhole("KIVDLK3.ANS", "foot\r\n");
  fs::create_directory("bull");
  wchar_t shortName[MAX_PATH];
  const DWORD shortLength =
      GetShortPathNameW(wide("\xC3\x89t\xC3\xA9USERS.DAT").c_str(), shortName, MAX_PATH);
  ASSERT_GT(shortLength, 0u);
  char narrow[MAX_PATH * 3];
  const std::string userShortName(narrow,
                                  narrowText(shortName, shortLength, narrow, sizeof narrow));
  const std::string drive = fs::current_path().root_name().string();
  const std::string exclusions = ": names the board's KIVEXCL.TXT; refused\n";
  const std::string templates = ": names one of the board's templates; refused\n";
  const std::string users = ": names the board's user file; refused\n";
  const std::string stream = ": names a stream of a file; refused\n";
  struct Case {
    std::string path;
    const std::string& reason;
  } cases[] = {
      {"KIVEXCL.TXT.", exclusions},
      {"kivexcl.txt ", exclusions},
      {"KIVDLK4.ANS . .", templates},
      {"bull\\..\\KIVEXCL.TXT.", exclusions},
      {"nobull\\..\\kivdlk4.ans", templates},
      {"KIVEXCL.TXT\\.", exclusions},
      {"BULL/../KivDlk4.Ans  ", templates},
      {drive + "KIVDLK4.ANS.", templates},
      {"KIVEXCL.TXT::$DATA", stream},
      {"KIVDLK2.ANS:x", stream},
      {"bull\\TOP.ANS:x", stream},
      {"\xC3\xA9T\xC3\x89users.dat", users},
      {"\xC3\x89T\xC3\x89USERS.DAT. ", users},
      {userShortName, users},
  };
  const std::vector<std::wstring> before = namesHere();
  for (const Case& k : cases) {
    const Ran r = runProgram(L"kivdlk.exe", {L"-q", wide(k.path)});
    EXPECT_EQ(r.status, 1u) << k.path;
    char shown[4 * kPathCapacity];
    EXPECT_EQ(r.err,
              "kivdlk: " + std::string(shown, escapeName(k.path, shown, sizeof shown)) + k.reason);
    EXPECT_EQ(namesHere(), before) << k.path;
    // What a refusal let through goes, so that each case stands alone.
    for (const std::wstring& name : namesHere()) {
      if (!std::binary_search(before.begin(), before.end(), name)) fs::remove_all(name);
    }
  }
  const Ran r = runProgram(L"kivdlk.exe", {L"-q", L"bull\\TOP.ANS"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(readAll("bull\\TOP.ANS").substr(0, 11), "head\r\n1 ANN");
}

// A drive of the DOS board's that is no drive here, mapped with --drive to
// a directory, in the data path and in a job line's bulletin path.
TEST_F(WindowsPlatform, AMappedDriveIsItsDirectory) {
  fs::create_directories("drive_q\\DATA");
  fs::create_directories("drive_q\\BULL");
  writeWhole("drive_q\\DATA\\USERS.DAT", test::userFile({{"ANN", 0, 10}}));
  writeWhole("KIVDLK1.ANS", "head\r\n");
  writeWhole("KIVDLK2.ANS", "! @ #\r\n");
  writeWhole("KIVDLK3.ANS", "foot\r\n");
  writeWhole("KIV.CFG", "Q:\\DATA\\\r\nkivdlk Q:\\BULL\\TOP.ANS\r\n");
  const Ran r = runProgram(L"kiv.exe", {L"-q", L"--drive=q:drive_q"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(readAll("drive_q\\BULL\\TOP.ANS").substr(0, 11), "head\r\n1 ANN");
}

TEST_F(WindowsPlatform, ARunsLockKeepsOutAnotherRunAndNoReader) {
  writeWhole("KIV.CFG", "\r\nkivdlk a.ans period=month\r\n");
  FileHandle first, second;
  ASSERT_TRUE(ok(openFixedFile("KIV.CFG", first)));
  ASSERT_TRUE(ok(openFixedFile("KIV.CFG", second)));
  ASSERT_TRUE(ok(lockFile(first, 0)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(failedWith(lockFile(second, 300), Fault::Busy));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  // The board and its editors still read the file.
  EXPECT_EQ(readAll("KIV.CFG"), "\r\nkivdlk a.ans period=month\r\n");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)closeFile(first);
  });
  EXPECT_TRUE(ok(lockFile(second, 5000)));
  release.join();
  (void)closeFile(second);
}

// The hint for a data path without its closing separator asks for Windows' own.
TEST_F(WindowsPlatform, TheDataPathHintAsksForABackslash) {
  fs::create_directory("DATA");
  writeWhole("KIV.CFG", "DATA\r\n");
  static kiv::IoState io;
  static kiv::TextIn text;
  static kiv::LongText dataPath;
  static kiv::RecordFile users;
  openNoConsole(io.console);
  readBoardConfig(io, text, dataPath, nullptr);
  ASSERT_FALSE(failed(io));
  ASSERT_TRUE(openUserFile(io, users, view(userFilePath(dataPath))));
  hintAtDataPath(io, dataPath);
  EXPECT_EQ(view(io.first.file), "DATAUSERS.DAT");
  EXPECT_EQ(io.first.hint, " (the first line of KIV.CFG names a directory: end it with '\\')");
}

// Windows ignores case and takes both separators: these spellings are one
// bulletin, which no two jobs may write.
TEST_F(WindowsPlatform, OneBulletinBySeveralSpellingsIsWrittenByOneJob) {
  fs::create_directory("bull");
  const char* const spellings[][2] = {
      {"bull\\new.ans", "BULL\\NEW.ANS"},
      {"bull\\new.ans", "bull/new.ans"},
      {"BULL\\NEW.ANS", ".\\bull/New.Ans"},
  };
  for (const auto& pair : spellings) {
    const auto io = std::make_unique<kiv::IoState>();
    const auto text = std::make_unique<kiv::TextIn>();
    const auto jobs = std::make_unique<kiv::JobList>();
    kiv::LongText dataPath;
    openNoConsole(io->console);
    writeWhole("KIV.CFG", std::string("\r\nkivdlk ") + pair[0] + "\r\nkivpst " + pair[1] + "\r\n");
    readBoardConfig(*io, *text, dataPath, jobs.get());
    EXPECT_EQ(view(io->first.reason),
              std::string("the bulletin '") + pair[1] + "' is written by line 2 already")
        << pair[1];
    EXPECT_EQ(io->first.line, 3);
    EXPECT_EQ(jobs->count, 0);
  }
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator("bull"), fs::directory_iterator()),
            std::vector<fs::path>{});
}

TEST(BoardPaths, CodePage437BecomesUtf8) {
  char out[32];
  std::size_t n = 0;
  ASSERT_TRUE(pathFromBoard("C:\\BBS\\\x80\x9A\\", out, sizeof out, n));
  EXPECT_EQ(std::string(out, n), "C:\\BBS\\\xC3\x87\xC3\x9C\\");
  EXPECT_FALSE(pathFromBoard("\xDB\xDB\xDB\xDB", out, 11, n));  // 12 bytes of UTF-8
}

}  // namespace
}  // namespace kiv
