/*
 * Saves a file's old bytes in a journal, judges whether such a journal is whole, and writes the
 * bytes back. The writer carries one running checksum through head, name and content and appends
 * it last; the reader recomputes it from the journal alone, and the restore, which checks nothing
 * itself, needs the facts of a read that returned true. All three pass content through one static
 * buffer, so their calls must not overlap.
 */
#include "platform/internal/journal.h"

#include <cstring>

#include "platform/internal/replacement_system.h"
#include "platform/mapped_file.h"

namespace kiv {

namespace {

constexpr unsigned char kMark[8] = {'K', 'I', 'V', 'J', 'R', 'N', 'L', 0x1A};
constexpr std::size_t kHead = 34;
constexpr std::uint64_t kSumStart = 0xcbf29ce484222325u;
constexpr std::uint64_t kSumPrime = 0x100000001b3u;

// Takes the running value h, so pieces summed in turn give the same result as one pass, wherever
// they are cut; the multiplication wraps modulo 2^64.
std::uint64_t sum(std::uint64_t h, const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * kSumPrime;
  return h;
}

void put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Starts at the highest byte, p[7], so that p[0] ends up lowest: the bytes 2C 01 and six zeros
// give 300.
std::uint64_t get64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The first n bytes at `offset`, all of them.
bool readWhole(FileHandle file, std::uint64_t offset, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  return ok(readAt(file, offset, out, n, got)) && got == n;
}

unsigned char block[65536];

}  // namespace

bool namedAsTemporary(std::string_view name) {
  // The length is settled first, so both cuts at 4 lie within the name: ".kivA1b2C3" passes,
  // ".kiv-1b2C3" does not.
  if (name.size() != 10 || name.substr(0, 4) != ".kiv") return false;
  for (const char c : name.substr(4)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

Status writeJournal(FileHandle journal, FileHandle original, std::string_view name) {
  std::uint64_t length = 0;
  FileId id;
  Status status = fileLength(original, length);
  if (ok(status)) status = identityOf(original, id);
  if (!ok(status)) return status;
  unsigned char head[kHead];
  std::memcpy(head, kMark, sizeof kMark);
  put64(head + 8, length);
  put64(head + 16, id.device);
  put64(head + 24, id.inode);
  head[32] = static_cast<unsigned char>(name.size());
  head[33] = static_cast<unsigned char>(name.size() >> 8);
  const auto* named = reinterpret_cast<const unsigned char*>(name.data());
  std::uint64_t h = sum(sum(kSumStart, head, sizeof head), named, name.size());
  status = seekFile(journal, 0);
  if (ok(status)) status = writeAll(journal, head, sizeof head);
  if (ok(status)) status = writeAll(journal, named, name.size());
  // The length was taken once, before the copy: 70000 bytes go as 65536 and then 4464, an empty
  // file skips the loop, and a file that has shrunk since fails at the short read.
  for (std::uint64_t at = 0; ok(status) && at < length;) {
    const std::uint64_t left = length - at;
    const std::size_t n = left < sizeof block ? static_cast<std::size_t>(left) : sizeof block;
    if (!readWhole(original, at, block, n)) return Status{Fault::Other, 0};
    h = sum(h, block, n);
    status = writeAll(journal, block, n);
    at += n;
  }
  unsigned char checksum[8];
  put64(checksum, h);
  if (ok(status)) status = writeAll(journal, checksum, sizeof checksum);
  return status;
}

bool readJournal(FileHandle journal, JournalFacts& facts) {
  facts = JournalFacts{};
  unsigned char head[kHead];
  if (!readWhole(journal, 0, head, sizeof head) || std::memcmp(head, kMark, sizeof kMark) != 0) {
    return false;
  }
  facts.length = get64(head + 8);
  facts.file = FileId{get64(head + 16), get64(head + 24), true};
  facts.nameLength = static_cast<std::size_t>(head[32] | (head[33] << 8));
  std::uint64_t size = 0;
  // A zero byte must remain at the end of facts.name, so 255 is the longest name accepted. The
  // size must match exactly: a 5-byte name and 100 old bytes need 34 + 5 + 100 + 8 = 147.
  if (facts.nameLength == 0 || facts.nameLength >= sizeof facts.name ||
      !ok(fileLength(journal, size)) || size != kHead + facts.nameLength + facts.length + 8 ||
      !readWhole(journal, kHead, reinterpret_cast<unsigned char*>(facts.name), facts.nameLength)) {
    return false;
  }
  // The whole journal is checked before any byte of its file is written.
  std::uint64_t h = sum(kSumStart, head, sizeof head);
  const std::uint64_t end = kHead + facts.nameLength + facts.length;
  for (std::uint64_t at = kHead; at < end;) {
    const std::uint64_t left = end - at;
    const std::size_t n = left < sizeof block ? static_cast<std::size_t>(left) : sizeof block;
    if (!readWhole(journal, at, block, n)) return false;
    h = sum(h, block, n);
    at += n;
  }
  unsigned char checksum[8];
  return readWhole(journal, end, checksum, sizeof checksum) && get64(checksum) == h;
}

Status restoreJournal(FileHandle journal, const JournalFacts& facts, FileHandle file) {
  Status status = seekFile(file, 0);
  const std::uint64_t from = kHead + facts.nameLength;
  for (std::uint64_t at = 0; ok(status) && at < facts.length;) {
    const std::uint64_t left = facts.length - at;
    const std::size_t n = left < sizeof block ? static_cast<std::size_t>(left) : sizeof block;
    if (!readWhole(journal, from + at, block, n)) return Status{Fault::Other, 0};
    status = writeAll(file, block, n);
    at += n;
  }
  // Cuts off what longer new content left past the old end; the sync follows both the writes and
  // this change of length.
  if (ok(status)) status = setFileLength(file, facts.length);
  if (ok(status)) status = syncData(file);
  return status;
}

}  // namespace kiv
