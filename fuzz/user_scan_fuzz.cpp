// A whole scan of an arbitrary user file with an arbitrary KIV.CFG: it never
// fails on bytes alone, keeps the table in order and ranks as a plain model.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/user_scan.h"
#include "run/board_config.h"
#include "run/board_names.h"
#include "run/metric_catalogue.h"

namespace {

// Picked by data[0] % 7, and modelValue numbers its cases in this same order, so a spec moved or
// added here needs its case and that 7 changed too. The last two entries share the default case,
// as the model ranks both by calls.
const kiv::MetricSpec* const kSpecs[] = {&kiv::kPostCallPercentSpec, &kiv::kUploadDownloadRatioSpec,
                                         &kiv::kDownloadKbSpec,      &kiv::kUploadKbSpec,
                                         &kiv::kPostsSpec,           &kiv::kCallsSpec,
                                         &kiv::kCallsThreeDigitSpec};

void put(const char* name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds a little-endian number from its highest byte down. Four bytes come back signed and two
// unsigned: FF FF FF FF gives -1, FF FF gives 65535.
std::int64_t field(const std::string& record, std::size_t offset, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(record[offset + static_cast<std::size_t>(i)]);
  return width == 4 ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
}

// The value a program ranks a record by, or false for none.
bool modelValue(int spec, const std::string& r, std::int64_t& value) {
  const std::int64_t up = field(r, 409, 4), down = field(r, 413, 4);
  const std::int64_t calls = field(r, 427, 2), posts = field(r, 429, 2);
  switch (spec) {
    case 0:
      if (calls == 0) return false;
      // Multiplied before the division, in 64 bits, and the fraction is dropped: 7 posts in 3
      // calls give 700 / 3 = 233.
      value = 100 * posts / calls;
      return true;
    case 1:
      // Without a positive download there is no ratio. Otherwise 5 up and 2 down give 2, while 1
      // up and 2 down give 0, which the caller leaves out as it does any value not above zero.
      if (down <= 0) return false;
      value = up / down;
      return true;
    case 2:
      value = down;
      return true;
    case 3:
      value = up;
      return true;
    case 4:
      value = posts;
      return true;
    default:
      value = calls;
      return true;
  }
}

struct Ranked {
  std::string name;
  std::int64_t value;
};

}  // namespace

// Runs once, before the first input. The files of each input are written under relative names, so
// the working directory must be one that no other fuzzing process shares.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kiv-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int specIndex = data[0] % 7;
  // From -5 to 100, so that tables of no ranks and of a negative count are tried as well; the
  // loops over places below then do nothing.
  const int rankCount = data[1] % 106 - 5;
  // Nine bits, at most 511, cut to what the input holds: data[2] = 10 with bit 0 of data[3] set
  // asks for 266 bytes. What follows them is the user file, even when the configuration bytes
  // themselves go unused.
  const std::size_t configLength =
      std::min<std::size_t>(static_cast<std::size_t>(data[2] | (data[3] & 1) << 8), size - 4);
  // With bit 1 of data[3] clear the data path stays empty, so that the
  // user file is the one written here and the model can rank it too.
  const bool emptyPath = (data[3] & 2) == 0;
  const std::string config =
      emptyPath ? std::string("\r\n")
                : std::string(reinterpret_cast<const char*>(data + 4), configLength);
  const std::string users(reinterpret_cast<const char*>(data + 4 + configLength),
                          size - 4 - configLength);
  put("KIV.CFG", config);
  put("USERS.DAT", users);

  // What a run's configuration and scan take, far too large for the stack.
  struct Scan {
    kiv::IoState io;
    kiv::TextIn text;
    kiv::LongText dataPath;
    kiv::ExclusionList exclusions;
    kiv::RecordFile users;
    kiv::RankTable table;
  };
  // Allocated once and kept for the life of the process; the placement new below builds a fresh
  // Scan in the same storage for each input, so that no state passes from one input to the next.
  static Scan* run =
      static_cast<Scan*>(::operator new(sizeof(Scan), std::align_val_t(alignof(Scan))));
  static const int consoleFd = memfd_create("console", 0);
  new (run) Scan();
  const kiv::MetricSpec* spec = kSpecs[specIndex];
  run->table.rankCount = rankCount;
  kiv::openConsoleOn(run->io.console, kiv::FileHandle{consoleFd}, (data[3] & 4) != 0);
  // The console file is shared by all inputs. Truncating does not move the file offset, so without
  // the seek the next output would start behind a gap of zero bytes.
  if (ftruncate(consoleFd, 0) != 0 || lseek(consoleFd, 0, SEEK_SET) != 0) std::abort();
  kiv::clear(run->table);
  kiv::readBoardConfig(run->io, run->text, run->dataPath, nullptr);
  const kiv::ScanTarget target{spec->blockRule, &run->table};
  if (kiv::openUserFile(run->io, run->users, kiv::view(kiv::userFilePath(run->dataPath)))) {
    kiv::hintAtDataPath(run->io, run->dataPath);
    kiv::scanUsers(run->io, run->users, run->exclusions, &target, 1);
  }
  (void)kiv::flushConsole(run->io.console);

  const kiv::RankTable& table = run->table;
  // These two checks hold for any configuration, whichever user file it led to. Equal neighbours
  // are allowed here; their order is checked against the model.
  for (int p = 2; p <= rankCount; ++p) {
    if (kiv::at(table, p).value > kiv::at(table, p - 1).value) std::abort();
  }
  for (int p = 1; p <= rankCount; ++p) {
    for (char c : kiv::view(kiv::at(table, p).name)) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
  }
  if (!emptyPath) return 0;

  const std::size_t records = users.size() / 1567;
  // A file must hold two whole records for the scan to succeed, and with two or more it must not
  // fail whatever their bytes are. A partial record at the end is not counted.
  if (kiv::failed(run->io) != (records < 2)) std::abort();
  if (records < 2 && kiv::view(run->io.first.reason) != kiv::kShortUserFile) std::abort();
  std::vector<Ranked> model;
  // The first two records are never ranked, so a file of exactly two gives an empty model.
  for (std::size_t i = 2; i < records; ++i) {
    const std::string r = users.substr(i * 1567, 1567);
    std::int64_t value = 0;
    if (!modelValue(specIndex, r, value) || value <= 0) continue;
    // The first byte is the name's length, taken as no more than 36 whatever it says. Control
    // bytes become '?', which is why the table may hold none.
    std::string name = r.substr(1, std::min<std::size_t>(static_cast<unsigned char>(r[0]), 36));
    for (char& c : name) c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    model.push_back({name, value});
  }
  // Stable, so that users of equal value stay in file order; the table has to break ties the same
  // way.
  std::stable_sort(model.begin(), model.end(),
                   [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
  for (int p = 1; p <= rankCount; ++p) {
    // Places beyond the model's end must be empty with value 0: with 3 ranked users and 5 ranks,
    // places 4 and 5 are compared with that.
    const Ranked expected = static_cast<std::size_t>(p) <= model.size()
                                ? model[static_cast<std::size_t>(p - 1)]
                                : Ranked{"", 0};
    if (std::string(kiv::view(kiv::at(table, p).name)) != expected.name) std::abort();
    if (kiv::at(table, p).value != expected.value) std::abort();
  }
  // "CALCULATING" and one dot per user examined.
  const std::string shown = "CALCULATING" + std::string(records >= 2 ? records - 2 : 0, '.');
  char console[65536];
  const ssize_t n = pread(consoleFd, console, sizeof console, 0);
  // Output that fills the buffer may have been cut off, so it is not compared.
  if (static_cast<std::size_t>(n) < sizeof console &&
      std::string(console, static_cast<std::size_t>(n)) != shown) {
    std::abort();
  }
  return 0;
}
