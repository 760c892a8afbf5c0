// KIVHIST.DAT's parts: the header and what makes it damaged, the snapshot
// reader's blocks and checksums, and the difference of one record against
// its base.
#include "history/history_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "history/period_difference.h"
#include "platform/files.h"
#include "tests/temp_dir.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// Two snapshots: the current month's (taken on 2025-03-01) serves the current
// day too, and last month's.
HistoryHeader sampleHeader() {
  HistoryHeader h;
  h.snapshotCount = 2;
  // A snapshot is given by its record count, the date it was taken as a yyyymmdd number, and its
  // checksum. The two counts differ, 5 and 3, so that a mix-up of the snapshots shows in the
  // lengths and offsets tested below.
  h.snapshots[0] = SnapshotInfo{5, 20250301, 0x1234};
  h.snapshots[1] = SnapshotInfo{3, 20250201, 0x5678};
  h.slotCount = 3;
  // A slot ties a period's kind and role to a snapshot by its index, and gives the period's first
  // day. Slots 0 and 1 both name snapshot 0, since 1 March begins a day and a month at once.
  h.slots[0] = HistorySlot{PeriodKind::Day, SnapshotRole::Current, 0, 20250301};
  h.slots[1] = HistorySlot{PeriodKind::Month, SnapshotRole::Current, 0, 20250301};
  h.slots[2] = HistorySlot{PeriodKind::Month, SnapshotRole::Previous, 1, 20250201};
  return h;
}

TEST(HistoryFile, TheHeaderReadsBackAsWritten) {
  unsigned char bytes[kHistoryHeaderSize];
  encodeHistoryHeader(sampleHeader(), bytes);
  // The length is given because the bytes are no C string: seven letters and the byte 0x1a, with
  // no terminator to rely on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), "KIVHIST\x1a");
  HistoryHeader read;
  ASSERT_TRUE(decodeHistoryHeader(bytes, read));
  EXPECT_EQ(read.snapshotCount, 2);
  EXPECT_EQ(read.snapshots[1].records, 3u);
  EXPECT_EQ(read.snapshots[1].checksum, 0x5678u);
  EXPECT_EQ(read.slotCount, 3);
  // findSlot gives an index into slots, not a snapshot's index: last month is slot 2 but snapshot
  // 1. A period that the header lacks gives -1, which must be ruled out before it is used as an
  // index.
  EXPECT_EQ(findSlot(read, PeriodKind::Month, SnapshotRole::Previous), 2);
  EXPECT_EQ(findSlot(read, PeriodKind::Week, SnapshotRole::Current), -1);
  // The header's 256 bytes, then 5 + 3 records of 64 bytes each: 768 in all.
  EXPECT_EQ(historyLength(read), 256u + 8 * 64);
  // Snapshots lie one after another in index order, so the second begins behind the first one's 5
  // records, at byte 576.
  EXPECT_EQ(snapshotOffset(read, 1), 256u + 5 * 64);
}

TEST(HistoryFile, AnyChangedByteOfTheHeaderIsDamage) {
  unsigned char bytes[kHistoryHeaderSize];
  encodeHistoryHeader(sampleHeader(), bytes);
  for (std::size_t at = 0; at < sizeof bytes; ++at) {
    // The lowest and the highest bit of each byte in turn, each time in a fresh copy, so that a
    // single bit is wrong. Bytes that hold no field are tried too, so decoding must check the
    // whole header and not just the fields in use.
    for (unsigned flip : {0x01u, 0x80u}) {
      unsigned char damaged[kHistoryHeaderSize];
      std::memcpy(damaged, bytes, sizeof bytes);
      damaged[at] = static_cast<unsigned char>(damaged[at] ^ flip);
      HistoryHeader read;
      EXPECT_FALSE(decodeHistoryHeader(damaged, read)) << "byte " << at;
    }
  }
}

// Each case breaks one rule of a header that is otherwise valid. The dates are chosen for this: 1
// March 2025 is a Saturday, so calling slot 0 a week breaks the Monday rule, and calling it a
// month repeats slot 1's kind and role.
TEST(HistoryFile, AHeaderOutOfItsRangesIsDamage) {
  struct Case {
    const char* what;
    void (*change)(HistoryHeader&);
  } cases[] = {
      {"a slot names a snapshot not there", [](HistoryHeader& h) { h.slots[2].snapshot = 2; }},
      {"a snapshot no slot names",
       [](HistoryHeader& h) {
         // Only slot 2 named snapshot 1, so without it that snapshot belongs to no period.
         h.slotCount = 2;
         h.slots[2] = HistorySlot{};
       }},
      {"a previous period without its current one",
       [](HistoryHeader& h) {
         // Last month moves into the place of the current month. The day still names snapshot 0
         // and this slot names snapshot 1, so the missing current month is the only fault.
         h.slots[1] = h.slots[2];
         h.slotCount = 2;
       }},
      {"a previous period after the current one",
       [](HistoryHeader& h) { h.slots[2].periodStart = 20250401; }},
      {"a kind and role twice", [](HistoryHeader& h) { h.slots[0].kind = PeriodKind::Month; }},
      {"a month that does not begin on the 1st",
       [](HistoryHeader& h) { h.slots[1].periodStart = 20250302; }},
      {"a week that does not begin on a Monday",
       [](HistoryHeader& h) { h.slots[0].kind = PeriodKind::Week; }},
      {"a date that is none", [](HistoryHeader& h) { h.snapshots[0].takenOn = 20250230; }},
      {"an unknown kind", [](HistoryHeader& h) { h.slots[0].kind = static_cast<PeriodKind>(9); }},
  };
  for (const Case& k : cases) {
    HistoryHeader h = sampleHeader();
    k.change(h);
    unsigned char bytes[kHistoryHeaderSize];
    // Encoding comes after the change, so the bytes agree with one another and the refusal must
    // come from the values, not from a byte changed afterwards.
    encodeHistoryHeader(h, bytes);
    HistoryHeader read;
    EXPECT_FALSE(decodeHistoryHeader(bytes, read)) << k.what;
  }
}

// A snapshot of `count` users in a file of its own, after a header's room.
struct SnapshotFile {
  explicit SnapshotFile(int count) {
    std::vector<FixtureUser> users;
    for (int i = 0; i < count; ++i) {
      // The name and three of the counters depend on i, so no two records are alike and a block
      // read from the wrong place is noticed.
      users.push_back({"USER " + std::to_string(i), i, 2 * i, static_cast<std::uint16_t>(i), 1});
    }
    const std::string file = userFile(users);
    records.resize(static_cast<std::size_t>(count) * kSnapshotRecordSize);
    for (int i = 0; i < count; ++i) {
      // The users' records begin two record lengths into the user file, hence 2 + i; in the
      // snapshot they are packed from 0.
      encodeSnapshotRecord(reinterpret_cast<const unsigned char*>(file.data()) +
                               static_cast<std::size_t>(2 + i) * kRecordSize,
                           records.data() + static_cast<std::size_t>(i) * kSnapshotRecordSize);
    }
    // The header's room is plain zeros: the reader is told the offset and the count, and needs no
    // valid header.
    writeFile(dir.file("h"),
              std::string(kHistoryHeaderSize, '\0') +
                  std::string(reinterpret_cast<char*>(records.data()), records.size()));
    // An EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(ok(openFixedFile(dir.file("h"), handle)));
  }
  // The body runs before the members are destroyed, so the file is closed while its directory
  // still stands.
  ~SnapshotFile() { (void)closeFile(handle); }
  TempDir dir;
  std::vector<unsigned char> records;
  FileHandle handle;
};

TEST(HistoryFile, TheReaderGivesEveryBlockAskedForAndSumsWhatItRead) {
  const int count = 3000;
  SnapshotFile file(count);
  const std::uint64_t whole = snapshotChecksum(file.records.data(), count, 0);
  // One reader serves every read below, so startSnapshotRead must clear the checksum left by the
  // read before; otherwise the ranges' sums would come out too large.
  static SnapshotReader reader;
  // Blocks of every size, some records passed over, then the rest read.
  startSnapshotRead(reader, file.handle, kHistoryHeaderSize, 0, count);
  std::uint64_t first = 0;
  // The step uses the old wanted before it changes: record 0 alone, then 8 records from 2, then 15
  // from 12. Gaps are 0 to 2 records and blocks at most 256, so the last ends before record 3000
  // and each request can be met in full.
  for (std::size_t wanted = 1; first < 2600;
       first += wanted + wanted % 3, wanted = wanted % 250 + 7) {
    const unsigned char* records = nullptr;
    const std::size_t n = snapshotRecords(reader, first, wanted, records);
    ASSERT_EQ(n, wanted) << first;
    ASSERT_EQ(std::memcmp(records, file.records.data() + first * kSnapshotRecordSize,
                          n * kSnapshotRecordSize),
              0)
        << first;
  }
  const unsigned char* records = nullptr;
  // A request that runs past the range is cut to what is left, here 2 of 84, and one at its very
  // end gives 0 without counting as a failure.
  EXPECT_EQ(snapshotRecords(reader, count - 2, 84, records), 2u);
  EXPECT_EQ(snapshotRecords(reader, count, 84, records), 0u);
  // The checksum stands for the whole range only once it has been read to the end. Records passed
  // over by the gaps must be in it as well.
  readSnapshotRest(reader);
  EXPECT_FALSE(reader.failed);
  EXPECT_EQ(reader.checksum, whole);

  // Ranges read apart add up to the whole, as the parts of a scan would.
  std::uint64_t sum = 0;
  // The ranges meet without gap or overlap: 1000, 1071 and 929 records make 3000. For the sums to
  // add up, a record must count by its number in the snapshot, not by its place in the range.
  for (std::uint64_t from : {0u, 1000u, 2071u}) {
    const std::uint64_t to = from == 0 ? 1000 : from == 1000 ? 2071 : count;
    startSnapshotRead(reader, file.handle, kHistoryHeaderSize, from, to);
    readSnapshotRest(reader);
    sum += reader.checksum;
  }
  EXPECT_EQ(sum, whole);

  // A file shorter than the range: the reader fails, and gives nothing more.
  startSnapshotRead(reader, file.handle, kHistoryHeaderSize, 0, count + 10);
  readSnapshotRest(reader);
  EXPECT_TRUE(reader.failed);
  // Record 0 is in the file, yet it is refused: once a read has failed, the reader stays failed
  // until it is started again.
  EXPECT_EQ(snapshotRecords(reader, 0, 1, records), 0u);
}

TEST(HistoryFile, ChecksumsTellRecordsApart) {
  SnapshotFile file(4);
  const std::uint64_t whole = snapshotChecksum(file.records.data(), 4, 0);
  std::vector<unsigned char> swapped = file.records;
  // Records 0 and 1 change places. The bytes are the same as before, so a plain sum of them would
  // not notice; a record's position has to count.
  std::swap_ranges(swapped.begin(), swapped.begin() + kSnapshotRecordSize,
                   swapped.begin() + kSnapshotRecordSize);
  EXPECT_NE(snapshotChecksum(swapped.data(), 4, 0), whole);
  // 13 shares no factor with the record's 64 bytes, so the 20 bytes tried in the 4 records each
  // fall at a different offset within a record.
  for (std::size_t at = 0; at < file.records.size(); at += 13) {
    std::vector<unsigned char> changed = file.records;
    changed[at] ^= 0x10;
    EXPECT_NE(snapshotChecksum(changed.data(), 4, 0), whole) << at;
  }
}

// One record's difference against its base, through the user-file form and
// the snapshot form alike.
TEST(HistoryFile, TheDifferenceOfOneRecord) {
  // Each counter is judged by itself: one that rose gives the growth (900 from 800 is 100), one
  // that fell counts from zero and stands as it is (40 from 900 is 40). The widest growth,
  // 4294967295, keeps its 32 bits and so reads as -1. In the last case the length bytes 200 and 36
  // both mean 36, so the names match and calls give 9 - 4 = 5.
  struct Case {
    const char* what;
    FixtureUser now;
    bool hasBase;
    FixtureUser base;
    FixtureUser difference;
  } cases[] = {
      {"growth", {"ANN", 500, 70, 12, 3}, true, {"ANN", 200, 70, 10, 0}, {"ANN", 300, 0, 2, 3}},
      {"no base record", {"ANN", 5, 6, 7, 8}, false, {}, {"ANN", 5, 6, 7, 8}},
      {"a new user on the record",
       {"BO", 5, 6, 7, 8},
       true,
       {"ANN", 1, 1, 1, 1},
       {"BO", 5, 6, 7, 8}},
      {"names differ in case", {"ann", 5, 6, 7, 8}, true, {"ANN", 1, 1, 1, 1}, {"ann", 5, 6, 7, 8}},
      {"every counter reset",
       {"ANN", 40, 3, 2, 1},
       true,
       {"ANN", 900, 800, 700, 600},
       {"ANN", 40, 3, 2, 1}},
      {"one counter reset",
       {"ANN", 40, 900, 2, 601},
       true,
       {"ANN", 900, 800, 700, 600},
       {"ANN", 40, 100, 2, 1}},
      {"negative kilobytes grow as signed numbers",
       {"ANN", 10, -5, 0, 0},
       true,
       {"ANN", -20, -10, 0, 0},
       {"ANN", 30, 5, 0, 0}},
      {"the widest growth keeps 32 bits",
       {"ANN", 2147483647, 0, 0, 0},
       true,
       {"ANN", -2147483647 - 1, 0, 0, 0},
       {"ANN", -1, 0, 0, 0}},
      {"16-bit counters are unsigned",
       {"ANN", 0, 0, 65535, 40000},
       true,
       {"ANN", 0, 0, 1, 39999},
       {"ANN", 0, 0, 65534, 1}},
      {"a name's length byte beyond 36 counts as 36",
       {std::string(36, 'N'), 1, 1, 9, 1, 200},
       true,
       {std::string(36, 'N'), 0, 0, 4, 0},
       {std::string(36, 'N'), 1, 1, 5, 1}},
  };
  for (const Case& k : cases) {
    const std::string now = userRecord(k.now);
    const std::string base = userRecord(k.base);
    unsigned char baseRecord[kSnapshotRecordSize];
    unsigned char newRecord[kSnapshotRecordSize];
    encodeSnapshotRecord(reinterpret_cast<const unsigned char*>(base.data()), baseRecord);
    encodeSnapshotRecord(reinterpret_cast<const unsigned char*>(now.data()), newRecord);
    // A base record is encoded in every case, but a count of 0 says that there is none, so its
    // contents must not matter.
    const std::size_t baseCount = k.hasBase ? 1 : 0;
    std::vector<unsigned char> ofUsers(kRecordSize), ofSnapshots(kRecordSize);
    // The base is in snapshot form for both calls; only the current record differs, a user-file
    // record here and a snapshot record in the next call. Both must give the same counters.
    differencesOfUsers(reinterpret_cast<const unsigned char*>(now.data()), 1, baseRecord, baseCount,
                       ofUsers.data());
    differencesOfSnapshots(newRecord, 1, baseRecord, baseCount, ofSnapshots.data());
    for (const std::vector<unsigned char>* out : {&ofUsers, &ofSnapshots}) {
      const UserRecord r{out->data()};
      EXPECT_EQ(uploadKb(r), k.difference.uploadKb) << k.what;
      EXPECT_EQ(downloadKb(r), k.difference.downloadKb) << k.what;
      EXPECT_EQ(calls(r), k.difference.calls) << k.what;
      EXPECT_EQ(posts(r), k.difference.posts) << k.what;
    }
    // The name is looked for only in the difference of snapshots, as differences of users carry
    // counters alone.
    ShortText<kNameCapacity> name;
    copyName(UserRecord{ofSnapshots.data()}, name);
    EXPECT_EQ(view(name), k.difference.name) << k.what;
  }
}

// A rule in the form that applyToBlock takes as its template argument: the value goes out through
// the reference, and the result is true for every record.
bool downloadOf(UserRecord record, std::int32_t& value) {
  value = downloadKb(record);
  return true;
}

// A block's differences of users are records of their counters alone, a
// counters' stride apart, which the statistics' rules read as users' own.
TEST(HistoryFile, ABlocksDifferencesLieACountersStrideApart) {
  // Three users, so that a wrong stride shows from the second on. CY's upload fell from 900 to 40
  // and stays 40, while the download's growth from 800 to 900 gives 100.
  const FixtureUser now[] = {{"ANN", 500, 70, 12, 3}, {"BO", 9, 8, 7, 6}, {"CY", 40, 900, 2, 601}};
  const FixtureUser base[] = {
      {"ANN", 200, 60, 10, 0}, {"BO", 1, 1, 1, 1}, {"CY", 900, 800, 700, 600}};
  const FixtureUser difference[] = {
      {"ANN", 300, 10, 2, 3}, {"BO", 8, 7, 6, 5}, {"CY", 40, 100, 2, 1}};
  std::string users;
  std::vector<unsigned char> snapshot(std::size(base) * kSnapshotRecordSize);
  for (std::size_t i = 0; i < std::size(now); ++i) {
    // Records are joined without the room that a user file has ahead of its first user, since
    // differencesOfUsers is given the first record itself.
    users += userRecord(now[i]);
    const std::string record = userRecord(base[i]);
    encodeSnapshotRecord(reinterpret_cast<const unsigned char*>(record.data()),
                         snapshot.data() + i * kSnapshotRecordSize);
  }
  // The room is asked of countersRoom rather than worked out as users times record size, because
  // the results lie kCountersStride apart.
  std::vector<unsigned char> out(countersRoom(std::size(now)));
  differencesOfUsers(reinterpret_cast<const unsigned char*>(users.data()), std::size(now),
                     snapshot.data(), std::size(base), out.data());
  std::int32_t downloads[std::size(now)] = {};
  // The stride passed must be the one that the differences were written with; a user record's size
  // would lead to the wrong counters after the first user.
  applyToBlock<downloadOf>(out.data(), kCountersStride, std::size(now), 0, downloads);
  for (std::size_t i = 0; i < std::size(now); ++i) {
    const UserRecord r{out.data() + i * kCountersStride};
    EXPECT_EQ(uploadKb(r), difference[i].uploadKb) << i;
    EXPECT_EQ(downloadKb(r), difference[i].downloadKb) << i;
    EXPECT_EQ(calls(r), difference[i].calls) << i;
    EXPECT_EQ(posts(r), difference[i].posts) << i;
    // The same counter by the other way, through applyToBlock, which must agree with the direct
    // reading above.
    EXPECT_EQ(downloads[i], difference[i].downloadKb) << i;
  }
}

}  // namespace
}  // namespace kiv::test
