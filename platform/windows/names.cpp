// Text conversions between the system's UTF-8, the board's code page 437 and
// the UTF-16 that Windows takes, and names as Windows resolves them.
#include <cstring>

#include "platform/files.h"
#include "platform/internal/console_bytes.h"
#include "platform/letter_case.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

constexpr Status kTooLong = {Fault::NameTooLong, ERROR_FILENAME_EXCED_RANGE};

bool startsWith(const wchar_t* s, const wchar_t* prefix) {
  return std::wcsncmp(s, prefix, std::wcslen(prefix)) == 0;
}

// Windows drops them from the end of a name; a name of nothing else keeps them.
std::string_view withoutTrailingDots(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) --n;
  return n == 0 ? name : name.substr(0, n);
}

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Working names, far too large for the stack.
WideName fullName;
WideName longName;
WideName firstEntry;
WideName secondEntry;

}  // namespace

std::size_t narrowText(const wchar_t* text, std::size_t n, char* out, std::size_t capacity) {
  if (n == 0) return 0;
  const int got = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out,
                                      static_cast<int>(capacity), nullptr, nullptr);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void consoleGlyphs(const unsigned char* bytes, std::size_t n, wchar_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = bytes[i];
    out[i] = isConsoleControl(b) ? static_cast<wchar_t>(b) : static_cast<wchar_t>(kCodePage437[b]);
  }
}

// The bytes of the lower half of a path, 0x7F and those below 0x20 too, are
// the characters themselves, not the glyphs a DOS screen shows for them: no
// name holds a smiley in place of a control. The upper half is the glyphs.
bool pathFromBoard(std::string_view board, char* out, std::size_t capacity, std::size_t& length) {
  length = 0;
  for (const char c : board) {
    const auto b = static_cast<unsigned char>(c);
    const Translation t = b < 0x80 ? asGiven(b) : kConsoleUtf8[b];
    if (length + t.length > capacity) return false;
    std::memcpy(out + length, t.bytes, t.length);
    length += t.length;
  }
  return true;
}

// Windows knows drives, and its names ignore case by themselves.
bool hasForeignDrive(std::string_view) { return false; }

Status matchCaseOfPath(char*, std::size_t, std::size_t& ambiguousLength) {
  ambiguousLength = 0;
  return kSuccess;
}

Status wideName(std::string_view path, WideName& name, bool absolute) {
  name.length = 0;
  name.chars[0] = L'\0';
  if (path.empty()) return {Fault::NotFound, ERROR_PATH_NOT_FOUND};
  static WideName given;
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                    given.chars, static_cast<int>(kWideNameCapacity - 1));
  if (n <= 0) return lastStatus();
  given.chars[n] = L'\0';
  given.length = static_cast<std::size_t>(n);
  // The full form decides, since a relative name counts with the directory it
  // is taken in.
  const DWORD full =
      GetFullPathNameW(given.chars, static_cast<DWORD>(kWideNameCapacity), name.chars, nullptr);
  if (full == 0) return lastStatus();
  if (full >= kWideNameCapacity) return kTooLong;
  if (full < MAX_PATH && !absolute) {
    std::memcpy(name.chars, given.chars, (given.length + 1) * sizeof(wchar_t));
    name.length = given.length;
    return kSuccess;
  }
  if (full < MAX_PATH || startsWith(name.chars, L"\\\\?\\") || startsWith(name.chars, L"\\\\.\\")) {
    name.length = full;
    return kSuccess;
  }
  // \\server\share\... becomes \\?\UNC\server\share\...
  const bool unc = startsWith(name.chars, L"\\\\");
  const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
  const std::size_t prefixLength = std::wcslen(prefix);
  const std::size_t skip = unc ? 1 : 0;
  const std::size_t total = prefixLength + full - skip;
  if (total >= kWideNameCapacity) return kTooLong;
  std::memmove(name.chars + prefixLength, name.chars + skip, (full - skip + 1) * sizeof(wchar_t));
  std::memcpy(name.chars, prefix, prefixLength * sizeof(wchar_t));
  name.length = total;
  return kSuccess;
}

bool systemPathName(std::string_view path, char* out, std::size_t capacity, std::size_t& length) {
  length = 0;
  if (path.size() >= kPathCapacity || !ok(wideName(path, fullName, true))) return false;
  const WideName* name = &fullName;
  // Only a file that exists has a long name to give.
  const DWORD n =
      GetLongPathNameW(fullName.chars, longName.chars, static_cast<DWORD>(kWideNameCapacity));
  if (n > 0 && n < kWideNameCapacity) {
    longName.length = n;
    name = &longName;
  }
  if (name->length == 0) return false;
  length = narrowText(name->chars, name->length, out, capacity);
  return length > 0;
}

bool sameEntryName(std::string_view a, std::string_view b) {
  a = withoutTrailingDots(a);
  b = withoutTrailingDots(b);
  if (sameIgnoringCase(a, b)) return true;
  // The system's rules for case take letters beyond A to Z (É and é, Ё and
  // ё) as one, none of them as one of A to Z.
  if (isAscii(a) && isAscii(b)) return false;
  const auto widen = [](std::string_view s, WideName& w) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.chars,
                                      static_cast<int>(kWideNameCapacity - 1));
    w.length = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n > 0;
  };
  if (!widen(a, firstEntry) || !widen(b, secondEntry)) return false;
  return CompareStringOrdinal(firstEntry.chars, static_cast<int>(firstEntry.length),
                              secondEntry.chars, static_cast<int>(secondEntry.length),
                              TRUE) == CSTR_EQUAL;
}

bool namesFilePart(std::string_view path) {
  // A path of the system's own form (\\?\C:\..., \\.\C:\...) has its drive after
  // the prefix.
  if (path.size() >= 4 && isPathSeparator(path[0]) && isPathSeparator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && isPathSeparator(path[3])) {
    path.remove_prefix(4);
  }
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') path.remove_prefix(2);
  return path.find(':') != std::string_view::npos;
}

}  // namespace kiv
