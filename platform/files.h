// The file system, as the rest of the system sees it. Every call reports a
// Status and never prints or prompts. A call that blocks (a FIFO, a pipe
// nobody reads) and is cut short by the operator's break fails with
// Fault::Interrupted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/status.h"

namespace kiv {

// An open file, or none. Only the platform knows what the value stands for.
struct FileHandle {
  std::intptr_t value = -1;
};

inline constexpr FileHandle kNoFile{};
inline bool isOpen(FileHandle f) { return f.value != -1; }

// The longest path, in bytes, that the system hands to the operating system.
inline constexpr std::size_t kPathCapacity = 4096;

// Two names denote the same file when their ids are equal.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
};

bool sameFile(const FileId& a, const FileId& b);

// The system's fixed files (KIV.CFG, USERS.DAT, the templates) have DOS names,
// which ignore case. When `path` names nothing, the one entry of its directory
// whose name matches its last component ignoring case (letter_case.h) is
// used. With none the NotFound error stays; with more
// than one the call fails with Fault::Ambiguous.
Status openFixedFile(std::string_view path, FileHandle& file);
// Like openFixedFile, for a file that must be a regular file: anything else
// (a directory, a FIFO, a device) fails with Fault::NotRegular, and a FIFO is
// never waited on. With `seen`, the file's version as the open found it.
struct FileVersion;
Status openFixedRegularFile(std::string_view path, FileHandle& file, FileVersion* seen = nullptr);
Status identityOfFixedFile(std::string_view path, FileId& id);
// What a listing tells of an entry without a look at it: a regular file or
// another kind of file (a directory, a FIFO), each the entry itself; a link,
// which leads elsewhere; or unknown, where the file system does not say.
enum class EntryKind { Regular, Other, Link, Unknown };
// Calls visit(context, name, kind) for every entry of the directory but "."
// and "..", in the directory's own order.
using EntryVisitor = void (*)(void* context, std::string_view name, EntryKind kind);
Status listDirectory(std::string_view directory, EntryVisitor visit, void* context);
// The entries of `path`'s directory whose names match its last component as
// openFixedFile matches them, for a diagnostic after Fault::Ambiguous: each
// written as the directory part of `path` followed by the entry's name, in
// byte order, separated by ", ". At most 16 of them, and only whole ones that
// fit in `capacity` bytes; ", ..." follows when more match. Returns the count
// of bytes written (no NUL); 0 when the directory cannot be read.
std::size_t listCaseMatches(std::string_view path, char* names, std::size_t capacity);
// Whether `path`, its symbolic links followed, names an existing directory.
bool namesDirectory(std::string_view path);
// Reads up to n bytes; fewer only at the end of the file.
Status readSome(FileHandle file, void* buffer, std::size_t n, std::size_t& got);
// readSome of a file known to be a regular file, which a read fills short
// only at its end: the end is then not asked for again.
Status readRegular(FileHandle file, void* buffer, std::size_t n, std::size_t& got);
// Reads up to n bytes of a regular file from `offset` on, as readSome does,
// without using its read position, so that several threads can read one
// open file at once.
Status readAt(FileHandle file, std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got);
Status writeAll(FileHandle file, const void* data, std::size_t n);
// Writes all of the bytes at `offset` of a regular file, without using its
// write position, so that several threads can write apart in one file.
Status writeAt(FileHandle file, std::uint64_t offset, const void* data, std::size_t n);
Status closeFile(FileHandle file);
Status fileLength(FileHandle file, std::uint64_t& length);
// Makes the file `length` bytes long: cut short, or lengthened with zeros.
Status setFileLength(FileHandle file, std::uint64_t length);
Status identityOf(FileHandle file, FileId& id);
// What tells whether an open file changed since it was last looked at: its
// identity, its length, and when its content and its status (its owner,
// mode, links; on Windows its attributes) last changed, in the system's own
// units.
struct FileVersion {
  FileId id;
  std::uint64_t length = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

Status versionOf(FileHandle file, FileVersion& version);
bool sameVersion(const FileVersion& a, const FileVersion& b);
// Follows symbolic links; a missing file gives an unknown id and NotFound.
Status identityOfPath(std::string_view path, FileId& id);
// Tells the system that the file will be read once from front to back.
void adviseSequential(FileHandle file);

// A path written in one of the board's files, whose bytes are code page 437
// and whose separators are DOS's '\\' or '/', in the system's own form of
// paths: on Windows UTF-8, elsewhere the bytes as they are with each '\\' a
// '/'. False when it takes more than `capacity` bytes.
bool pathFromBoard(std::string_view board, char* out, std::size_t capacity, std::size_t& length);
// Whether a path written in the board's files begins with a DOS drive ("C:")
// where the system has no drives (anywhere but on Windows).
bool hasForeignDrive(std::string_view board);
// The board's paths ignore case, as DOS's did. Where the system's names do
// not (anywhere but on Windows), each component of `path` (the system's form,
// changed in place) that names nothing as written becomes the one entry of
// its directory that matches it ignoring case (letter_case.h). A component
// that none matches stays as written, and so does the rest after it. With
// more than one match the call fails with Fault::Ambiguous, and
// `ambiguousLength` counts the bytes of the path up to the end of that
// component, for listCaseMatches.
Status matchCaseOfPath(char* path, std::size_t length, std::size_t& ambiguousLength);

// Whether `c` separates the components of a path: '/', and on Windows '\\'.
bool isPathSeparator(char c);
// The separator that this system's own paths are written with.
char preferredSeparator();

// Names as the system takes them, so that a name is compared with another as
// the system would resolve both.
//
// `path` as the system will resolve it: on Windows its full form, in which "."
// and ".." are taken by the text of the path, '/' becomes '\\', the trailing
// dots and spaces of each name are dropped, and an existing file's short (8.3)
// name gives way to its own; elsewhere `path` as it is. False, with `length`
// 0, when it takes more than `capacity` bytes or the system cannot form it.
bool systemPathName(std::string_view path, char* out, std::size_t capacity, std::size_t& length);
// Whether two names of entries of one directory are one name: their letters A
// to Z compared regardless of case (letter_case.h), and on Windows as the
// system compares names too, by its own ordinal rules for case and without the
// trailing dots and spaces that it drops.
bool sameEntryName(std::string_view a, std::string_view b);
// Whether `path` names a part of a file rather than a file: on Windows an
// alternate data stream ("TOP.ANS:x", "TOP.ANS::$DATA"), which a ':' other
// than a drive's introduces. Never elsewhere.
bool namesFilePart(std::string_view path);

// The process's standard output, where a bulletin without a path goes.
FileHandle standardOutput();
// The file standard output is, asked of the system once in a run: it stays
// the same file throughout. Unknown when it cannot be told.
FileId standardOutputFile();
// What an operation on a file that is not open comes to.
Status notOpen();

// What a path finally names.
enum class PathKind { Missing, Regular, Other };

// Where a path leads: the directory that holds its final name, and that name.
// The path is resolved one component at a time, as the system resolves it,
// and every link met on the way (among the directories, at the end, inside
// the target of another link, after a "..") is checked before it is
// followed: a link that lies in a world-writable sticky directory (a shared
// one such as /tmp) and belongs neither to the directory's owner nor to the
// user running the program is not followed, and the call fails with
// Fault::UnsafeLink, whatever the system's own setting for such links. More
// than 40 links fail as the system's "too many levels of links".
// The longest last name of a path that a place holds: a name of one
// directory entry, which no system allows to be longer (255 bytes, or 255
// UTF-16 units on Windows, up to 765 bytes of UTF-8).
inline constexpr std::size_t kPlaceNameCapacity = 1024;

// The name comes last: a place touches only the memory its name takes.
struct PathPlace {
  FileId directory;  // the directory that holds `name`, as the system resolved it
  std::size_t nameLength = 0;
  PathKind kind = PathKind::Missing;  // what the name finally names
  FileId file;                        // that file, when it exists
  // The names that file has; 0 where the system does not say. A file with one
  // name has no other entry than this place.
  std::uint64_t links = 0;
  char name[kPlaceNameCapacity];
};

// With `followLast`, a link at the end of the path is followed too (a
// dangling one to where its target would be); without, the place is that of
// the path's own last component.
Status findPlace(std::string_view path, bool followLast, PathPlace& place);

// Room for what the system keeps of a held place's end.
inline constexpr std::size_t kHeldPlaceStateSize = kPathCapacity + 512;

// A path walked once to where it finally leads, and held there for what is
// done at its end next (platform/replacement.h): the one walk serves every
// look at the place, the comparison with what the file holds and the
// beginning of new content, so that nothing between them can make them
// disagree, and the path is not walked again.
struct HeldPlace {
  Status walked;            // how the walk of the whole path ended
  bool ownKnown = false;    // `own` is known
  bool endsInLink = false;  // a link at the end was followed
  bool held = false;        // the system keeps something of the end until released
  // Where it leads, a link at its end followed (findPlace with followLast);
  // known when `walked` is a success.
  PathPlace target;
  // The place of the path's own last component, a link there not followed
  // (findPlace without followLast): the target's, where that is no link.
  // Known even when the walk failed past it.
  PathPlace own;
  // The system's own record of the end, which only the platform reads.
  alignas(std::max_align_t) unsigned char system[kHeldPlaceStateSize];
};

// Walks `path` into `place`, whose `walked` says how it went.
void holdPlace(std::string_view path, HeldPlace& place);
// Lets go of what the place holds; it is walked again to be used again.
void releasePlace(HeldPlace& place);
// matchCaseOfPath for a path whose walk reached the directory of its last
// name and found nothing there as written, no link leading elsewhere: only
// that name can be matched, and it is, in the directory the place holds.
// `path` ends with that name, and is changed in place. Returns false, with
// nothing done, for any other place; else `status` is matchCaseOfPath's.
bool matchCaseAtPlace(const HeldPlace& place, char* path, std::size_t length,
                      std::size_t& ambiguousLength, Status& status);

// Gives the file that `path` leads to a second name, `name`, in place of
// whatever had that name: the old entry goes first, then the link is made,
// so that a cut between them leaves no entry rather than a part of one. No
// byte of either file is written. Fails where the file system has no hard
// links, or the two lie on different file systems.
Status linkReplacing(std::string_view path, std::string_view name);

// When `status` refused the running user the rights to the file at `path`,
// and the file belongs to another user: that user's name, as the system
// names users, in `name`, and its length; else 0.
std::size_t foreignOwner(std::string_view path, Status status, char* name, std::size_t capacity);

// Creates the file or empties it; for tests and tools, never for a bulletin
// (see replacement.h).
Status createOrTruncate(std::string_view path, FileHandle& file);

}  // namespace kiv
