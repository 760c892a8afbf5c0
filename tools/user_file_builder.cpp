/*
 * Turns a few fields per user into the bytes of a user file. userRecord lays out one record in
 * memory, and userFile joins such records behind two leading ones. Only writeFile and readFile
 * touch the disk.
 */
#include "tools/user_file_builder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/user_record.h"

namespace kiv::test {

namespace {

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::string& r, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    r[offset + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

void put16(std::string& r, std::size_t offset, std::uint16_t v) {
  r[offset] = static_cast<char>(v & 0xFF);
  r[offset + 1] = static_cast<char>(v >> 8);
}

}  // namespace

std::string userRecord(const FixtureUser& user) {
  std::string r(kRecordSize, '\0');
  // The pattern must go in before the fields, or it would overwrite them.
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(0x5A ^ (i * 7));
  // An explicit nameLength may contradict the name, such as 40 for one of 14 characters.
  const int length = user.nameLength >= 0 ? user.nameLength : static_cast<int>(user.name.size());
  r[kNameLengthOffset] = static_cast<char>(length);
  // Longer names are cut at 36 bytes; shorter ones are padded with '~', so reading past the name
  // shows.
  for (std::size_t i = 0; i < 36; ++i)
    r[kNameOffset + i] = i < user.name.size() ? user.name[i] : '~';
  // The cast keeps the sign bits: -5 is stored as FB FF FF FF.
  put32(r, kUploadKbOffset, static_cast<std::uint32_t>(user.uploadKb));
  put32(r, kDownloadKbOffset, static_cast<std::uint32_t>(user.downloadKb));
  put16(r, kCallsOffset, user.calls);
  put16(r, kPostsOffset, user.posts);
  return r;
}

std::string userFile(const std::vector<FixtureUser>& users) {
  const FixtureUser header{"NOT A USER", 2000000000, 1, 65000, 32000};
  // An empty list still yields these two records.
  std::string bytes = userRecord(header) + userRecord(header);
  for (const FixtureUser& u : users) bytes += userRecord(u);
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line-end bytes in names untranslated.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace kiv::test
