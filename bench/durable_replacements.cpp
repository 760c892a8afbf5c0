// The cost of replacing files so that a power cut leaves each old or new, and
// nothing more: for each file named, a nameless new file of the same size
// in its directory is written; then all are started writing back, synced,
// named and renamed over the old ones, and each directory is synced once, in
// the order a run commits its bulletins. The limit that a run which changes
// its bulletins is judged by.
// Usage: durable_replacements FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Replaced {
  std::string path;
  std::string directory;
  int fd = -1;
};

bool fail(const std::string& what) {
  std::perror(("durable_replacements: " + what).c_str());
  return false;
}

bool replaceAll(std::vector<Replaced>& files) {
  static char bytes[1 << 20];
  // A new content each time: the old bulletin is never the new one.
  std::memset(bytes, 'a' + static_cast<int>(getpid() % 26), sizeof bytes);
  for (Replaced& f : files) {
    struct stat st;
    if (stat(f.path.c_str(), &st) != 0) return fail(f.path);
    const std::size_t slash = f.path.rfind('/');
    f.directory = slash == std::string::npos ? "." : f.path.substr(0, slash);
    f.fd = open(f.directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (f.fd < 0) return fail(f.directory);
    for (off_t left = st.st_size; left > 0;) {
      const std::size_t n =
          left < static_cast<off_t>(sizeof bytes) ? static_cast<std::size_t>(left) : sizeof bytes;
      if (write(f.fd, bytes, n) != static_cast<ssize_t>(n)) return fail(f.path);
      left -= static_cast<off_t>(n);
    }
  }
  for (Replaced& f : files) (void)sync_file_range(f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (Replaced& f : files) {
    if (fdatasync(f.fd) != 0) return fail(f.path);
  }
  int n = 0;
  for (Replaced& f : files) {
    const std::string temporary = f.directory + "/.replacement-" + std::to_string(n++);
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        rename(temporary.c_str(), f.path.c_str()) != 0) {
      return fail(f.path);
    }
    close(f.fd);
  }
  std::vector<std::string> synced;
  for (const Replaced& f : files) {
    bool seen = false;
    for (const std::string& d : synced) seen = seen || d == f.directory;
    if (seen) continue;
    synced.push_back(f.directory);
    const int d = open(f.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || fsync(d) != 0) return fail(f.directory);
    close(d);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: durable_replacements FILE...\n", stderr);
    return 2;
  }
  std::vector<Replaced> files;
  for (int i = 1; i < argc; ++i) files.push_back(Replaced{argv[i], "", -1});
  return replaceAll(files) ? 0 : 1;
}
