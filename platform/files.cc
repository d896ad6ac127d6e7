/*
 * Linux file helpers that map backslash names to slash paths and read or replace whole files.
 * writeFileAtomic writes a mkostemp-made sibling, syncs it and renames it over the target, so
 * readers see either the old contents or the new. removeLeftoverTemporaries deletes siblings a
 * killed process left behind, so its name test must match mkostemp's ".tmp" plus six characters.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace dodura {

std::string mapPath(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool readWholeFile(std::string_view name, std::string* out) {
  std::string path = mapPath(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Appending only after the whole loop has succeeded is what keeps `out` untouched when a read
  // fails partway through.
  out->append(data);
  return true;
}

bool writeFileAtomic(std::string_view name, std::string_view data) {
  std::string path = mapPath(name);
  std::string temp = path + ".tmpXXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Keep the permissions an existing file had; a new one gets the usual 0644.
  struct stat st;
  // Masking with 07777 keeps only the permission bits for fchmod, so a regular file's mode 0100640
  // becomes 0640.
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Syncing before the rename ensures the data has reached disk before it replaces the old file. A
  // failed sync skips the rename, so the old file stays.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  // The temporary file is unlinked on every failure after mkostemp, including a failed rename.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

namespace {

// "name.tmpXXXXXX" as mkostemp fills it in: letters and digits.
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kMark = ".tmp";
  constexpr size_t kFill = 6;
  // The name must be longer than the suffix alone, so a bare ".tmp000000" (ten characters) is
  // never matched.
  if (name.size() <= kMark.size() + kFill) return false;
  std::string_view fill = name.substr(name.size() - kFill);
  std::string_view mark =
      name.substr(name.size() - kFill - kMark.size(), kMark.size());
  if (mark != kMark) return false;
  for (char c : fill) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                 (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

int removeLeftoverTemporaries(std::string_view folder) {
  std::string path = mapPath(folder);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!isTemporaryName(name)) continue;
    // lstat, so a link that happens to carry such a name is left alone.
    std::string file = path + "/" + std::string(name);
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace dodura
