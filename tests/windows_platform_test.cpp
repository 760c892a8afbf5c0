// What the platform does on Windows alone: the console's UTF-16 text, the
// replacement that the board holds up, and names beyond the old length limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bulletin/bulletin_file.h"
#include "core/io_state.h"
#include "core/text_output.h"
#include "core/user_scan.h"
#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/replacement.h"
#include "platform/windows/system_error.h"
#include "run/board_config.h"
#include "run/run_driver.h"
#include "tools/user_file_builder.h"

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

TEST_F(WindowsPlatform, AReplacementRefusedThroughoutFailsKeepingTheOldBulletin) {
  writeWhole("BULLETIN.ANS", "old");
  static IoState io;
  static BulletinFile bulletin;
  openBulletin(io, bulletin, "BULLETIN.ANS", true, true);
  ASSERT_FALSE(failed(io));
  ASSERT_EQ(bulletin.replacement.way, ReplacementWay::Rename);
  writeText(io, bulletin.out, "new");
  closeBulletin(io, bulletin);
  const HANDLE held = holdOpen(L"BULLETIN.ANS");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  commitBulletin(io, bulletin);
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
  openBulletin(io, bulletin, "bulletin.ans", true, true);
  writeText(io, bulletin.out, "new");
  closeBulletin(io, bulletin);
  commitBulletin(io, bulletin);
  EXPECT_FALSE(failed(io));
  EXPECT_EQ(readAll("BULLETIN.ANS"), "new");
  EXPECT_NE(GetFileAttributesW(L"BULLETIN.ANS") & FILE_ATTRIBUTE_HIDDEN, 0u);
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
  openBulletin(io, file, bulletin, true, true);
  EXPECT_EQ(file.replacement.way, ReplacementWay::Rename);
  writeText(io, file.out, "new");
  closeBulletin(io, file);
  commitBulletin(io, file);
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

// The hint for a data path without its closing separator asks for Windows' own.
TEST_F(WindowsPlatform, TheDataPathHintAsksForABackslash) {
  fs::create_directory("DATA");
  writeWhole("KIV.CFG", "DATA\r\n");
  static kiv::Run run;
  openNoConsole(run.io.console);
  readBoardConfig(run.io, run.text, run.dataPath, nullptr);
  ASSERT_FALSE(failed(run.io));
  scanUsers(run.io, run.users, run.dataPath, run.exclusions, nullptr, 0);
  EXPECT_EQ(view(run.io.first.file), "DATAUSERS.DAT");
  EXPECT_EQ(run.io.first.hint, " (the first line of KIV.CFG names a directory: end it with '\\')");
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
    const auto fresh = std::make_unique<kiv::Run>();
    kiv::Run& run = *fresh;
    openNoConsole(run.io.console);
    writeWhole("KIV.CFG", std::string("\r\nkivdlk ") + pair[0] + "\r\nkivpst " + pair[1] + "\r\n");
    readBoardConfig(run.io, run.text, run.dataPath, &run.jobs);
    EXPECT_EQ(view(run.io.first.reason),
              std::string("the bulletin '") + pair[1] + "' is written by line 2 already")
        << pair[1];
    EXPECT_EQ(run.io.first.line, 3);
    EXPECT_EQ(run.jobs.count, 0);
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
