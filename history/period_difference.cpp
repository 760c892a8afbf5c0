/*
 * Computes what each record gained since a base snapshot, matching records by their index in the
 * two blocks. Both entry points follow the same path: they load the counters of the newer record,
 * look at the base record of the same index, and take its counters only if it exists and holds the
 * same name. Otherwise the base stays at zero and the full counters come out. No state is kept
 * between calls, so separate blocks can be worked on independently as long as their output does
 * not overlap.
 */
#include "history/period_difference.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/user_record.h"
#include "history/history_file.h"

namespace kiv {

namespace {

// A snapshot record's fields.
constexpr std::size_t kNameAt = 0;
// These offsets follow the snapshot record layout described in history_file.h and must change
// together with it.
constexpr std::size_t kUploadAt = 37;
constexpr std::size_t kDownloadAt = 41;
constexpr std::size_t kCallsAt = 45;
constexpr std::size_t kPostsAt = 47;

// The zero defaults matter: a default-made value stands for a base that is missing or belongs to
// another name.
struct Counters {
  std::uint32_t upload = 0;  // the kilobytes' bits
  std::uint32_t download = 0;
  std::uint16_t calls = 0;
  std::uint16_t posts = 0;
};

Counters snapshotCounters(const unsigned char* record) {
  return Counters{littleEndian32(record + kUploadAt), littleEndian32(record + kDownloadAt),
                  littleEndian16(record + kCallsAt), littleEndian16(record + kPostsAt)};
}

// Compares as signed but subtracts as unsigned, so a wide gap wraps instead of overflowing. From
// base 200, 500 gives 300, while 50 gives 50; from base -2, 5 gives 7.
std::uint32_t kilobytesSince(std::uint32_t now, std::uint32_t base) {
  const bool grew = static_cast<std::int32_t>(now) >= static_cast<std::int32_t>(base);
  return grew ? now - base : now;
}

std::uint16_t countSince(std::uint16_t now, std::uint16_t base) {
  return now >= base ? static_cast<std::uint16_t>(now - base) : now;
}

void put32(unsigned char* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

void put16(unsigned char* p, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  std::memcpy(p, &v, sizeof v);
}

// Serves full user records and counters-only records alike, since both take the counters at the
// same offsets from `out`.
void putCounters(const Counters& now, const Counters& base, unsigned char* out) {
  put32(out + kUploadKbOffset, kilobytesSince(now.upload, base.upload));
  put32(out + kDownloadKbOffset, kilobytesSince(now.download, base.download));
  put16(out + kCallsOffset, countSince(now.calls, base.calls));
  put16(out + kPostsOffset, countSince(now.posts, base.posts));
}

// A snapshot record's name length; a damaged one never reaches past the record.
unsigned nameLength(const unsigned char* record) {
  return record[kNameAt] < kNameCapacity ? record[kNameAt] : kNameCapacity;
}

std::uint64_t word(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The bits of a word loaded from memory that hold its first n bytes (all
// of them from 8 on).
std::uint64_t nameBytes(unsigned n) {
  // Must come first: from n = 8 on, the shifts below would be by 64 bits or more, which is
  // undefined.
  if (n >= 8) return ~std::uint64_t{0};
  if constexpr (std::endian::native == std::endian::little) {
    return (std::uint64_t{1} << (8 * n)) - 1;
  } else {
    return ~(~std::uint64_t{0} >> (8 * n));
  }
}

// Whether the snapshot record holds the name of length `length` at `name`:
// the first `length` bytes, compared 8 at a time. The name's room of 36 bytes
// in a user record, and a snapshot record's 64, both hold the 40 read.
bool holdsName(const unsigned char* record, unsigned length, const unsigned char* name) {
  if (nameLength(record) != length) return false;
  std::uint64_t differ = 0;
  for (unsigned at = 0; at < length; at += 8) {
    // For a 10-byte name, the first pass compares 8 bytes and the second masks all but 2, so bytes
    // behind the name never count.
    const std::uint64_t both = word(record + kNameAt + 1 + at) ^ word(name + at);
    differ |= both & nameBytes(length - at);
  }
  return differ == 0;
}

}  // namespace

void differencesOfUsers(const unsigned char* users, std::size_t count, const unsigned char* base,
                        std::size_t baseCount, unsigned char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const UserRecord user{users + i * kRecordSize};
    const Counters now{static_cast<std::uint32_t>(uploadKb(user)),
                       static_cast<std::uint32_t>(downloadKb(user)), calls(user), posts(user)};
    Counters then;
    if (i < baseCount) {
      const unsigned char* record = base + i * kSnapshotRecordSize;
      const unsigned length = user.bytes[kNameLengthOffset];
      // Capped as nameLength caps the record's, so that overlong lengths on both sides still
      // compare equal.
      if (holdsName(record, length < kNameCapacity ? length : kNameCapacity,
                    user.bytes + kNameOffset)) {
        then = snapshotCounters(record);
      }
    }
    putCounters(now, then, out + i * kCountersStride);
  }
}

void differencesOfSnapshots(const unsigned char* newer, std::size_t count,
                            const unsigned char* base, std::size_t baseCount, unsigned char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* record = newer + i * kSnapshotRecordSize;
    unsigned char* user = out + i * kRecordSize;
    const unsigned length = nameLength(record);
    user[kNameLengthOffset] = static_cast<unsigned char>(length);
    // Copies the name's whole room whatever its length. Bytes of `out` beyond the length, name and
    // counters keep what they held.
    std::memcpy(user + kNameOffset, record + kNameAt + 1, kNameCapacity);
    Counters then;
    if (i < baseCount && holdsName(base + i * kSnapshotRecordSize, length, record + kNameAt + 1)) {
      then = snapshotCounters(base + i * kSnapshotRecordSize);
    }
    putCounters(snapshotCounters(record), then, user);
  }
}

}  // namespace kiv
